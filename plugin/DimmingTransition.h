#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

// The dimming transition hides the jump when a tape switch changes: the output fades down in
// 0.1 steps to the dimming depth, the new tape takes over there, and the output fades back up.
// The steps run on the message thread (30 ms timers); the audio thread only reads the gain.
class DimmingTransition
{
public:
    float getGain() const noexcept { return gain.load (std::memory_order_relaxed); }

    // Message thread: one step down; true once the gain has reached the dimming depth.
    bool stepDown() noexcept;
    // Message thread: one step up; true once back at unity.
    bool stepUp() noexcept;

    // A switch changed off the message thread: the message thread starts the fade later.
    void request() noexcept { requested.store (true); }
    bool takeRequest() noexcept { return requested.exchange (false); }

    // Audio thread: ramps the block from the previous block's gain to the current one. An
    // inactive transition (tape stages out, offline render) holds unity.
    void apply (juce::AudioBuffer<double>& buffer, bool active) noexcept;

private:
    std::atomic<float> gain { 1.0f };
    std::atomic<bool> requested { false };
    float depthDb = -6.0f;
    float lastAppliedGain = 1.0f; // audio thread
};
