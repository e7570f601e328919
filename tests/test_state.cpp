/*
 * Tests the state blob through StateIO: a tree is written as a four-byte magic, a little-endian
 * length, one line of UTF-8 XML and a trailing zero, read back, and refused with a specific
 * ReadStatus and reason when damaged or implausible. The helpers build a tree holding every
 * parameter at a non-default value plus five EXTRA entries, a blob under any root name, and a raw
 * header with a chosen length field, so each reader check can be reached directly. Other tests
 * cover EXTRA lookup and writing with case-insensitive matching and undo, the readable dump,
 * on-disk fixtures, file loading, and the processor keeping its current state when the host hands
 * it a refused blob.
 */
#include <gtest/gtest.h>

#include "plugin/Globals.h"
#include "plugin/PluginProcessor.h"
#include "plugin/StateIO.h"

#include <cstring>

#include <sys/stat.h>

namespace
{
// Property keys shared by every entry; restored children are read back through these same
// identifiers.
const juce::Identifier idProp { "id" }, valueProp { "value" };

// Builds one child node of the given type; id is set before value, the attribute order the blob
// test expects in the written XML.
juce::ValueTree entry (const juce::String& type, const juce::String& id, const juce::var& value)
{
    juce::ValueTree e { juce::Identifier (type) };
    e.setProperty (idProp, id, nullptr);
    e.setProperty (valueProp, value, nullptr);
    return e;
}

// A value inside each parameter's range that differs from its default.
double testValueFor (size_t index)
{
    // Entry i of the table also matches child i of fullState, so the same index picks both the
    // parameter and its expected value.
    const auto& p = Globals::paramTable()[index];
    // A switch is flipped away from its default: a default of 1 gives 0 and a default of 0 gives
    // 1.
    if (p.isSwitch)
        return p.defaultValue > 0.5f ? 0.0 : 1.0;
    // The quarter point of the range, e.g. 500...21000 gives 500 + 20500 * 0.25 = 5625, the value
    // the dump test looks for.
    const double v = p.minimum + (p.maximum - p.minimum) * 0.25;
    // If the quarter point happens to be the default, the three-quarter point is used instead, so
    // a restored value cannot pass just by falling back to its default.
    return v == p.defaultValue ? p.minimum + (p.maximum - p.minimum) * 0.75 : v;
}

// Children come in table order followed by five EXTRA entries, which the round-trip test relies on
// when it compares child i with parameter i and counts the EXTRA entries.
juce::ValueTree fullState()
{
    juce::ValueTree tree { juce::Identifier (Globals::PluginNameInPresetFile) };
    for (size_t i = 0; i < Globals::paramTable().size(); ++i)
        tree.appendChild (entry (Globals::pJUCETree, *Globals::paramTable()[i].id, testValueFor (i)), nullptr);

    // The version entry is stored as text, not as a number.
    tree.appendChild (entry (Globals::pEXTRATree, Globals::pVersion, "0.1.0"), nullptr);
    tree.appendChild (entry (Globals::pEXTRATree, Globals::pPresetIndex, 3), nullptr);
    // The ampersand and angle bracket check that XML escaping survives writing and reading.
    tree.appendChild (entry (Globals::pEXTRATree, Globals::pPresetName, "Warm Bus & <Tape>"), nullptr);
    tree.appendChild (entry (Globals::pEXTRATree, Globals::pVuScrewSldr, 0.25), nullptr);
    tree.appendChild (entry (Globals::pEXTRATree, Globals::pMeterThemeBtn, 2), nullptr);
    return tree;
}

// Serialises through the same writer that saving uses, so every test reads what a real save
// produces.
juce::MemoryBlock blobOf (const juce::ValueTree& tree)
{
    juce::MemoryBlock data;
    StateIO::writeState (tree, data);
    return data;
}

// Builds the XML directly rather than through a tree, so any root name, including a foreign one,
// can be written with a single bypass entry under it.
juce::MemoryBlock blobWithRoot (const juce::String& root)
{
    juce::XmlElement xml (root);
    auto* p = xml.createNewChildElement (Globals::pJUCETree);
    p->setAttribute ("id", pBypassBtn);
    p->setAttribute ("value", 1);
    juce::MemoryBlock data;
    StateIO::writeXml (xml, data);
    return data;
}

// MemoryOutputStream writes ints little-endian, so this gives magic, length field, text bytes and
// a zero byte; the length field can disagree with the text, which is how the reader's length
// checks are reached.
juce::MemoryBlock withHeader (const juce::String& text, juce::uint32 lengthField)
{
    juce::MemoryOutputStream out;
    out.writeInt ((int) StateIO::magicNumber);
    out.writeInt ((int) lengthField);
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    out.writeByte (0);
    return out.getMemoryBlock();
}
} // namespace

// The header is 8 bytes and the trailing zero one more, so the text length is size - 9; a 100-byte
// text makes a 109-byte blob.
TEST (StateIOTest, BlobHasMagicLengthSingleLineXmlAndTrailingZero)
{
    const auto data = blobOf (fullState());
    const auto* bytes = static_cast<const unsigned char*> (data.getData());
    const auto size = data.getSize();

    // At least one byte of text beyond the header and the zero.
    ASSERT_GT (size, 9u);
    EXPECT_EQ (0, std::memcmp (bytes, "VC2!", 4));
    // The length field counts only the XML text, excluding both header and trailing zero.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) (size - 9));
    EXPECT_EQ (bytes[size - 1], 0);

    // Decodes from byte 8 for size - 9 bytes, leaving out the zero terminator.
    const juce::String text = juce::String::fromUTF8 ((const char*) bytes + 8, (int) size - 9);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << text.substring (0, 60);
    // The whole document must be on one line.
    EXPECT_FALSE (text.containsChar ('\n'));
    EXPECT_TRUE (text.contains ("<K340>") || text.contains ("<K340 "));
    // The switch's test value is written as a floating-point 1.0, with id before value.
    EXPECT_TRUE (text.contains ("<PARAM id=\"sw_k340_bypass_btn\" value=\"1.0\"/>")) << "id first, then value";
}

TEST (StateIOTest, RoundTripKeepsAllParametersAndExtraEntries)
{
    // Every parameter plus the five EXTRA entries go through one write and one read.
    const auto original = fullState();
    const auto restored = StateIO::readState (blobOf (original));
    ASSERT_TRUE (restored.isValid());
    // Equal counts mean nothing was dropped or added on the way, so index-by-index comparison
    // below is meaningful.
    ASSERT_EQ (restored.getNumChildren(), original.getNumChildren());

    for (size_t i = 0; i < Globals::paramTable().size(); ++i)
    {
        const auto child = restored.getChild ((int) i);
        SCOPED_TRACE (Globals::paramTable()[i].name);
        EXPECT_TRUE (child.hasType (juce::Identifier (Globals::pJUCETree)));
        EXPECT_EQ (child[idProp].toString(), *Globals::paramTable()[i].id);
        EXPECT_DOUBLE_EQ ((double) child[valueProp], testValueFor (i));
    }

    // Looks an entry up by id among children of the EXTRA type.
    const auto extra = [&] (const juce::String& id) { return StateIO::getEXTRAState (restored, id, Globals::pEXTRATree); };
    EXPECT_EQ (extra (Globals::pVersion).toString(), "0.1.0");
    EXPECT_EQ ((int) extra (Globals::pPresetIndex), 3);
    EXPECT_EQ (extra (Globals::pPresetName).toString(), "Warm Bus & <Tape>");
    EXPECT_DOUBLE_EQ ((double) extra (Globals::pVuScrewSldr), 0.25);
    EXPECT_EQ ((int) extra (Globals::pMeterThemeBtn), 2);

    // Saving the restored tree again gives the same bytes.
    EXPECT_TRUE (blobOf (restored) == blobOf (original));
}

// Only the exact name passes, compared ignoring case; a longer name such as K340x is not a prefix
// match.
TEST (StateIOTest, AcceptsK340RootInAnyCaseOnly)
{
    // Accepted roots come back under the name K340; refused ones report foreignRoot.
    struct Case { const char* root; bool accepted; } cases[] = {
        { "K340", true }, { "k340", true }, { "K340x", false }, { "OtherProduct", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.root);
        const auto tree = StateIO::readState (blobWithRoot (c.root));
        EXPECT_EQ (tree.isValid(), c.accepted);
        if (c.accepted)
        {
            // Written back under the canonical name.
            EXPECT_EQ (tree.getType().toString(), "K340");
            // The single bypass entry survives under the renamed root.
            EXPECT_EQ (tree.getChild (0)[idProp].toString(), pBypassBtn);
        }
        else
            EXPECT_EQ (StateIO::readXml (blobWithRoot (c.root)).status, StateIO::ReadStatus::foreignRoot);
    }
}

// Each broken blob must map to its own status and give an invalid tree, never a crash.
TEST (StateIOTest, DamagedDataIsRejectedWithoutCrash)
{
    const auto good = blobOf (fullState());
    // Cutting the blob in half leaves the length field promising more text than remains.
    juce::MemoryBlock truncated (good.getData(), good.getSize() / 2);
    juce::MemoryBlock wrongMagic (good);
    // Only the first magic byte changes; the rest of the blob stays valid.
    static_cast<char*> (wrongMagic.getData())[0] = 'X';
    // One byte past the limit, zero-filled, with a good blob at its start, so size alone has to
    // cause the refusal.
    juce::MemoryBlock tooLarge ((size_t) StateIO::maxStateBytes + 1, true);
    std::memcpy (tooLarge.getData(), good.getData(), good.getSize());
    // Seed 7 keeps the random bytes the same on every run.
    juce::MemoryBlock random (4096);
    juce::Random rng (7);
    rng.fillBitsRandomly (random.getData(), random.getSize());

    using S = StateIO::ReadStatus;
    // "garbage text" has a length of 16 that matches its text exactly, so it is the XML content
    // that is refused; 0xffffffff is read unsigned and promises more bytes than exist, hence
    // truncated.
    struct Case { const char* name; juce::MemoryBlock data; S status; } cases[] = {
        { "empty", {}, S::empty },
        { "shorter than the header", juce::MemoryBlock ("VC2!", 4), S::notState },
        { "wrong magic", wrongMagic, S::notState },
        { "random bytes", random, S::notState },
        { "truncated", truncated, S::truncated },
        { "garbage text", withHeader ("<K340><PARAM id=", 16), S::refused },
        { "negative length", withHeader ("<K340/>", 0xffffffffu), S::truncated },
        { "too large", tooLarge, S::tooLarge },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (StateIO::readXml (c.data).status, c.status);
        EXPECT_FALSE (StateIO::readState (c.data).isValid());
    }

    // A null pointer with a non-zero size must give an invalid tree.
    EXPECT_FALSE (StateIO::readState (nullptr, 100).isValid());
}

// Non-finite values are dropped from PARAM entries only, because EXTRA values can be plain text.
TEST (StateIOTest, ParameterEntriesWithNonFiniteValuesAreDropped)
{
    juce::ValueTree tree { juce::Identifier ("K340") };
    tree.appendChild (entry ("PARAM", pInputSldr, "nan"), nullptr);
    tree.appendChild (entry ("PARAM", pOutputSldr, "inf"), nullptr);
    tree.appendChild (entry ("PARAM", pHissSldr, "-inf"), nullptr);
    tree.appendChild (entry ("PARAM", pWPercSldr, 37.5), nullptr);
    tree.appendChild (entry ("EXTRA", Globals::pPresetName, "nan"), nullptr); // a name, not a number

    const auto restored = StateIO::readState (blobOf (tree));
    // Only the 37.5 parameter and the EXTRA name remain out of five entries.
    ASSERT_EQ (restored.getNumChildren(), 2);
    EXPECT_EQ (restored.getChild (0)[idProp].toString(), pWPercSldr);
    EXPECT_DOUBLE_EQ ((double) restored.getChild (0)[valueProp], 37.5);
    // "nan" is kept here as a preset name.
    EXPECT_EQ (StateIO::getEXTRAState (restored, Globals::pPresetName, "EXTRA").toString(), "nan");
}

TEST (StateIOTest, ExtraEntriesWriteAndRead)
{
    juce::ValueTree tree { juce::Identifier ("K340") };
    // One PARAM child but no EXTRA entry yet.
    tree.appendChild (entry ("PARAM", pBypassBtn, 0), nullptr);

    // Nothing of the type stored yet: the marker text, which reads as 0 (and -1 after the +1 decoding).
    const auto missing = StateIO::getEXTRAState (tree, Globals::pPresetIndex, "EXTRA");
    // A missing entry returns this marker text, which converts to the integer 0.
    EXPECT_EQ (missing.toString(), "Invalid Tree!!");
    EXPECT_EQ ((int) missing, 0);

    // The first write appends an entry; the second below overwrites it.
    StateIO::setEXTRAState (tree, 4, Globals::pPresetIndex, "EXTRA", nullptr);
    StateIO::setEXTRAState (tree, 5, Globals::pPresetIndex, "EXTRA", nullptr);
    // Two children: the PARAM plus the one EXTRA entry.
    EXPECT_EQ (tree.getNumChildren(), 2) << "the same key written twice stays one entry";
    EXPECT_EQ ((int) StateIO::getEXTRAState (tree, Globals::pPresetIndex, "EXTRA"), 5);

    // An EXTRA entry with another id does not satisfy the lookup.
    EXPECT_EQ (StateIO::getEXTRAState (tree, Globals::pPresetName, "EXTRA").toString(), "Invalid Tree!!");

    // Type and id compare ignoring case; every match is set; entries without an id are skipped.
    juce::ValueTree loose { juce::Identifier ("extra") };
    // An entry with a value but no id, which setEXTRAState must leave alone.
    loose.setProperty (valueProp, "no id", nullptr);
    tree.appendChild (loose, nullptr);
    // Type and id differ from the lookup only in case.
    tree.appendChild (entry ("extra", "SW_METERTHEME_BTN", 1), nullptr);
    tree.appendChild (entry ("Extra", Globals::pMeterThemeBtn, 1), nullptr);

    // Children 3 and 4 both match and both get 2; the count staying at 5 shows nothing was
    // appended.
    StateIO::setEXTRAState (tree, 2, Globals::pMeterThemeBtn, "EXTRA", nullptr);
    EXPECT_EQ (tree.getNumChildren(), 5);
    EXPECT_EQ ((int) tree.getChild (3)[valueProp], 2);
    EXPECT_EQ ((int) tree.getChild (4)[valueProp], 2);
    // The id-less entry at index 2 keeps its value.
    EXPECT_EQ (tree.getChild (2)[valueProp].toString(), "no id");
}

TEST (StateIOTest, ExtraWritesGoThroughTheUndoManager)
{
    juce::UndoManager undo;
    juce::ValueTree tree { juce::Identifier ("K340") };

    // The first write creates the entry inside the undo manager's current transaction.
    StateIO::setEXTRAState (tree, 1, Globals::pLinkBtn, "EXTRA", &undo);
    // Separates the two writes so each undo reverts one of them.
    undo.beginNewTransaction();
    StateIO::setEXTRAState (tree, 2, Globals::pLinkBtn, "EXTRA", &undo);
    ASSERT_EQ ((int) StateIO::getEXTRAState (tree, Globals::pLinkBtn, "EXTRA"), 2);

    // The first undo restores the value 1.
    undo.undo();
    EXPECT_EQ ((int) StateIO::getEXTRAState (tree, Globals::pLinkBtn, "EXTRA"), 1);
    // The second undo removes the created entry, leaving an empty tree.
    undo.undo();
    EXPECT_EQ (tree.getNumChildren(), 0);
}

TEST (StateIOTest, DumpShowsParametersAndExtraEntries)
{
    // The full tree, with one parameter removed and an unknown id added.
    auto tree = fullState();
    // Removing hiss makes the dump report that parameter as not stored.
    tree.removeChild (tree.getChildWithProperty (idProp, pHissSldr), nullptr);
    tree.appendChild (entry ("PARAM", "sw_k340_retired_sldr", 4), nullptr);

    juce::String text;
    // The dump text is filled only when the result is ok.
    const auto result = StateIO::formatDump (blobOf (tree), text);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

    // Returns the first dump line containing the key, or an empty string if none does.
    const auto lineWith = [&] (const juce::String& key)
    {
        for (const auto& line : juce::StringArray::fromLines (text))
            if (line.contains (key))
                return line;
        return juce::String();
    };

    // "DLY LP" at a quarter of 500...21000 is 5625 Hz.
    EXPECT_TRUE (lineWith (pDeCiLPSldr).contains ("DLY LP")) << text;
    // The raw stored value 5625 and its formatted form 5.6 kHz both appear.
    EXPECT_TRUE (lineWith (pDeCiLPSldr).contains ("5625")) << text;
    EXPECT_TRUE (lineWith (pDeCiLPSldr).contains ("5.6 kHz")) << text;
    // A parameter absent from the blob is still listed, marked as not stored.
    EXPECT_TRUE (lineWith (pHissSldr).contains ("(not stored)")) << text;
    // The preset name is shown quoted and unescaped.
    EXPECT_TRUE (lineWith (Globals::pPresetName).contains ("\"Warm Bus & <Tape>\"")) << text;
    // An id the table does not know is still listed.
    EXPECT_TRUE (lineWith ("sw_k340_retired_sldr").isNotEmpty()) << text;
    // The five EXTRA entries from fullState.
    EXPECT_TRUE (text.contains ("EXTRA entries: 5")) << text;
}

// Each failure must say why in the error message and leave the text empty.
TEST (StateIOTest, DumpExplainsUnreadableInput)
{
    // "damaged" has a correct length field, so the reader reaches the XML and reports the byte
    // where it fails.
    struct Case { const char* name; juce::MemoryBlock data; const char* message; } cases[] = {
        { "empty", {}, "empty" },
        { "foreign", blobWithRoot ("OtherProduct"), "<OtherProduct>" },
        { "no header", juce::MemoryBlock ("hello world", 11), "no state header" },
        { "damaged", withHeader ("<K340><PARAM id=", 16), "not a plausible state: an unquoted attribute value at byte 24" },
    };

    // The dump must fail the same way for every kind of unreadable input.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::String text;
        const auto result = StateIO::formatDump (c.data, text);
        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().contains (c.message)) << result.getErrorMessage();
        EXPECT_TRUE (text.isEmpty());
    }

    juce::String text;
    // A path that does not exist yet, so the file-based dump cannot read it.
    const auto missing = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("k340-none", ".K340Preset");
    const auto result = StateIO::formatDump (missing, text);
    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains ("cannot be read")) << result.getErrorMessage();
}

//==============================================================================
namespace
{
// Fixture files live under the directory given at build time by K340_FIXTURES_DIR.
juce::File stateFixture (const juce::String& name)
{
    return juce::File (K340_FIXTURES_DIR).getChildFile ("state").getChildFile (name);
}

juce::MemoryBlock fixtureBytes (const juce::String& name)
{
    juce::MemoryBlock data;
    // A load failure is reported but returns an empty block, which the reader then treats as
    // empty.
    EXPECT_TRUE (stateFixture (name).loadFileAsData (data)) << name;
    return data;
}
} // namespace

// Each of these once crashed, hung or fooled the reader (see tests/fixtures/make_fixtures.py).
TEST (StateReaderTest, RefusesImplausibleStatesBeforeParsing)
{
    using S = StateIO::ReadStatus;
    // Each fixture has its expected status and a fragment of the reason text.
    struct Case { const char* file; S status; const char* reason; } cases[] = {
        { "deep-nesting.K340Preset", S::refused, "nested deeper than 8 levels" },
        { "processing-instruction.K340Preset", S::refused, "processing instruction" },
        { "short-invalid-utf8.K340Preset", S::truncated, "promises 32 bytes of text, 6 are there" },
        { "invalid-utf8.K340Preset", S::refused, "invalid UTF-8" },
        { "huge-exponent.K340Preset", S::refused, "not a number" },
        { "huge-exponent-extra.K340Preset", S::refused, "number out of range" },
        { "doctype.K340Preset", S::refused, "DOCTYPE" },
        { "comment.K340Preset", S::refused, "comment" },
        { "truncated.K340Preset", S::truncated, "promises 277 bytes of text, 42 are there" },
        { "word-as-number.K340Preset", S::refused, "not a number" },
        { "unclosed.K340Preset", S::refused, "ends inside <PARAM>" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        const auto data = fixtureBytes (c.file);
        // readXml returns status, reason and parsed XML together.
        const auto read = StateIO::readXml (data);
        EXPECT_EQ (read.status, c.status);
        EXPECT_TRUE (read.reason.contains (c.reason)) << read.reason;
        // A refused file yields no parsed XML at all.
        EXPECT_EQ (read.xml, nullptr);
        EXPECT_FALSE (StateIO::readState (data).isValid());

        juce::String text;
        const auto dump = StateIO::formatDump (data, text);
        EXPECT_TRUE (dump.failed());
        // The dump gives the same reason the reader gave.
        EXPECT_TRUE (dump.getErrorMessage().contains (c.reason)) << dump.getErrorMessage();
    }

    // The good fixture has five children, the second holding -3.5, the value the host restore test
    // expects for Input.
    const auto good = StateIO::readState (fixtureBytes ("good.K340Preset"));
    ASSERT_TRUE (good.isValid());
    EXPECT_EQ (good.getNumChildren(), 5);
    EXPECT_DOUBLE_EQ ((double) good.getChild (1)[valueProp], -3.5);
}

TEST (StateReaderTest, AcceptsWhatTheStateFormatAllowsAndRefusesTheRest)
{
    // The length field is set to the exact UTF-8 byte count, so only the text decides the outcome.
    const auto read = [] (const juce::String& text) { return StateIO::readXml (withHeader (text, (juce::uint32) text.getNumBytesAsUTF8())); };
    using S = StateIO::ReadStatus;
    // Whitespace, single quotes, standard and numeric entities are accepted; NUL and surrogate
    // references, duplicate or unquoted attributes, CDATA, text content, namespaced attributes and
    // a second root are refused, and an out-of-range exponent is refused in a PARAM but kept in an
    // EXTRA.
    struct Case { const char* text; S status; } cases[] = {
        { "<?xml version=\"1.0\" encoding=\"UTF-8\"?><K340><PARAM id=\"a\" value=\"1.5e-3\"/></K340>", S::ok },
        { "  <K340 >\n\t<EXTRA id='x' value=\"&lt;&amp;&#65;&#x1F600;\" />\r\n</K340 >  ", S::ok },
        { "<K340><EXTRA id=\"sw_k340_presetname\" value=\"1e99999999999\"/></K340>", S::ok }, // a name
        { "<K340><PARAM id=\"a\" value=\"nan\"/></K340>", S::ok },                             // dropped later
        { "<Other><x/></Other>", S::foreignRoot },
        { "<K340/><K340/>", S::refused },
        { "<K340>text</K340>", S::refused },
        { "<K340><a></b></K340>", S::refused },
        { "<K340><a b=\"1\" b=\"2\"/></K340>", S::refused },
        { "<K340><a b=1/></K340>", S::refused },
        { "<K340><a b=\"&unknown;\"/></K340>", S::refused },
        { "<K340><a b=\"&#0;\"/></K340>", S::refused },
        { "<K340><a b=\"&#xD800;\"/></K340>", S::refused },
        { "<K340><a base64:b=\"AAAA\"/></K340>", S::refused },
        { "<K340><![CDATA[x]]></K340>", S::refused },
        { "<K340><a b=\"<\"/></K340>", S::refused },
        { "<K340><PARAM id=\"a\" value=\"1e12345\"/></K340>", S::refused },
        { "<K340><PARAM id=\"a\" value=\"5e\"/></K340>", S::refused },
        { "", S::refused },
    };

    // On failure the message shows the text and the reader's explanation.
    for (const auto& c : cases)
        EXPECT_EQ (read (c.text).status, c.status) << c.text << " -> " << read (c.text).explain();

    // The length field must match the text, apart from zero padding a host may add.
    const juce::String text ("<K340/>");
    // A length matching the 7 text bytes is accepted.
    EXPECT_EQ (StateIO::readXml (withHeader (text, 7)).status, S::ok);
    auto padded = withHeader (text, 7);
    padded.append ("\0\0\0", 3);
    // Extra zero bytes after the terminator count as host padding and are accepted.
    EXPECT_EQ (StateIO::readXml (padded).status, S::ok);
    auto trailing = withHeader (text, 7);
    trailing.append ("junk", 4);
    // Non-zero bytes after the text are refused.
    EXPECT_EQ (StateIO::readXml (trailing).status, S::refused);
    // Length 8 points past the 7 text bytes, so the reader reports truncated.
    EXPECT_EQ (StateIO::readXml (withHeader (text, 8)).status, S::truncated);
    // Length 5 cuts the text to "<K340", which is refused.
    EXPECT_EQ (StateIO::readXml (withHeader (text, 5)).status, S::refused) << "text cut short by the length field";
}

TEST (StateReaderTest, ParameterValuesBeyondFloatRangeAreDropped)
{
    const juce::String text ("<K340><PARAM id=\"sw_k340_input_sldr\" value=\"1e300\"/>"
                             "<PARAM id=\"sw_k340_output_sldr\" value=\"-2.0\"/></K340>");
    // The text is ASCII, so its character count equals its UTF-8 byte count.
    const auto tree = StateIO::readState (withHeader (text, (juce::uint32) text.length()));
    // 1e300 does not fit a float and its entry is dropped; -2.0 stays.
    ASSERT_EQ (tree.getNumChildren(), 1);
    EXPECT_EQ (tree.getChild (0)[idProp].toString(), pOutputSldr);
}

TEST (StateReaderTest, ReadsOnlyRegularFilesWithoutBlocking)
{
    // A fresh temporary directory holds the pipe and the link.
    const auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("k340-fifo", "", false);
    ASSERT_TRUE (dir.createDirectory().wasOk());
    const auto fifo = dir.getChildFile ("Pipe.K340Preset");
    // A named pipe would block a plain read until something writes to it, so loadFile must refuse
    // it as not regular.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto link = dir.getChildFile ("Link.K340Preset");
    // A symbolic link to the good fixture, which must be followed and read.
    ASSERT_TRUE (stateFixture ("good.K340Preset").createSymbolicLink (link, true));

    juce::MemoryBlock data;
    EXPECT_EQ (StateIO::loadFile (fifo, data), StateIO::ReadStatus::notRegular);
    EXPECT_EQ (StateIO::loadFile (dir, data), StateIO::ReadStatus::notRegular);
    // A missing file is unreadable rather than not regular.
    EXPECT_EQ (StateIO::loadFile (dir.getChildFile ("none"), data), StateIO::ReadStatus::unreadable);
    EXPECT_EQ (StateIO::loadFile (link, data), StateIO::ReadStatus::ok) << "a link to a regular file is read";
    // The bytes read are the target file's own.
    EXPECT_EQ (data.getSize(), (size_t) stateFixture ("good.K340Preset").getSize());
    // Reached only if the assertions above passed.
    dir.deleteRecursively();
}

TEST (StateReaderTest, DumpOfManyEntriesListsThemAll)
{
    juce::MemoryOutputStream text;
    text << "<K340>";
    // A hundred thousand entries check that the dump lists every one.
    constexpr int entries = 100000;
    for (int i = 0; i < entries; ++i)
        text << "<EXTRA id=\"k" << i << "\" value=\"" << (i % 10) << "\"/>";
    text << "</K340>";
    const auto xmlText = text.toString();

    juce::String dump;
    // The text is ASCII, so length() serves as the byte count.
    const auto result = StateIO::formatDump (withHeader (xmlText, (juce::uint32) xmlText.length()), dump);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_TRUE (dump.contains ("EXTRA entries: 100000"));
    // The last line is the final key padded to its column, then its quoted value.
    EXPECT_TRUE (dump.trimEnd().endsWith ("k99999                       \"9\""));
}

TEST (StateReaderTest, HostRestoreRefusesTheSameFilesAndKeepsTheCurrentState)
{
    PluginProcessor processor;
    auto* input = processor.getValueTreeState().getParameter (pInputSldr);
    // Sets Input to 4.5 dB through its normalised value, giving a known state to keep.
    input->setValueNotifyingHost (input->convertTo0to1 (4.5f));

    for (const auto* name : { "deep-nesting.K340Preset", "processing-instruction.K340Preset", "short-invalid-utf8.K340Preset",
                              "huge-exponent.K340Preset", "truncated.K340Preset" })
    {
        const auto data = fixtureBytes (name);
        // Each refused fixture must leave the parameter untouched.
        processor.setStateInformation (data.getData(), (int) data.getSize());
        EXPECT_FLOAT_EQ (processor.getCachedValue (Globals::Input), 4.5f) << name;
    }

    const auto good = fixtureBytes ("good.K340Preset");
    processor.setStateInformation (good.getData(), (int) good.getSize());
    // The good fixture replaces the state, so Input becomes its stored -3.5.
    EXPECT_FLOAT_EQ (processor.getCachedValue (Globals::Input), -3.5f);
}
