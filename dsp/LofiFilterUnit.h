#pragma once

#include "dsp/primitives/Random.h"

#include <juce_dsp/juce_dsp.h>

#include <cstdint>
#include <vector>

// Per-channel state-variable filter unit with six output shapes and a gain factor drawn within
// `variation` per cent of `gain` and reached through a linear ramp. Single-threaded.
template <typename SampleType>
class LofiFilterUnit
{
public:
    explicit LofiFilterUnit (juce::String unitName);
    LofiFilterUnit (juce::String unitName, k340::Random& randomSource);

    void prepare (const juce::dsp::ProcessSpec& spec);

    // New frequency; the coefficients are recomputed before the next sample.
    void setFreq (double newFrequency) noexcept;

    // Marks the coefficients for recomputation from frequency and Q before the next sample.
    void updateCoefficients() noexcept;

    // Draws a new ramp target and a new instant factor: two draws from the random source even
    // without variation, so the draws are part of a seeded render's sequence.
    void drawGainFactor() noexcept;

    SampleType processSample (int channel, SampleType x) noexcept;

    // Clears denormal-range filter states; call between blocks.
    void snapToZero() noexcept;

    // Filter state.
    double g, H, k;
    std::vector<double> s1, s2;
    double sampleRate = 44100.0;

    int mode = 5;
    double frequency = 1000.0;
    double Q = 0.5;
    double gain = 1.0;
    double dryGain = 1.0;
    double variation = 0.0;  // per cent
    double instantFactor = 1.0;
    bool enabled = true;
    bool useRamp = false;

    // Gain factor ramp, advanced by processSample.
    double rampCurrent = 0.0;
    double rampTarget = 0.0;
    int rampCountdown = 0;
    double rampStep = 0.0;
    const int rampLength;

    juce::String name;

    static constexpr double snapThreshold = (double) 1.0e-8f;

private:
    void computeCoefficients() noexcept;
    void advanceRamp() noexcept;

    k340::Random ownRandom;
    k340::Random* random;

    double pendingTarget = 0.0;
    bool coefficientsStale = true;
};
