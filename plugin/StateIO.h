#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// The saved form of the processor's state: the framework's XML-in-binary blob
// ("VC2!", little-endian length of the XML text = size - 9, single-line XML, trailing zero)
// with root "K340", PARAM entries from the parameter tree and EXTRA entries beside them.
// Host sessions, preset files and the A/B slots all hold exactly this.
namespace StateIO
{
constexpr juce::uint32 magicNumber = 0x21324356;

// What a missing EXTRA entry reads as; converts to 0 with toInt/toDouble.
inline const juce::String invalidTreeText { "Invalid Tree!!" };

// A state is a few kilobytes; a file far beyond that is not one of ours and is not read.
constexpr juce::int64 maxStateBytes = 4 * 1024 * 1024;

enum class ReadStatus
{
    ok,          // readable XML with a "K340" root (any letter case)
    empty,       // no bytes at all
    notState,    // no magic number, or too short to hold one
    damaged,     // right header, but the XML text does not parse
    foreignRoot, // readable XML of another product
    tooLarge,    // larger than maxStateBytes
    unreadable   // the file is missing or cannot be opened
};

juce::String describe (ReadStatus status);

struct ReadResult
{
    ReadStatus status = ReadStatus::notState;
    std::unique_ptr<juce::XmlElement> xml; // set for ok and foreignRoot
};

bool isStateRoot (const juce::XmlElement& xml);

ReadResult readXml (const void* data, size_t size);
ReadResult readXml (const juce::MemoryBlock& data);

// Whole content of a state or preset file, refusing files larger than maxStateBytes.
ReadStatus loadFile (const juce::File& file, juce::MemoryBlock& data);

void writeXml (const juce::XmlElement& xml, juce::MemoryBlock& dest);
void writeState (const juce::ValueTree& state, juce::MemoryBlock& dest);

// The tree to hand to the parameter tree's replaceState, or an invalid tree when the data is
// not a K340 state. The type is normalised to "K340", and PARAM entries whose value is not a
// finite number are dropped so those parameters keep their current values.
juce::ValueTree readState (const void* data, size_t size);
juce::ValueTree readState (const juce::MemoryBlock& data);

// EXTRA entries: type and id compare ignoring case; children without an "id" are skipped.
void setEXTRAState (juce::ValueTree& state, const juce::var& value, const juce::String& id,
                    const juce::String& type, juce::UndoManager* undoManager);
juce::var getEXTRAState (const juce::ValueTree& state, const juce::String& id, const juce::String& type);

// Readable listing of a state's parameters and EXTRA entries; fails with a message for
// anything that is not a K340 state.
juce::Result formatDump (const juce::MemoryBlock& data, juce::String& text);
juce::Result formatDump (const juce::File& file, juce::String& text);
} // namespace StateIO
