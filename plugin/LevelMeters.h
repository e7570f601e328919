#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

// Input and output level meters: the audio thread measures every block; the message thread's
// 50 ms tick turns the measurements into the values shown, which any number of readers may poll
// from any thread. RMS: each block's level averaged with the last seven, the highest since the
// last tick shown. Peak: jumps to a new block peak at once and falls to the floor over half a
// second.
class LevelMeters
{
public:
    enum Meter { inLeft, inRight, outLeft, outRight, numMeters };

    static constexpr float floorDb = -63.0f;
    static constexpr int rmsHistoryLength = 8;

    // Message thread, while no audio runs.
    void prepare (double sampleRate);

    // Audio thread: one block of one channel. A cleared buffer, a missing channel or an empty
    // block measures -100 dB.
    void measureRms (const juce::AudioBuffer<double>& buffer, int channel, Meter meter) noexcept;
    void measurePeak (const juce::AudioBuffer<double>& buffer, int channel, Meter meter) noexcept;

    // Message thread: one 50 ms tick.
    void advance() noexcept;

    // Any thread, no side effects: the values of the last tick, in dB.
    float getRms (Meter meter) const noexcept { return (float) rms[(size_t) meter].shown.load (std::memory_order_relaxed); }
    float getPeak (Meter meter) const noexcept { return (float) peaks[(size_t) meter].shown.load (std::memory_order_relaxed); }

private:
    struct RmsMeter
    {
        std::atomic<double> accumulated { floorDb };
        std::atomic<double> shown { floorDb };
        std::atomic<bool> fresh { false };
        std::array<float, rmsHistoryLength> history {};
    };

    struct PeakMeter
    {
        std::atomic<double> pending { -1000.0 }; // highest block level since the last tick (audio thread)
        juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear> smoother; // message thread only
        std::atomic<double> shown { floorDb };
        void absorbPending() noexcept;
    };

    std::array<RmsMeter, numMeters> rms;
    std::array<PeakMeter, numMeters> peaks;
    double sampleRate = 44100.0;
};
