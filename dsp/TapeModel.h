#pragma once

#include "dsp/TapeSnapshots.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <utility>
#include <cmath>
#include <vector>

// Places the programme level between the four reference levels of the selected formulation and
// speed and sends the 81 interpolated model settings, once per block on the audio thread.
// The level is averaged over a fixed span of blocks; a fresh history holds 0 dB, so the model
// starts on the +9 VU snapshot and settles as real levels come in.
class TapeModel
{
public:
    // Levels in dB at which each reference point applies: t0 (+9 VU) > t1 (+4) > t2 (0) > t3 (-4).
    struct Thresholds
    {
        float t0, t1, t2, t3;
    };

    // Which two snapshots to blend and how far: value = lower + (upper - lower) * fraction.
    struct Segment
    {
        int lower { Globals::plus9VU };
        int upper { Globals::plus9VU };
        float fraction { 0.0f };
        bool valid { false };
    };

    // formulation: 0 = 900, 1 = 456; speed: 0 = 15 ips, 1 = 30 ips.
    static Thresholds getThresholds (int formulation, int speed) noexcept;

    // History entries for a maximum block size: about 13 800 samples worth at 512, never below 1.
    static int historyLengthFor (int maximumBlockSize) noexcept;

    // Mean of the channel 0 and 1 RMS levels in dB (each floored at -100). Fewer than two
    // channels read as 0 dB, so a mono stream stays on the +9 VU snapshot.
    static float measureBlockLevel (const juce::AudioBuffer<double>& buffer) noexcept;

    static Segment selectSegment (float level, const Thresholds& thresholds) noexcept;

    // Sizes and zero-fills the history. Not concurrent with update().
    void prepare (int maximumBlockSize);

    // Safe from any thread: the history is refilled with zeros at the start of the next update().
    void requestReset() noexcept { resetPending = true; }

    // Stores a block level and returns the averaged level over the whole history.
    float pushLevel (float levelDb) noexcept;

    // One block: measure, average, select, then sink (int index, float value) for every index
    // 0..80 in ascending order. Returns false (and sends nothing) for a non-finite block level,
    // which is kept out of the history.
    template <typename Sink>
    bool update (const juce::AudioBuffer<double>& buffer, int formulation, int speed, Sink&& sink) noexcept
    {
        if (std::exchange (resetPending, false))
            fillHistory();

        lastBlockLevel = measureBlockLevel (buffer);
        if (! std::isfinite (lastBlockLevel))
        {
            lastSegment.valid = false;
            return false;
        }

        const auto level = pushLevel (lastBlockLevel);
        lastSegment = selectSegment (level, getThresholds (formulation, speed));
        if (! lastSegment.valid)
            return false;

        send (Globals::getModelSnapshot (formulation, speed, lastSegment.lower),
              Globals::getModelSnapshot (formulation, speed, lastSegment.upper),
              lastSegment.fraction, sink);
        return true;
    }

    // Interpolates in single precision and sends every index.
    template <typename Sink>
    static void send (const Globals::ModelSnapshot& lower, const Globals::ModelSnapshot& upper, float fraction, Sink&& sink) noexcept
    {
        for (int i = 0; i < Globals::numModelParams; ++i)
        {
            const float a = lower[(size_t) i];
            const float b = upper[(size_t) i];
            sink (i, a + (b - a) * fraction);
        }
    }

    // Fixed-period operation, the chain's: the level is measured over periods of samples that
    // scale with the rate, and the history spans a fixed time (16 periods of 1024 samples at
    // 44.1 kHz, about 0.37 s), so neither depends on how the host splits its blocks.
    static constexpr int periodsInHistory = 16;
    static constexpr int periodAt44k = 1024;
    static int periodFor (double sampleRate) noexcept;

    // Sizes and zero-fills a history of periodsInHistory entries and clears the period sums.
    void prepareForPeriods();

    // Adds channels 0 and 1 of a stretch of samples to the current period's level.
    void accumulate (const juce::AudioBuffer<double>& buffer) noexcept;

    // Closes the period: its level (as measureBlockLevel over the whole period) goes into the
    // history, then select and send as update() does. An empty period sends from the history.
    template <typename Sink>
    bool updateFromPeriod (int formulation, int speed, Sink&& sink) noexcept
    {
        if (std::exchange (resetPending, false))
            fillHistory();

        // A period without samples (the first after prepare) adds nothing to the history: the
        // model is placed by the history as it stands.
        const bool measured = periodSamples > 0;
        lastBlockLevel = measured ? takePeriodLevel() : averagedLevel;
        if (! std::isfinite (lastBlockLevel))
        {
            lastSegment.valid = false;
            return false;
        }

        const auto level = measured ? pushLevel (lastBlockLevel) : averagedLevel;
        lastSegment = selectSegment (level, getThresholds (formulation, speed));
        if (! lastSegment.valid)
            return false;

        send (Globals::getModelSnapshot (formulation, speed, lastSegment.lower),
              Globals::getModelSnapshot (formulation, speed, lastSegment.upper),
              lastSegment.fraction, sink);
        return true;
    }

    int getHistoryLength() const noexcept { return (int) history.size(); }
    float getAveragedLevel() const noexcept { return averagedLevel; }
    float getLastBlockLevel() const noexcept { return lastBlockLevel; }
    Segment getLastSegment() const noexcept { return lastSegment; }

private:
    void fillHistory() noexcept;
    float takePeriodLevel() noexcept;

    double periodSquares[2] { 0.0, 0.0 };
    int periodSamples = 0, periodChannels = 0;

    // Ring buffer with a running sum; re-summed once per lap so rounding cannot drift.
    std::vector<float> history = std::vector<float> (1, 0.0f);
    size_t writeIndex { 0 };
    size_t pushesSinceResum { 0 };
    double sum { 0.0 };
    float averagedLevel { 0.0f };
    float lastBlockLevel { 0.0f };
    Segment lastSegment;
    bool resetPending { false };
};
