#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

// Whole-sample delay that keeps parallel signal paths aligned.
class AlignmentDelay
{
public:
    AlignmentDelay() = default;

    // Derives the delay from delayTime (seconds) at the spec's rate and sizes the store.
    void prepare (const juce::dsp::ProcessSpec& newSpec);

    // A delay of 0 or less turns the line into a pass-through.
    void setDelayInSamples (int delayInSamples);

    // Real-time: moves the read point to a new delay (clamped to what the store was prepared
    // for) and keeps the line's history. 0 or less makes it a pass-through.
    void setDelay (int delayInSamples) noexcept;

    // Delays every channel the store was prepared for, in place.
    void process (juce::AudioBuffer<double>& buffer) noexcept;

    int getDelayInSamples() const noexcept { return delay; }
    bool isBypassed() const noexcept { return bypassed; }

    juce::dsp::ProcessSpec spec { 44100.0, 256, 1 };
    float delayTime = 0.0f;
    // Longest delay setDelay may ask for later without allocating, in samples; set before prepare.
    int maximumDelay = 0;

private:
    void allocateStore();
    void processPiece (juce::AudioBuffer<double>& buffer, int startSample, int numSamples, int numChannels) noexcept;

    int delay = 0;
    int length = 0;
    juce::AudioBuffer<double> store;
    bool storeIsClear = true;
    int writePosition = 0;
    bool bypassed = true;
};
