#pragma once

#include "dsp/primitives/Noise.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>

// Tape hiss: half-wave rectified white noise, very low, coloured per channel by a fixed bank
// of five biquads and added to the buffer. The chain writes `level`, `toneFactor` and
// `formulation456` before each `process`.
class Hiss
{
public:
    static constexpr int filtersPerChannel = 5;

    enum class Kind
    {
        lowShelf,
        highShelf,
        peak
    };

    struct BankFilter
    {
        Kind kind;
        double frequency;
        double q;
        double gainFactor; // linear, the shelf's full gain or the peak's centre gain
    };

    // The noise draws from the context's random source.
    explicit Hiss (stk::Stk& context);

    // Stores the spec, installs the bank for the rate and clears every filter.
    void prepare (const juce::dsp::ProcessSpec& newSpec);

    // Adds hiss to channels 0 and 1 (a mono buffer gets channel 0's hiss only).
    void process (juce::AudioBuffer<double>& buffer) noexcept;

    // Linear gain of a "Hiss" amount: (amount * 65 / 100 - 50) dB.
    static double levelGain (double amount) noexcept;
    // formulation 0 = 900, 1 = 456; speed 0 = 15 ips, 1 = 30 ips.
    static double toneFactorFor (int formulation, int speed) noexcept;
    // With "Hiss Dim" on the hiss only runs while the transport plays.
    static double effectiveLevel (double amount, bool hissDim, bool transportPlaying) noexcept;

    // The five filters in processing order; the fifth only runs for 456.
    static const std::array<BankFilter, filtersPerChannel>& bank();
    // Coefficients of one bank filter at `sampleRate`. A frequency at or above Nyquist is set at
    // 0.476 x the rate instead: above Nyquist the poles would leave the unit circle.
    static juce::dsp::IIR::Coefficients<double>::Ptr makeCoefficients (const BankFilter& filter, double sampleRate);

    const juce::dsp::IIR::Filter<double>& getFilter (int channel, int index) const noexcept
    {
        return filters[(size_t) (channel * filtersPerChannel + index)];
    }

    juce::dsp::ProcessSpec spec { 44100.0, 512, 2 };
    stk::Noise noise0;
    stk::Noise noise1;
    std::array<juce::dsp::IIR::Filter<double>, 2 * filtersPerChannel> filters;
    double level = 0.0;      // "Hiss", 0-100
    double toneFactor = 1.0;
    bool formulation456 = false;
};
