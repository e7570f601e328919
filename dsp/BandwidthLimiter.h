#pragma once

#include "dsp/CompressorStage.h"

#include <juce_dsp/juce_dsp.h>

// Two feed-forward stages in series: a gentle 4:1 stage at -1 dB, then a brick-wall stage
// (ratio 1000) whose threshold and release the owner drives.
template <typename SampleType>
class BandwidthLimiter
{
public:
    BandwidthLimiter() = default;

    // Rate from the spec, both stages prepared (envelopes zeroed), then `update`.
    void prepare (const juce::dsp::ProcessSpec& spec);

    // Applies the fixed stage settings and `threshold` / `release` to the stages. Keeps the
    // envelopes, so it is safe once per block.
    void update() noexcept;

    void process (const juce::dsp::ProcessContextReplacing<SampleType>& context) noexcept;
    void reset() noexcept;

    static constexpr double stage1Threshold = -1.0;
    static constexpr double stage1Ratio = 4.0;
    static constexpr double stage1Attack = 2.0;
    static constexpr double stage1Release = 200.0;
    static constexpr double stage2Ratio = 1000.0;
    static constexpr double stage2Attack = 0.001;

    CompressorStage stage1;
    CompressorStage stage2;
    double sampleRate = 44100.0;
    double threshold = 0.0; // dB
    double release = 10.0;  // ms
};
