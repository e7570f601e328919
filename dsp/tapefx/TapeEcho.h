#pragma once

#include "dsp/SoftKneeClipper.h"
#include "dsp/RampedGain.h"
#include "dsp/DryWetBlend.h"
#include "dsp/StageSaturator.h"
#include "dsp/primitives/InterpolatingDelay.h"
#include "dsp/primitives/ExponentialGlide.h"
#include "dsp/primitives/Stk.h"
#include "dsp/tapefx/BucketBrigadeLine.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <memory>

// Stereo tape echo: pre-delay, two bucket-brigade units, Butterworth low-pass and high-pass on
// the repeats, gain staging, saturator and clipper, then a dry/wet blend into the buffer.
//
// Settings (delay time, feedback, cutoffs, offsets, mix) may be written from any thread; the
// audio thread picks them up at its next block.
class TapeEcho
{
public:
    explicit TapeEcho (stk::Stk& context);

    TapeEcho (const TapeEcho&) = delete;
    TapeEcho& operator= (const TapeEcho&) = delete;

    // Allocates everything the echo needs (its lines at this rate); never done while processing.
    // The lines' memory is mapped as the echo first writes it, so an echo never switched on
    // costs next to nothing.
    void prepare (juce::dsp::ProcessSpec newSpec);

    // Echoes the buffer in place. Mono runs only the left side; channels past the second stay dry.
    void process (juce::AudioBuffer<double>& buffer);

    // New wet-proportion target, ramped over 10 ms by advanceMix.
    void setMix (float newMix);
    // Pre-delays in seconds, limited to [one sample, 1 s].
    void setDelayOffset (float left, float right);
    // Moves the wet-proportion ramp by a whole block; called once per host block, also while the
    // echo is switched out of the chain.
    void advanceMix (int numSamples) noexcept;

    // Both units at once, as the dispatch sets them.
    void setDelayTime (double seconds) noexcept;
    void setFeedback (double amount) noexcept;

    // The fixed staging the echo runs with: saturator at volume 0, +12 dB into the units, -6 dB
    // out of them, and the 3 dB sine blend law.
    void applyEchoStaging();

    double getMix() const noexcept { return mixRamp.getCurrentValue(); }
    double getMixTarget() const noexcept { return mixRamp.getTargetValue(); }
    // Cutoffs the filters were designed at in the last block.
    double getLowPassDesignFrequency() const noexcept { return lowPassDesignFrequency; }
    double getHighPassDesignFrequency() const noexcept { return highPassDesignFrequency; }
    const juce::dsp::IIR::Coefficients<double>& getLowPassCoefficients() const noexcept { return *lowPassCoefficients; }
    const juce::dsp::IIR::Coefficients<double>& getHighPassCoefficients() const noexcept { return *highPassCoefficients; }
    const juce::dsp::ProcessSpec& getSpec() const noexcept { return spec; }

    stk::BucketBrigadeLine leftUnit;
    stk::BucketBrigadeLine rightUnit;
    stk::InterpolatingDelay leftOffsetLine;
    stk::InterpolatingDelay rightOffsetLine;

    double lowPassCutoff { 10000.0 };  // Hz
    double highPassCutoff { 10.0 };    // Hz
    ExponentialGlide lowPassSmoother;
    ExponentialGlide highPassSmoother;

    std::unique_ptr<RampedGain> inputGain;
    std::unique_ptr<RampedGain> outputGain;
    std::unique_ptr<StageSaturator> saturator;
    SoftKneeClipper clipper;
    DryWetBlend mixer;

    // Last values given to setDelayOffset, in seconds.
    float leftOffset { 0.0f };
    float rightOffset { 0.0f };

private:
    void processChunk (juce::AudioBuffer<double>& buffer, int startSample, int numSamples);
    void designFilters();
    void applyPendingMix() noexcept;
    void applyPendingOffsets();

    juce::dsp::ProcessSpec spec { 44100.0, 512, 2 };

    juce::dsp::IIR::Coefficients<double>::Ptr lowPassCoefficients;
    juce::dsp::IIR::Coefficients<double>::Ptr highPassCoefficients;
    // Per channel, the low-pass's then the high-pass's two state values.
    double repeatFilterState[2][2][2] {};
    void filterRepeats (juce::AudioBuffer<double>& work, int numChannels, int numSamples) noexcept;
    double lowPassDesignFrequency = 0.0;
    double highPassDesignFrequency = 0.0;

    juce::AudioBuffer<double> workBuffer;

    // Audio-thread ramp; setMix hands its target over through the pending pair.
    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear> mixRamp { 1.0 };
    double pendingMix { 1.0 };
    bool mixPending { false };

    bool offsetsGiven { false };
    bool offsetsPending { false };
};
