#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <vector>

class PluginProcessor;

namespace k340cli
{
struct RenderSettings
{
    std::vector<std::pair<int, float>> parameters; // parameter index and real value, applied in order
    int blockSize = 512;
    double tailSeconds = 0.0;
    std::optional<std::uint64_t> seed;
    juce::MemoryBlock preset; // a saved state applied before the parameters, when not empty
};

// Levels of a buffer in dBFS (floored at -100).
struct Levels
{
    double peakDb = -100.0;
    double rmsDb = -100.0;
};
Levels measure (const juce::AudioBuffer<float>& buffer);

// Sets a parameter to a real value through the parameter tree, so the dispatch sees it exactly
// as a host change.
void setParameter (PluginProcessor& processor, int index, float value);

// Runs a whole buffer through a fresh processor state: parameters first, then prepare, then
// blocks of the given size, followed by the tail of silence.
juce::AudioBuffer<float> render (PluginProcessor& processor, const juce::AudioBuffer<float>& input,
                                 double sampleRate, const RenderSettings& settings);

// Reads a value text for a parameter: switches take 0/1/on/off, other parameters a number
// inside their range. Returns an error message, or nothing on success.
std::optional<juce::String> parseValue (int index, const juce::String& text, float& value);

// The demo signal: a few seconds of tones, a sweep and a drum-like burst pattern, stereo.
juce::AudioBuffer<float> makeDemoSignal (double sampleRate, double seconds);
} // namespace k340cli
