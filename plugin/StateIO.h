#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

// The saved form of the processor's state: the framework's XML-in-binary blob
// ("VC2!", little-endian length of the XML text = size - 9, single-line XML, trailing zero)
// with root "K340", PARAM entries from the parameter tree and EXTRA entries beside them.
// Host sessions, preset files and the A/B slots all hold exactly this.
//
// Every reader goes through readXml, which refuses anything that is not a plausible state
// before the framework's XML parser sees it: that parser recurses per nesting level, can loop
// on constructs a state never holds and reads past its buffer on invalid UTF-8.
namespace StateIO
{
constexpr juce::uint32 magicNumber = 0x21324356;

// What a missing EXTRA entry reads as; converts to 0 with toInt/toDouble.
inline const juce::String invalidTreeText { "Invalid Tree!!" };

// A state is a few kilobytes; a file far beyond that is not one of ours and is not read.
constexpr juce::int64 maxStateBytes = 4 * 1024 * 1024;
// A state is a root with one level of entries below it.
constexpr int maxNesting = 8;
constexpr int maxElements = 200000;
constexpr int maxAttributesPerElement = 16;

enum class ReadStatus
{
    ok,          // readable XML with a "K340" root (any letter case)
    empty,       // no bytes at all
    notState,    // no magic number, or too short to hold one
    truncated,   // the length field promises more text than the data holds
    refused,     // right header, but the text is not a plausible state (see the reason)
    damaged,     // passed the checks, yet the XML parser could not read it
    foreignRoot, // readable XML of another product
    tooLarge,    // larger than maxStateBytes
    notRegular,  // a FIFO, device, socket or folder: never opened for reading
    unreadable   // the file is missing or cannot be opened
};

juce::String describe (ReadStatus status);

struct ReadResult
{
    ReadStatus status = ReadStatus::notState;
    juce::String reason;                   // what exactly was wrong, for truncated and refused
    std::unique_ptr<juce::XmlElement> xml; // set for ok and foreignRoot

    // describe (status), with the reason where there is one.
    juce::String explain() const;
};

bool isStateRoot (const juce::XmlElement& xml);

// The checks alone: an empty string when the text may go to the XML parser, else the reason.
juce::String checkPlausibleText (const char* text, size_t numBytes);

ReadResult readXml (const void* data, size_t size);
ReadResult readXml (const juce::MemoryBlock& data);

// Whole content of a state or preset file. Only regular files are opened (symbolic links are
// followed), without blocking, and never more than maxStateBytes are read.
ReadStatus loadFile (const juce::File& file, juce::MemoryBlock& data);

void writeXml (const juce::XmlElement& xml, juce::MemoryBlock& dest);
void writeState (const juce::ValueTree& state, juce::MemoryBlock& dest);

// The tree to hand to the parameter tree's replaceState, or an invalid tree when the data is
// not a K340 state. The type is normalised to "K340", and PARAM entries whose value is not a
// finite single-precision number are dropped so those parameters keep their current values.
juce::ValueTree readState (const void* data, size_t size);
juce::ValueTree readState (const juce::MemoryBlock& data);

// EXTRA entries: type and id compare ignoring case; children without an "id" are skipped.
void setEXTRAState (juce::ValueTree& state, const juce::var& value, const juce::String& id,
                    const juce::String& type, juce::UndoManager* undoManager);
juce::var getEXTRAState (const juce::ValueTree& state, const juce::String& id, const juce::String& type);

// Readable listing of a state's parameters and EXTRA entries, in time linear in the number of
// entries; fails with a message for anything that is not a K340 state.
juce::Result formatDump (const juce::MemoryBlock& data, juce::String& text);
juce::Result formatDump (const juce::File& file, juce::String& text);
} // namespace StateIO
