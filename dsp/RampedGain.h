#pragma once

#include <juce_audio_basics/juce_audio_basics.h>


// Block gain: each block ramps linearly from the gain reached by the last block to the current
// target, so changes written from any thread never click.
class RampedGain
{
public:
    RampedGain() = default;

    void process (juce::AudioBuffer<double>& buffer, int numSamples) noexcept;

    float scale = 1.0f;
    double target { 1.0 };
    double previous = 1.0;
};
