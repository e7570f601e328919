#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <functional>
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
    int oversampling = 0; // 1, 2 or 4; 0 keeps the instance's own factor
    juce::MemoryBlock preset; // a saved state applied before the parameters, when not empty
};

// Levels of a buffer in dBFS (floored at -100).
struct Levels
{
    double peakDb = -100.0;
    double rmsDb = -100.0;
    float peak = 0.0f; // linear
};
Levels measure (const juce::AudioBuffer<float>& buffer);

// Peak and RMS gathered block by block.
class LevelMeter
{
public:
    void add (const juce::AudioBuffer<float>& block, int numSamples);
    Levels result() const;

private:
    double sumOfSquares = 0.0;
    juce::int64 count = 0;
    float peak = 0.0f;
};

// Sets a parameter to a real value through the parameter tree, so the dispatch sees it exactly
// as a host change.
void setParameter (PluginProcessor& processor, int index, float value);

// Fills the first numSamples of block (one channel per processor channel); false on a read error.
using BlockSource = std::function<bool (juce::AudioBuffer<float>& block, int numSamples)>;
// Takes the first numSamples of a processed block; false on a write error.
using BlockSink = std::function<bool (const juce::AudioBuffer<float>& block, int numSamples)>;

// Runs inputSamples samples from read through a fresh processor state (parameters first, then
// prepare, then blocks of the given size, then the tail of silence) and hands the result to
// write as it goes: memory stays the same whatever the length. False when read or write failed.
bool renderStream (PluginProcessor& processor, int channels, double sampleRate, juce::int64 inputSamples,
                   const RenderSettings& settings, const BlockSource& read, const BlockSink& write);

// The same over a whole buffer in memory.
juce::AudioBuffer<float> render (PluginProcessor& processor, const juce::AudioBuffer<float>& input,
                                 double sampleRate, const RenderSettings& settings);

// Strict number reading: an optional sign, digits with an optional decimal point, an optional
// exponent of at most three digits, and nothing else ("5e", ".", "+-3", "1-2", "1.2.3" fail).
bool parseNumber (const juce::String& text, double& value);
// A whole number without sign that fits in 64 bits.
bool parseUnsigned64 (const juce::String& text, std::uint64_t& value);

// Reads a value text for a parameter: switches take the texts "k340 params" shows, then 0, 1,
// on or off (a switch's own text wins, so "on" for "Tape SW" is its text "ON"); other
// parameters a number inside their range. Returns an error message, or nothing on success.
std::optional<juce::String> parseValue (int index, const juce::String& text, float& value);

// The demo signal: a few seconds of tones, a sweep and a drum-like burst pattern, stereo.
juce::AudioBuffer<float> makeDemoSignal (double sampleRate, double seconds);
} // namespace k340cli
