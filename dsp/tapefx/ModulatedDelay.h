#pragma once

#include "dsp/tapefx/ModulationDelayLine.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <vector>

// Low-frequency oscillator with a linearly ramped frequency.
template <typename SampleType>
class Oscillator
{
public:
    enum class WaveTypes
    {
        sine
    };

    using Generator = SampleType (*) (SampleType);

    void setWaveType (WaveTypes type) noexcept;

    // Sizes the ramp buffer to the maximum block; blocks may be shorter.
    void prepare (const juce::dsp::ProcessSpec& processSpec);

    // Phase back to 0, frequency jumps to its target.
    void reset() noexcept;

    void setFrequency (SampleType newFrequency) noexcept { frequency.setTargetValue (newFrequency); }

    // Writes generator(phase - pi) for numSamples samples; numSamples must not exceed the prepared block.
    void process (SampleType* output, int numSamples) noexcept;

    Generator generator = nullptr;
    std::vector<SampleType> rampBuffer;
    juce::SmoothedValue<SampleType, juce::ValueSmoothingTypes::Linear> frequency { (SampleType) 440 };
    double sampleRate = 48000.0;
    double phase = 0.0;
};

// Modulated short delay: an LFO swings the delay of each channel around a centre value.
// Settings are plain fields written by any thread; update() hands them to the audio thread,
// which picks them up at its next block.
template <typename SampleType>
class ModulatedDelay
{
public:
    ModulatedDelay();
    virtual ~ModulatedDelay() = default;

    virtual void prepare (const juce::dsp::ProcessSpec& processSpec);

    // Pushes rate, depth, mix, gain and bypass into the ramps and the mixer.
    void update() noexcept;

    // Clears the audio state; ramps jump to their targets.
    void reset();

    // In place; channels beyond the second are left undelayed.
    void process (juce::AudioBuffer<SampleType>& buffer) noexcept;

    juce::dsp::ProcessSpec spec { 44100.0, 256, 2 };
    Oscillator<SampleType> osc;
    ModulationDelayLine delayLines[2];
    juce::SmoothedValue<SampleType, juce::ValueSmoothingTypes::Linear> depthRamp { (SampleType) 0 };
    juce::AudioBuffer<SampleType> modulationBuffer;
    std::vector<float> delayBuffer; // ms, per sample of a chunk
    juce::SmoothedValue<SampleType, juce::ValueSmoothingTypes::Linear> gainRamp { (SampleType) 1 };
    juce::dsp::DryWetMixer<SampleType> mixer;

    double rate { 1.0 };       // Hz
    double depth { 0.5 };      // relative delay swing
    double mix { 1.0 };        // wet proportion
    double baseDelay { 7.0 };  // ms
    double gain { 1.0 };       // linear
    bool bypassed { false };

private:
    void applyPendingTargets() noexcept;
    void processChunk (juce::AudioBuffer<SampleType>& buffer, int start, int numSamples) noexcept;

    // Targets published by update(), consumed on the audio thread.
    double pendingFrequency { 1.0 };
    double pendingDepth { 0.5 };
    double pendingWet { 1.0 };
    double pendingGain { 1.0 };
};
