#pragma once

#include "dsp/Decibels.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <cstdint>

// Threshold clipper with a soft knee on the positive side. Reports the block's largest overshoot
// in dB, held for one second after each rise and then released linearly over one second.
class SoftKneeClipper
{
public:
    SoftKneeClipper() = default;

    // One-second release ramp and hold, both counted in samples at the prepared rate.
    void prepare (const juce::dsp::ProcessSpec& newSpec);
    // Moves the clipper's clock: the release ramp and the hold run on the samples given here.
    void advance (int numSamples) noexcept;
    void process (juce::AudioBuffer<double>& buffer) noexcept;

    // Current reading in dB above the threshold; safe to read from any thread.
    double getGainReduction() const noexcept { return readingForDisplay; }
    const juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear>& getReading() const noexcept { return reading; }

    bool holdElapsed = false;
    double threshold = 0.0;    // dB
    double overshoot[2] { 0.0, 0.0 };
    juce::dsp::ProcessSpec spec { 44100.0, 512, 2 };
    double outputGain = 0.0;   // dB
    double kneeWidth = 10.0;   // dB
    bool kneeOn = true;

private:
    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear> reading;
    std::int64_t holdLength = 44100;
    std::int64_t samplesSinceRise = 0;
    double readingForDisplay { 0.0 };
    DecibelGain blockGains[5]; // threshold, knee bottom and top, knee width, output gain
};
