/*
 * Reads and writes the processor's saved state as a header-framed XML blob, and turns it into a
 * readable listing. Every byte path into the XML parser goes through readXml, which checks in turn
 * the size, the header, the length field, the zero padding and the text's plausibility
 * (checkPlausibleText) before parsing. readState builds a value tree from the parsed XML, gives
 * its root the exact spelling of Globals::PluginNameInPresetFile and drops PARAM entries whose
 * value is not a finite float. writeXml and writeState produce the layout readXml expects,
 * loadFile fetches a file's bytes under a size cap, and formatDump uses loadFile and readXml to
 * list a state as text.
 */
#include "plugin/StateIO.h"

#include "plugin/Globals.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace StateIO
{
namespace
{
// Function-local statics are built on first call, so their use does not depend on the order in
// which files are statically initialised.
const juce::Identifier& idProperty()
{
    static const juce::Identifier id { "id" };
    return id;
}

const juce::Identifier& valueProperty()
{
    static const juce::Identifier id { "value" };
    return id;
}

// Compares the type's text ignoring case, so an entry typed "extra" still matches;
// ValueTree::hasType compares identifiers exactly.
bool hasTypeIgnoringCase (const juce::ValueTree& tree, const juce::String& type)
{
    return tree.getType().toString().equalsIgnoreCase (type);
}

// Linear search that returns the table index of the first entry whose id equals id exactly (case
// matters), or -1 when none does.
int findParamById (const juce::String& id)
{
    const auto& table = Globals::paramTable();
    for (size_t i = 0; i < table.size(); ++i)
        if (*table[i].id == id)
            return (int) i;
    return -1;
}


//==============================================================================
juce::String attributesText (const juce::XmlElement& e)
{
    // Renders each attribute as name="value", joined by single spaces; values are inserted as they
    // stand, without escaping.
    juce::StringArray parts;
    for (int i = 0; i < e.getNumAttributes(); ++i)
        parts.add (e.getAttributeName (i) + "=\"" + e.getAttributeValue (i) + "\"");
    return parts.joinIntoString (" ");
}
} // namespace

// Maps each status to a fixed message. The empty return after the switch covers a value outside
// the enumerators, which a cast could produce.
juce::String describe (ReadStatus status)
{
    switch (status)
    {
        case ReadStatus::ok:          return "a K340 Vela Tape state";
        case ReadStatus::empty:       return "the file is empty";
        case ReadStatus::notState:    return "not a saved state (no state header)";
        case ReadStatus::truncated:   return "the state is truncated";
        case ReadStatus::refused:     return "not a plausible state";
        case ReadStatus::damaged:     return "the state is damaged: its XML text cannot be read";
        case ReadStatus::foreignRoot: return "a state of another product";
        case ReadStatus::tooLarge:    return "the file is too large to be a state";
        case ReadStatus::notRegular:  return "not a regular file";
        case ReadStatus::unreadable:  return "the file cannot be read";
    }
    return {};
}

juce::String ReadResult::explain() const
{
    // With a reason the two parts are joined by a colon. For example, truncated becomes "the state
    // is truncated: the length field promises 40 bytes of text, 30 are there".
    return reason.isEmpty() ? describe (status) : describe (status) + ": " + reason;
}

bool isStateRoot (const juce::XmlElement& xml)
{
    // Accepts the root tag in any letter case; readState later restores the exact spelling.
    return xml.getTagName().equalsIgnoreCase (Globals::PluginNameInPresetFile);
}

// Checks run cheapest first and stop at the first failure: null or zero size, the size cap, the
// header, the length field in bytes 4 to 7, zero-only bytes after the text, and then the text
// scan. Only text that passes all of them reaches juce::parseXML.
ReadResult readXml (const void* data, size_t size)
{
    ReadResult result;
    const auto* bytes = static_cast<const char*> (data);

    if (data == nullptr || size == 0)
    {
        result.status = ReadStatus::empty;
        return result;
    }
    if ((juce::int64) size > maxStateBytes)
    {
        result.status = ReadStatus::tooLarge;
        return result;
    }
    // Nine bytes is the least a state can hold: four of magic, four of length and the closing
    // zero. A size of 8 or less is therefore refused before the length field is touched.
    if (size <= 8 || juce::ByteOrder::littleEndianInt (bytes) != magicNumber)
    {
        result.status = ReadStatus::notState;
        return result;
    }

    // The text is followed by at least one zero; a host may pad the chunk with more.
    const auto length = (size_t) juce::ByteOrder::littleEndianInt (bytes + 4);
    // The text starts at byte 8 and needs at least one zero after it, so at most size - 9 bytes
    // are left for it. With size 30, a length of 21 passes (text in bytes 8 to 28, zero at 29) and
    // 22 is truncated. Because size > 8 here, size - 9 cannot wrap.
    if (length > size - 9)
    {
        result.status = ReadStatus::truncated;
        result.reason = "the length field promises " + juce::String ((juce::int64) length) + " bytes of text, "
                        + juce::String ((juce::int64) size - 9) + " are there";
        return result;
    }
    // Every byte from the end of the text to the end of the data must be zero. This covers the
    // required terminator and any padding a host adds.
    for (size_t i = 8 + length; i < size; ++i)
    {
        if (bytes[i] != 0)
        {
            result.status = ReadStatus::refused;
            result.reason = "data after the text at byte " + juce::String ((juce::int64) i);
            return result;
        }
    }

    // The scanner's byte offsets already include the 8 header bytes, so they count from the start
    // of the blob, like the offset in the padding message.
    result.reason = checkPlausibleText (bytes + 8, length);
    if (result.reason.isNotEmpty())
    {
        result.status = ReadStatus::refused;
        return result;
    }

    // Only the first length bytes are parsed. The root's tag then decides between ok and
    // foreignRoot, and in both cases the parsed element is kept for the caller.
    if (auto xml = juce::parseXML (juce::String::fromUTF8 (bytes + 8, (int) length)))
    {
        result.status = isStateRoot (*xml) ? ReadStatus::ok : ReadStatus::foreignRoot;
        result.xml = std::move (xml);
    }
    else
        result.status = ReadStatus::damaged;

    return result;
}

ReadResult readXml (const juce::MemoryBlock& data)
{
    return readXml (data.getData(), data.getSize());
}

ReadStatus loadFile (const juce::File& file, juce::MemoryBlock& data)
{
    // Cleared first, so every failure path leaves data empty.
    data.reset();

    // Non-blocking, so a FIFO put in place between any check and the open cannot hang us;
    // the type is then taken from the open descriptor itself.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // When open fails, a stat that succeeds on something that is not a regular file gives
    // notRegular. Everything else, a missing file included, is unreadable.
    if (fd < 0)
    {
        struct stat st {};
        if (::stat (file.getFullPathName().toRawUTF8(), &st) == 0 && ! S_ISREG (st.st_mode))
            return ReadStatus::notRegular;
        return ReadStatus::unreadable;
    }

    struct stat st {};
    ReadStatus status = ReadStatus::ok;
    if (::fstat (fd, &st) != 0)
        status = ReadStatus::unreadable;
    else if (! S_ISREG (st.st_mode))
        status = ReadStatus::notRegular;
    else if ((juce::int64) st.st_size > maxStateBytes)
        status = ReadStatus::tooLarge;
    else
    {
        // Bounded read: the file may have grown since its size was taken.
        data.setSize ((size_t) st.st_size + 1);
        // The buffer starts one byte above the size fstat reported. A file that has not grown
        // stops short of filling it, and the next read returns 0. A file that grew fills it and
        // triggers the growth below.
        size_t got = 0;
        for (;;)
        {
            // When the buffer is full, reading stops once more than maxStateBytes are in.
            // Otherwise the buffer grows to twice its size plus one, capped at maxStateBytes + 1.
            // For a 100-byte file that grew, the sizes are 101, 203, 407 and so on, so an
            // endlessly growing file costs at most the cap plus one byte.
            if (got == data.getSize())
            {
                if ((juce::int64) got > maxStateBytes)
                    break;
                data.setSize (std::min ((size_t) maxStateBytes + 1, got * 2 + 1));
            }
            // A read interrupted by a signal is retried. Any other error ends with unreadable, and
            // a return of 0 means end of file.
            const auto r = ::read (fd, static_cast<char*> (data.getData()) + got, data.getSize() - got);
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0)
            {
                status = ReadStatus::unreadable;
                break;
            }
            if (r == 0)
                break;
            got += (size_t) r;
        }

        // More than maxStateBytes were read: the file grew past the cap after fstat.
        if (status == ReadStatus::ok && (juce::int64) got > maxStateBytes)
            status = ReadStatus::tooLarge;
        if (status == ReadStatus::ok)
            data.setSize (got);
    }
    ::close (fd);

    if (status != ReadStatus::ok)
    {
        data.reset();
        return status;
    }
    // A regular file with zero bytes counts as empty, not ok.
    return data.isEmpty() ? ReadStatus::empty : ReadStatus::ok;
}

// Writes the magic number, a zero placeholder for the length, the single-line XML text and one
// zero byte. The length is patched in afterwards, because it is only known once the text has been
// written.
void writeXml (const juce::XmlElement& xml, juce::MemoryBlock& dest)
{
    // The framework's XML-in-binary layout, byte for byte.
    dest.reset();
    {
        // The inner scope ends the stream, which trims dest to the bytes written before
        // dest.getSize() is read below.
        juce::MemoryOutputStream out (dest, false);
        out.writeInt ((int) magicNumber);
        out.writeInt (0);
        xml.writeTo (out, juce::XmlElement::TextFormat().singleLine());
        out.writeByte (0);
    }
    // Text length is the total minus the 8 header bytes and the closing zero; 120 bytes in dest
    // gives 111. It is stored low byte first to match littleEndianInt in readXml.
    const auto length = (juce::uint32) (dest.getSize() - 9);
    for (int i = 0; i < 4; ++i)
        static_cast<juce::uint8*> (dest.getData())[4 + i] = (juce::uint8) (length >> (8 * i));
}

void writeState (const juce::ValueTree& state, juce::MemoryBlock& dest)
{
    // createXml gives null for a tree that cannot be written. dest is then left empty rather than
    // holding a previous blob.
    if (auto xml = state.createXml())
        writeXml (*xml, dest);
    else
        dest.reset();
}

juce::ValueTree readState (const void* data, size_t size)
{
    // Any status other than ok, foreignRoot included, yields an invalid tree, which restoreState
    // takes as a state that is not ours.
    auto read = readXml (data, size);
    if (read.status != ReadStatus::ok)
        return {};

    auto tree = juce::ValueTree::fromXml (*read.xml);
    if (! tree.isValid())
        return {};

    // A root saved as "k340" must still be written back as "K340".
    if (tree.getType().toString() != Globals::PluginNameInPresetFile)
    {
        // A new root with the exact spelling receives deep copies of the old root's properties and
        // children.
        juce::ValueTree renamed { juce::Identifier (Globals::PluginNameInPresetFile) };
        renamed.copyPropertiesAndChildrenFrom (tree, nullptr);
        tree = renamed;
    }

    // "nan" and "inf" parse as numbers and would pass the parameter ranges' clamping; so would
    // a double beyond the float range once the parameter tree narrows it.
    const auto unusable = [] (const juce::ValueTree& child)
    {
        // Only PARAM-type children that have a value property are tested; every other child is
        // kept.
        if (! child.hasType (juce::Identifier (Globals::pJUCETree)) || ! child.hasProperty (valueProperty()))
            return false;
        const auto v = (double) child[valueProperty()];
        // Written as !(|v| <= max) so that NaN, for which every comparison is false, counts as
        // unusable. So do infinities and finite values too large for a float: 1e39 is dropped,
        // 3.4e38 is kept.
        return ! (std::abs (v) <= (double) std::numeric_limits<float>::max());
    };

    // Common case: nothing needs dropping, so the tree is returned without another copy.
    if (std::none_of (tree.begin(), tree.end(), unusable))
        return tree;

    // Otherwise a new root of the same type gets the root's properties and copies of every usable
    // child, in their original order.
    juce::ValueTree kept { tree.getType() };
    kept.copyPropertiesFrom (tree, nullptr);
    for (const auto& child : tree)
        if (! unusable (child))
            kept.appendChild (child.createCopy(), nullptr);
    return kept;
}

juce::ValueTree readState (const juce::MemoryBlock& data)
{
    return readState (data.getData(), data.getSize());
}

void setEXTRAState (juce::ValueTree& state, const juce::var& value, const juce::String& id,
                    const juce::String& type, juce::UndoManager* undoManager)
{
    // Sets the value on every matching child, not just the first, so duplicates stay equal. Only
    // when none matches is a new entry appended. The entry is filled before the append, which goes
    // through the undo manager, so undoing that append removes the entry with its properties.
    bool found = false;

    for (auto child : state)
    {
        if (hasTypeIgnoringCase (child, type) && child.hasProperty (idProperty())
            && child[idProperty()].toString().equalsIgnoreCase (id))
        {
            child.setProperty (valueProperty(), value, undoManager);
            found = true;
        }
    }

    if (! found)
    {
        juce::ValueTree entry { juce::Identifier (type) };
        entry.setProperty (idProperty(), id, nullptr);
        entry.setProperty (valueProperty(), value, nullptr);
        state.appendChild (entry, undoManager);
    }
}

juce::var getEXTRAState (const juce::ValueTree& state, const juce::String& id, const juce::String& type)
{
    // Returns the first matching child's value, or invalidTreeText when no child matches.
    for (const auto& child : state)
        if (hasTypeIgnoringCase (child, type) && child.hasProperty (idProperty())
            && child[idProperty()].toString().equalsIgnoreCase (id))
            return child[valueProperty()];

    return invalidTreeText;
}

juce::Result formatDump (const juce::MemoryBlock& data, juce::String& text)
{
    text.clear();

    // Parses once, then sorts the root's children into three groups. The first PARAM child for
    // each known id goes into params by table index. EXTRA children with an id are listed as they
    // come. Everything else is listed under Other entries: unknown or repeated PARAM ids, EXTRA
    // children without an id, and other tags. Parameter rows then follow the table's order, not
    // the file's.
    const auto read = readXml (data);
    // The XML is kept for foreignRoot, so the foreign root's tag can be named.
    if (read.status == ReadStatus::foreignRoot)
        return juce::Result::fail ("not a K340 Vela Tape state: the root element is <" + read.xml->getTagName() + ">");
    if (read.status != ReadStatus::ok)
        return juce::Result::fail (read.explain());

    const auto& table = Globals::paramTable();
    std::array<const juce::XmlElement*, Globals::NumParams> params {};
    // Streams, not strings: appending to a string copies it, which is quadratic in the entries.
    juce::MemoryOutputStream extras, others;
    int numExtras = 0, numOthers = 0;

    for (auto* child : read.xml->getChildIterator())
    {
        const auto tag = child->getTagName();
        const auto id = child->getStringAttribute ("id");

        if (tag.equalsIgnoreCase (Globals::pJUCETree))
        {
            const int index = findParamById (id);
            // A second PARAM with an id already taken falls through to the other entries, so it is
            // shown but does not supply the value column.
            if (index >= 0 && params[(size_t) index] == nullptr)
            {
                params[(size_t) index] = child;
                continue;
            }
        }
        else if (tag.equalsIgnoreCase (Globals::pEXTRATree) && child->hasAttribute ("id"))
        {
            extras << "  " << id.paddedRight (' ', 28) << " " << child->getStringAttribute ("value").quoted() << "\n";
            ++numExtras;
            continue;
        }

        others << "  <" << tag << " " << attributesText (*child) << ">\n";
        ++numOthers;
    }

    juce::MemoryOutputStream out;
    out << "K340 Vela Tape state, " << (int) data.getSize() << " bytes\n";
    out << "Parameters:\n";

    for (size_t i = 0; i < table.size(); ++i)
    {
        const auto& info = table[i];
        // Each row holds the one-based number right-aligned in 4 columns, the id padded to 28, the
        // name to 15, then the stored text padded to 12 and its display form. The third table
        // entry starts with "   3  ".
        out << juce::String ((int) i + 1).paddedLeft (' ', 4) << "  " << info.id->paddedRight (' ', 28) << " "
            << juce::String (info.name).paddedRight (' ', 15) << " ";

        if (const auto* e = params[i]; e != nullptr && e->hasAttribute ("value"))
        {
            const auto value = e->getStringAttribute ("value");
            // Text that is not a number gives 0 from getFloatValue, so its display form is that of
            // 0.
            out << value.paddedRight (' ', 12) << " " << Globals::valueToText (info.text, value.getFloatValue());
        }
        else
        {
            out << "(not stored)";
        }
        out << "\n";
    }

    out << "EXTRA entries: " << numExtras << "\n";
    out << extras.getMemoryBlock();

    if (numOthers > 0)
    {
        out << "Other entries: " << numOthers << "\n";
        out << others.getMemoryBlock();
    }

    text = out.toUTF8();
    return juce::Result::ok();
}

juce::Result formatDump (const juce::File& file, juce::String& text)
{
    text.clear();
    juce::MemoryBlock data;
    const auto status = loadFile (file, data);
    if (status != ReadStatus::ok)
        return juce::Result::fail (file.getFullPathName() + ": " + describe (status));

    auto result = formatDump (data, text);
    if (result.failed())
        return juce::Result::fail (file.getFullPathName() + ": " + result.getErrorMessage());
    return result;
}
} // namespace StateIO
