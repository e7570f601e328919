#pragma once

#include "dsp/tapefx/ModulatedDelay.h"


// Wow and flutter: the modulated delay driven by two percentages that map onto a rate and
// depth range. The slow unit uses the narrow range; the fast one sets wideRange before prepare.
class WowFlutterUnit : public ModulatedDelay<double>
{
public:
    WowFlutterUnit() = default;

    void prepare (const juce::dsp::ProcessSpec& processSpec) override;

    // Rate and depth from the percentages, then update().
    void updateWaowFlutter() noexcept;

    float depthPercent { 0.0f };
    float ratePercent { 100.0f };
    float minDepth = 0.0394f;
    float minRate = 1.88f;       // Hz
    float maxDepthWide = 1.0f;
    float maxRateWide = 20.0f;   // Hz
    float maxDepthNarrow = 0.1f;
    float maxRateNarrow = 5.0f;  // Hz
    bool wideRange { false };

    // Knob position at which the slow unit follows the tape model unscaled.
    static constexpr double modulationReference = 10.0;

    // Depth percent of the slow unit from the model's wow amount and the Wow knob (0 when the
    // knob is switched off). With the lo-fi switch on, seed is a fresh value in [0, 1).
    static double modelDepthPercent (double modelWow, double wowKnob, bool lofi = false, double seed = 0.0) noexcept;

    // Rate percent of the slow unit from the model's flutter amount and the Flutter knob.
    static double modelRatePercent (double modelFlutter, double flutterKnob, bool lofi = false, double seed = 0.0) noexcept;
};
