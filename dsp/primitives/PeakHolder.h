#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cstdint>

// Holds the most extreme recent value (either sign) for the hold time, then glides back to rest.
// Called once per block on the audio thread; the hold is counted in samples there, so no timer
// (and no lock) is involved. The editor reads the value through getValue().
class PeakHolder
{
public:
    // Linear ramp of the held value; the owner may write it directly to set a starting value.
    struct Ramp
    {
        double current { 0.0 };
        double target { 0.0 };
        int remaining { 0 };
        double step { 0.0 };
        int length { 0 }; // samples; 0 or less jumps
    };

    PeakHolder() = default;

    // numSamples is the time this call stands for; by default one maximum-size block.
    void process (double x, int numSamples = -1) noexcept;

    // current = target = v, no ramp running.
    void setValue (double v) noexcept;

    double getValue() const noexcept { return published; }

    Ramp value;
    juce::dsp::ProcessSpec spec { 44100.0, 256, 1 }; // the maximum block size is the ramp advance per call
    int released { 0 };
    float restValue { 0.0f };
    float releaseTime { 1000.0f }; // ms, kept for the owner
    float holdTime { 1000.0f };    // ms

private:
    void startHold() noexcept;

    std::int64_t holdSamplesLeft { 0 };
    double published { 0.0 };
};
