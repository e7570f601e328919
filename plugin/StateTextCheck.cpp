/*
 * Decides, in forward passes over a state's raw text, whether it may be handed to the XML parser,
 * and returns either an empty string or a reason with a byte offset. A first pass checks UTF-8 and
 * control characters over the whole text. A second accepts only an optional XML declaration
 * followed by start, end and empty-element tags with quoted attributes, with whitespace between
 * them and nothing else. An explicit stack of open names takes the place of recursion, and caps on
 * nesting, element count, attribute count, name length and entity length bound the work. The
 * values of each start tag are decoded and checked for numeric form before the next tag is read.
 */
#include "plugin/StateIO.h"

#include "plugin/Globals.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

// Plausibility checks on a state's raw text before any parser sees it. Iterative, one pass,
// nothing the parser could trip on.

namespace StateIO
{
namespace
{

// Offset of the first byte that is not part of well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF), of a NUL or of a control character other than tab,
// line feed and carriage return; numBytes when there is none.
size_t findInvalidUtf8 (const unsigned char* s, size_t numBytes)
{
    size_t i = 0;
    while (i < numBytes)
    {
        // ASCII bytes pass unless they are control characters other than tab, line feed and
        // carriage return; NUL is among those refused.
        const unsigned c = s[i];
        if (c < 0x80)
        {
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
                return i;
            ++i;
            continue;
        }

        int extra = 0;
        unsigned codePoint = 0, minimum = 0;
        // The lead byte fixes the number of continuation bytes and the smallest code point that
        // length may encode: 0xC3 gives one extra byte and a minimum of 0x80. A bare continuation
        // byte (10xxxxxx) or a byte of 0xF8 and above is refused.
        if ((c & 0xe0) == 0xc0)      { extra = 1; codePoint = c & 0x1f; minimum = 0x80; }
        else if ((c & 0xf0) == 0xe0) { extra = 2; codePoint = c & 0x0f; minimum = 0x800; }
        else if ((c & 0xf8) == 0xf0) { extra = 3; codePoint = c & 0x07; minimum = 0x10000; }
        else
            return i;

        // The difference counts the lead byte plus its followers, so "<= extra" means too few
        // followers: a 0xE2 as the second-to-last byte has only one.
        if (numBytes - i <= (size_t) extra)
            return i;
        for (int k = 1; k <= extra; ++k)
        {
            const unsigned next = s[i + (size_t) k];
            if ((next & 0xc0) != 0x80)
                return i;
            codePoint = (codePoint << 6) | (next & 0x3f);
        }
        // Overlong forms fail the minimum (C0 80 decodes to 0, below 0x80). F4 90 80 80 decodes to
        // 0x110000, above the limit, and ED A0 80 decodes to 0xD800, a surrogate.
        if (codePoint < minimum || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return i;
        i += (size_t) extra + 1;
    }
    return numBytes;
}

bool isDigit (char c) { return c >= '0' && c <= '9'; }
bool isXmlSpace (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// ASCII only, so a name that starts with a digit, hyphen, dot or a byte above 0x7F is refused.
bool isNameStart (char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isNameChar (char c) { return isNameStart (c) || isDigit (c) || c == '-' || c == '.'; }

// Byte-wise ASCII case folding, used to compare tags and values with fixed literals.
bool equalsIgnoringCase (const std::string& a, const char* b)
{
    const auto n = std::strlen (b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower ((unsigned char) a[i]) != std::tolower ((unsigned char) b[i]))
            return false;
    return true;
}

// A decimal number as the state writes it: sign, digits with an optional point, an optional
// exponent of at most four digits, and finite.
bool isPlainNumber (const std::string& s)
{
    // Accepts "-0.5", "1.", ".25" and "+3e-2". Refuses "", ".", "1e", "1e12345" (five exponent
    // digits), "0x10", and "1e400", for which strtod returns infinity. The 40-digit cap counts
    // digits on both sides of the point.
    size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        ++i;
    size_t digits = 0;
    while (i < s.size() && isDigit (s[i]))
        ++i, ++digits;
    if (i < s.size() && s[i] == '.')
        for (++i; i < s.size() && isDigit (s[i]); ++i)
            ++digits;
    if (digits == 0 || digits > 40)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E'))
    {
        ++i;
        if (i < s.size() && (s[i] == '-' || s[i] == '+'))
            ++i;
        size_t expDigits = 0;
        while (i < s.size() && isDigit (s[i]))
            ++i, ++expDigits;
        if (expDigits == 0 || expDigits > 4)
            return false;
    }
    return i == s.size() && std::isfinite (std::strtod (s.c_str(), nullptr));
}

// The framework's number reader, which every later toDouble goes through, overflows an int on
// an exponent with many digits. Anything it would read as a number must stay within reach.
bool exponentWithinReach (const std::string& s)
{
    // Follows the shape of a leading number: spaces, a sign, then digits and points. Only when an
    // e or E follows is the exponent judged. Leading zeros are not counted, and at most six
    // significant digits are allowed. "1e0000000005" passes, "2e1234567" fails, and "abc" or "e5"
    // are not numbers at all.
    size_t i = 0;
    while (i < s.size() && isXmlSpace (s[i]))
        ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        ++i;
    if (i >= s.size() || ! (isDigit (s[i]) || s[i] == '.'))
        return true; // not read as a number at all
    while (i < s.size() && (isDigit (s[i]) || s[i] == '.'))
        ++i;
    if (i >= s.size() || (s[i] != 'e' && s[i] != 'E'))
        return true;
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        ++i;
    while (i < s.size() && s[i] == '0')
        ++i;
    size_t significant = 0;
    while (i < s.size() && isDigit (s[i]))
        ++i, ++significant;
    return significant <= 6;
}

void appendUtf8 (std::string& out, unsigned codePoint)
{
    // UTF-8 encoding of one code point in one to four bytes; 0xE9 becomes C3 A9. readEntity calls
    // it only after limiting the value to at most 0x10FFFF and outside the surrogates.
    if (codePoint < 0x80)
        out += (char) codePoint;
    else if (codePoint < 0x800)
    {
        out += (char) (0xc0 | (codePoint >> 6));
        out += (char) (0x80 | (codePoint & 0x3f));
    }
    else if (codePoint < 0x10000)
    {
        out += (char) (0xe0 | (codePoint >> 12));
        out += (char) (0x80 | ((codePoint >> 6) & 0x3f));
        out += (char) (0x80 | (codePoint & 0x3f));
    }
    else
    {
        out += (char) (0xf0 | (codePoint >> 18));
        out += (char) (0x80 | ((codePoint >> 12) & 0x3f));
        out += (char) (0x80 | ((codePoint >> 6) & 0x3f));
        out += (char) (0x80 | (codePoint & 0x3f));
    }
}

// Holds the text s of n bytes, a cursor pos that only moves forward and a count of start tags. pos
// starts at 0 and is never reset, so one instance can scan only once.
class PlausibilityScanner
{
public:
    PlausibilityScanner (const char* text, size_t numBytes) : s (text), n (numBytes) {}

    // Empty when plausible, else why not.
    juce::String run()
    {
        if (n == 0)
            return "there is no XML text";

        // The whole text is validated before any structure is examined, so later steps can treat
        // bytes above 0x7F as ordinary value characters. Adding 8 makes the offset count from the
        // start of the blob.
        const auto bad = findInvalidUtf8 ((const unsigned char*) s, n);
        if (bad < n)
            return "invalid UTF-8 or a control character at byte " + juce::String ((juce::int64) bad + 8);

        skipSpace();
        // An optional leading "<?xml" followed by whitespace must close with "?>" within 256 bytes
        // of its start and may contain no angle bracket. Any other processing instruction is
        // refused in the loop below.
        if (startsWith ("<?xml") && pos + 5 < n && isXmlSpace (s[pos + 5]))
        {
            const size_t limit = std::min (n, pos + 256);
            size_t end = pos + 5;
            // "end + 1 < limit" keeps s[end + 1] inside the text while looking for "?>".
            while (end + 1 < limit && ! (s[end] == '?' && s[end + 1] == '>'))
            {
                if (s[end] == '<' || s[end] == '>')
                    return fail ("a damaged XML declaration");
                ++end;
            }
            if (end + 1 >= limit)
                return fail ("a damaged XML declaration");
            pos = end + 2;
        }

        // rootClosed becomes true when an end tag empties the stack, or when a self-closing tag
        // stands at depth 0. After that only whitespace may follow.
        bool rootClosed = false;
        std::vector<std::string> open;

        for (;;)
        {
            skipSpace();
            if (pos >= n)
                break;

            // Any non-space character outside a tag is refused, so elements never carry text
            // content.
            if (s[pos] != '<')
                return fail (rootClosed ? "data after the root element" : "text between elements");
            if (rootClosed)
                return fail ("a second root element");

            const char next = pos + 1 < n ? s[pos + 1] : 0;
            if (next == '?')
                return fail ("a processing instruction");
            if (next == '!')
                return fail ("a comment, CDATA section or DOCTYPE");

            // The end tag's name must equal the innermost open name exactly, case included; in
            // <a><b></a>, the </a> fails.
            if (next == '/')
            {
                pos += 2;
                std::string name;
                if (! readName (name))
                    return fail ("a damaged end tag");
                skipSpace();
                if (pos >= n || s[pos] != '>')
                    return fail ("a damaged end tag");
                ++pos;
                if (open.empty() || open.back() != name)
                    return fail ("an end tag that closes no open element");
                open.pop_back();
                rootClosed = open.empty();
                continue;
            }

            ++pos;
            std::string name;
            if (! readName (name))
                return fail ("a damaged start tag");
            // Counted before the attributes are read, so the 200001st start tag fails whatever
            // follows it.
            if (++numElements > maxElements)
                return fail ("more than " + juce::String (maxElements) + " elements");

            // open.size() is the new element's depth: 0 for the root and 1 for its direct entries,
            // which checkNumbers relies on.
            auto error = readAttributes (name, open.size());
            if (error.isNotEmpty())
                return error;

            // A self-closing tag pushes nothing; at depth 0 it is the whole root, as in "<root/>".
            if (pos < n && s[pos] == '/')
            {
                if (pos + 1 >= n || s[pos + 1] != '>')
                    return fail ("a damaged start tag");
                pos += 2;
                rootClosed = open.empty();
            }
            else if (pos < n && s[pos] == '>')
            {
                ++pos;
                // Depth is checked only when an element opens, so with maxNesting at 8, the ninth
                // nested open tag fails.
                if ((int) open.size() >= maxNesting)
                    return fail ("elements nested deeper than " + juce::String (maxNesting) + " levels");
                open.push_back (std::move (name));
            }
            else
                return fail ("a damaged start tag");
        }

        // At the end of the text, an element still open or a root never seen is refused.
        if (! open.empty())
            return "the XML text ends inside <" + juce::String (open.back()) + ">";
        if (! rootClosed)
            return "there is no root element";
        return {};
    }

private:
    juce::String fail (const juce::String& what) const
    {
        // Reports the cursor, clamped to n, plus the 8 header bytes; an error at the end of a
        // 100-byte text reads "at byte 108".
        return what + " at byte " + juce::String ((juce::int64) std::min (pos, n) + 8);
    }

    bool startsWith (const char* literal) const
    {
        const auto len = std::strlen (literal);
        // pos never exceeds n here, so n - pos does not wrap.
        return n - pos >= len && std::memcmp (s + pos, literal, len) == 0;
    }

    void skipSpace()
    {
        while (pos < n && isXmlSpace (s[pos]))
            ++pos;
    }

    bool readName (std::string& name)
    {
        // Accepts at most 128 name characters. A 129th makes it fail rather than truncate, with
        // pos left after the part already read.
        if (pos >= n || ! isNameStart (s[pos]))
            return false;
        const auto start = pos;
        while (pos < n && isNameChar (s[pos]) && pos - start < 128)
            ++pos;
        if (pos < n && isNameChar (s[pos]))
            return false; // longer than any name a state uses
        name.assign (s + start, pos - start);
        return true;
    }

    // Reads an entity after '&' into out; false for anything but the five predefined ones and
    // character references to a real character.
    bool readEntity (std::string& out)
    {
        // Looks for the closing ';' within 12 bytes after the '&'. A reference with more text than
        // that, or without a ';', fails.
        const auto start = pos;
        while (pos < n && s[pos] != ';' && pos - start < 12)
            ++pos;
        if (pos >= n || s[pos] != ';')
            return false;
        const std::string entity (s + start, pos - start);
        ++pos;

        // Each comma expression appends the character and returns true in one statement.
        if (entity == "amp")  return out += '&', true;
        if (entity == "lt")   return out += '<', true;
        if (entity == "gt")   return out += '>', true;
        if (entity == "quot") return out += '"', true;
        if (entity == "apos") return out += '\'', true;

        // Numeric references are '#' then decimal digits, or '#x' or '#X' then hex digits, 1 to 7
        // of them. Seven hex digits reach at most 0xFFFFFFF, so codePoint cannot overflow before
        // the range check.
        if (entity.size() < 2 || entity[0] != '#')
            return false;
        const bool hex = entity[1] == 'x' || entity[1] == 'X';
        const auto digits = entity.substr (hex ? 2 : 1);
        if (digits.empty() || digits.size() > 7)
            return false;
        unsigned codePoint = 0;
        for (char c : digits)
        {
            int d = -1;
            if (isDigit (c))
                d = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            if (d < 0)
                return false;
            codePoint = codePoint * (hex ? 16u : 10u) + (unsigned) d;
        }
        // Refuses anything the raw-text check would refuse as a literal: values above 0x10FFFF,
        // surrogates, and controls other than tab, line feed and carriage return. &#0; therefore
        // fails just as a raw NUL does.
        if (codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff)
            || (codePoint < 0x20 && codePoint != '\t' && codePoint != '\n' && codePoint != '\r'))
            return false;
        appendUtf8 (out, codePoint);
        return true;
    }

    juce::String readAttributes (const std::string& tag, size_t depth)
    {
        // Collects one start tag's attributes with entities decoded, and stops at '/' or '>' with
        // pos on it, for run to check how the tag ends.
        std::vector<std::pair<std::string, std::string>> attributes;

        for (;;)
        {
            const auto before = pos;
            skipSpace();
            if (pos >= n)
                return fail ("the XML text ends inside a tag");
            if (s[pos] == '/' || s[pos] == '>')
                break;
            // Whitespace must separate attributes. If skipSpace moved nothing, two items run
            // together, as in a="1"b="2".
            if (pos == before)
                return fail ("a damaged start tag");

            std::string name;
            if (! readName (name))
                return fail ("a damaged attribute name");
            skipSpace();
            if (pos >= n || s[pos] != '=')
                return fail ("an attribute without a value");
            ++pos;
            skipSpace();
            if (pos >= n || (s[pos] != '"' && s[pos] != '\''))
                return fail ("an unquoted attribute value");
            const char quote = s[pos++];

            std::string value;
            for (;;)
            {
                if (pos >= n)
                    return fail ("the XML text ends inside an attribute value");
                const char c = s[pos];
                if (c == quote)
                {
                    ++pos;
                    break;
                }
                // A raw '<' is not allowed inside an attribute value; it must be written as &lt;.
                if (c == '<')
                    return fail ("'<' inside an attribute value");
                if (c == '&')
                {
                    ++pos;
                    if (! readEntity (value))
                        return fail ("an unknown entity or character reference");
                    continue;
                }
                value += c;
                ++pos;
            }

            // Duplicate names are compared exactly, so id and ID count as different attributes.
            for (const auto& a : attributes)
                if (a.first == name)
                    return fail ("a repeated attribute \"" + juce::String (name) + "\"");
            // The seventeenth attribute on one element fails.
            if ((int) attributes.size() >= maxAttributesPerElement)
                return fail ("more than " + juce::String (maxAttributesPerElement) + " attributes on one element");
            attributes.emplace_back (std::move (name), std::move (value));
        }

        // The numeric checks see decoded values, so an exponent spelled with character references
        // is judged like a literal one.
        return checkNumbers (tag, depth, attributes);
    }

    juce::String checkNumbers (const std::string& tag, size_t depth,
                               const std::vector<std::pair<std::string, std::string>>& attributes) const
    {
        // Returns the value of the first attribute with the given name, or null when there is
        // none.
        const auto find = [&] (const char* name) -> const std::string*
        {
            for (const auto& a : attributes)
                if (a.first == name)
                    return &a.second;
            return nullptr;
        };

        // Only direct children of the root get the PARAM and EXTRA rules; the exponent rule below
        // applies at every depth.
        const bool entry = depth == 1;
        const auto* id = find ("id");

        // Parameter values are numbers; "nan" and "inf" are dropped later, entry by entry.
        if (entry && equalsIgnoringCase (tag, "PARAM"))
            if (const auto* v = find ("value"))
                if (! isPlainNumber (*v) && ! equalsIgnoringCase (*v, "nan") && ! equalsIgnoringCase (*v, "inf")
                    && ! equalsIgnoringCase (*v, "-inf"))
                    return fail ("a parameter value that is not a number");

        // Names and version texts are never read as numbers.
        const bool freeText = entry && equalsIgnoringCase (tag, "EXTRA") && id != nullptr
                              && (equalsIgnoringCase (*id, Globals::pPresetName.toRawUTF8())
                                  || equalsIgnoringCase (*id, Globals::pVersion.toRawUTF8()));

        // Every attribute value goes through exponentWithinReach except the value of a preset-name
        // or version EXTRA entry. A name like "2e9999999" is therefore allowed there, but refused
        // in any other attribute, ids included.
        for (const auto& a : attributes)
            if (! (freeText && a.first == "value") && ! exponentWithinReach (a.second))
                return fail ("a number out of range");

        return {};
    }

    // Borrowed pointer to the text; the scanner neither copies nor frees it.
    const char* s;
    size_t n;
    size_t pos = 0;
    // Start tags counted so far, compared with maxElements.
    int numElements = 0;
};
} // namespace

juce::String checkPlausibleText (const char* text, size_t numBytes)
{
    // A fresh scanner for each call, because its cursor is never rewound.
    return PlausibilityScanner (text, numBytes).run();
}
} // namespace StateIO
