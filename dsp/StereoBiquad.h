#pragma once

#include "dsp/GlidingIir.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <initializer_list>


// Stereo biquad with per-channel frequency, Q and gain. The coefficients are rebuilt from the
// fields at the start of the next block and reached by gliding, so retuning at block rate never
// clicks.
class StereoBiquad
{
public:
    enum FilterType : int
    {
        LowPass = 1,
        HighPass = 3,
        Peak = 4,
        BandPass = 5,
        LowShelf = 7,
        HighShelf = 8
    };

    // Any other type value (0, 2, 6, above 8) computes no coefficients and so stays pass-through.
    explicit StereoBiquad (int filterType) noexcept;

    StereoBiquad (const StereoBiquad&) = delete;
    StereoBiquad& operator= (const StereoBiquad&) = delete;

    void prepare (const juce::dsp::ProcessSpec& newSpec);

    // Marks the coefficients stale; the next process() rebuilds them from the current fields.
    void updateCoefficients() noexcept { needsUpdate = true; }

    // Channel 0 uses the left filter, channel 1 the right one; further channels are left alone.
    void process (juce::AudioBuffer<double>& buffer) noexcept;
    // process() on each filter in turn, with the runs of settled stereo filters done in one loop
    // each (bit-identical, and the filters' recurrences overlap). Null entries are skipped.
    static void processInSeries (StereoBiquad* const* filters, size_t count, juce::AudioBuffer<double>& buffer) noexcept;
    static void processInSeries (std::initializer_list<StereoBiquad*> filters, juce::AudioBuffer<double>& buffer) noexcept
    {
        processInSeries (filters.begin(), filters.size(), buffer);
    }
    // Branch b copies `input` into outputs[b], then runs firsts[b] and seconds[b] over it, as
    // those calls would; settled stereo branches share one loop. At most GlidingIir::maxBranches.
    static void processBranches (StereoBiquad* const* firsts, StereoBiquad* const* seconds, size_t numBranches,
                                 const juce::AudioBuffer<double>& input, juce::AudioBuffer<double>* const* outputs) noexcept;

    // Filter k over buffers[k] (no buffer twice), as process() on each in turn, gliding or not;
    // stereo plain biquads share one loop (bit-identical, their recurrences overlap), at most
    // GlidingIir::maxGrouped of them, the rest one by one.
    static void processTogether (StereoBiquad* const* filters, juce::AudioBuffer<double>* const* buffers, size_t count) noexcept;
    // The filters in series over one stereo buffer in one loop, gliding or not, none bypassed.
    // heardRight gets count + 1 entries: whether each filter's right input, and the last
    // output, held a sample that was not zero. Returns false, having done nothing, when they
    // cannot share the loop.
    static bool processInSeriesTogether (StereoBiquad* const* filters, size_t count, juce::AudioBuffer<double>& buffer, bool* heardRight) noexcept;

    // Applies any pending retune and ends the coefficient glide of both channels at once.
    void snapToTarget() noexcept;

    // Zero or negative left frequency becomes 5 Hz; a right value that is not positive copies the left.
    void setFrequency (float left, float right = 0.0f) noexcept;
    void setQ (float left, float right = 0.0f) noexcept;
    void setGain (float left, float right = 0.0f) noexcept;

    // The normalised set the next rebuild gives channel 0 (left) or 1 (right); for a type without
    // a formula, the set the channel already holds.
    IirCoefficients computeCoefficients (int channel) const;
    const GlidingIir& getFilter (int channel) const noexcept { return channel == 0 ? leftFilter : rightFilter; }
    bool hasPendingUpdate() const noexcept { return needsUpdate; }
    int getType() const noexcept { return type; }

    bool bypassed = false;
    juce::dsp::ProcessSpec spec { 44100.0, 512, 1 };
    float frequency[2] { 100.0f, 100.0f };
    float q[2] { 0.707f, 0.707f };
    float gain[2] { 1.0f, 1.0f };
    float frequencyMod[2] { 0.0f, 0.0f };
    float qMod[2] { 0.0f, 0.0f };
    float gainMod[2] { 0.0f, 0.0f };

private:
    bool hasFormula() const noexcept;
    // Rebuilds the coefficients if a change is pending.
    void applyPendingUpdate() noexcept;
    // Stereo, active and both channels settled plain biquads: fit for the grouped loops.
    bool canGroup (const juce::AudioBuffer<double>& buffer) noexcept;
    // Raw b0, b1, b2, a0, a1, a2 for one channel from the current fields.
    void computeRaw (int channel, double raw[6]) const noexcept;
    void rebuildCoefficients() noexcept;

    const int type;
    GlidingIir leftFilter, rightFilter;
    bool needsUpdate { false };
};

// Stereo biquads gathered stage by stage, then run in series by one processInSeries call.
class StereoBiquadSeries
{
public:
    static constexpr size_t capacity = 16;

    void add (StereoBiquad& filter) noexcept
    {
        jassert (count < capacity);
        if (count < capacity)
            filters[count++] = &filter;
    }

    void process (juce::AudioBuffer<double>& buffer) noexcept
    {
        StereoBiquad::processInSeries (filters, count, buffer);
        count = 0;
    }

private:
    StereoBiquad* filters[capacity] {};
    size_t count = 0;
};
