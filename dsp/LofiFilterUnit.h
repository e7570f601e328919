#pragma once

#include "dsp/primitives/Random.h"

#include <juce_dsp/juce_dsp.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <vector>

// Per-channel state-variable filter unit with six output shapes and a gain factor that is
// re-drawn now and then by a message-thread timer and reached through a linear ramp.
//
// Threads: the owner and the timer write the settings from any thread; processSample and
// snapToZero run on the audio thread, which alone owns the filter state, the coefficients and
// the ramp. New ramp targets and frequencies are handed over through atomics and picked up
// at the next sample.
template <typename SampleType>
class LofiFilterUnit : public juce::MultiTimer
{
public:
    explicit LofiFilterUnit (juce::String unitName);
    LofiFilterUnit (juce::String unitName, k340::Random& randomSource);
    ~LofiFilterUnit() override;

    void prepare (const juce::dsp::ProcessSpec& spec);

    // New frequency; the audio thread recomputes its coefficients before the next sample.
    void setFreq (double newFrequency) noexcept;

    // Asks for the coefficients to be recomputed from frequency and Q.
    void updateCoefficients() noexcept;

    // Draws a new ramp target and a new instant factor. Runs on the message thread every
    // timerInterval ms; also callable directly (prepare, tests).
    void timerCallback (int id) override;

    SampleType processSample (int channel, SampleType x) noexcept;

    // Clears denormal-range filter states; call between blocks.
    void snapToZero() noexcept;

    const int timerID = 1;

    // Audio-thread state.
    double g, H, k;
    std::vector<double> s1, s2;
    double sampleRate = 44100.0;

    std::atomic<int> mode { 5 };
    std::atomic<double> frequency { 1000.0 };
    std::atomic<double> Q { 0.5 };
    std::atomic<double> gain { 1.0 };
    std::atomic<double> dryGain { 1.0 };
    std::atomic<double> variation { 0.0 };  // per cent
    const int timerInterval = 10000;        // ms
    std::atomic<double> instantFactor { 1.0 };
    std::atomic<bool> enabled { true };
    std::atomic<bool> useRamp { false };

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

    std::atomic<double> pendingTarget { 0.0 };
    std::atomic<std::uint32_t> coefficientRequests { 0 };
    std::uint32_t coefficientsApplied = 0;
};
