#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace k340cli
{
// How many samples a FLAC file really holds when that is fewer than its header claims (a file
// cut short); nothing when every claimed sample can be decoded or the file is no FLAC stream.
// The framework's reader pads a cut file with silence and says nothing.
std::optional<juce::int64> flacSamplesMissingFrom (const juce::File& file, juce::int64 claimedSamples);
} // namespace k340cli
