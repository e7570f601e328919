#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <limits>

// The audio dimming that hides a change of the tape switches: the output steps down by 0.1 every
// 30 ms to the dimming depth, the new tape is selected there, then it steps back up to full
// gain. The steps run in samples on the audio thread, so the tape changes on the same sample in
// every render, and the gain moves in straight lines between the steps instead of jumping.
//
// Audio thread only, apart from getGain().
class DimmingTransition
{
public:
    static constexpr double stepSeconds = 0.030;
    static constexpr float stepGain = 0.1f;
    static constexpr float depthDb = -6.0f;

    void prepare (double sampleRate) noexcept;
    // Back to rest at full gain.
    void reset() noexcept;

    // Fades down from the gain of this moment (also during a fade), with a fresh step.
    void start() noexcept;
    bool isRunning() const noexcept { return phase != Phase::idle; }

    // Samples from now to the sample after which the tape must switch; more than any block
    // while no switch is pending.
    int samplesUntilSwitch() const noexcept;

    // Moves on by numSamples (at most samplesUntilSwitch()); when apply, multiplies the first
    // numSamples of buffer by the gain. True when the tape must switch after these samples.
    bool advance (juce::AudioBuffer<double>& buffer, int numSamples, bool apply) noexcept;

    int getStepSamples() const noexcept { return stepSamples; }
    float getGain() const noexcept { return publishedGain.load (std::memory_order_relaxed); }

private:
    enum class Phase { idle, fadingOut, fadingIn };

    float gainAt (int positionInStep) const noexcept;
    // The end of a step: the gain reaches its next value, and at the bottom the fade turns.
    bool finishStep() noexcept;

    Phase phase = Phase::idle;
    int stepSamples = 1323;
    int position = 0;          // samples into the current step
    float from = 1.0f, to = 1.0f; // gain at the start and the end of the current step
    float threshold = 0.5f;
    std::atomic<float> publishedGain { 1.0f };

    static constexpr int noSwitch = std::numeric_limits<int>::max();
};
