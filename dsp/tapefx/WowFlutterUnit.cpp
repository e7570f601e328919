/*
 * Turns the wow and flutter percentages into the modulated delay's rate and depth, and works out
 * those percentages from the tape model and the knobs. prepare must run the base class first and
 * then push the current percentages, so a freshly prepared unit already moves at the set rate and
 * depth.
 */
#include "dsp/tapefx/WowFlutterUnit.h"

void WowFlutterUnit::prepare (const juce::dsp::ProcessSpec& processSpec)
{
    ModulatedDelay<double>::prepare (processSpec);
    updateWaowFlutter();
}

void WowFlutterUnit::updateWaowFlutter() noexcept
{
    const auto wide = wideRange;
    const auto maxRate = (double) (wide ? maxRateWide : maxRateNarrow);
    const auto maxDepth = (double) (wide ? maxDepthWide : maxDepthNarrow);

    // This is a linear map where 0 % gives the minimum and 100 % the chosen range's maximum. With
    // the default fields, 50 % in the narrow range gives 1.88 + 0.5 × 3.12 = 3.44 Hz.
    rate = (double) minRate + (double) ratePercent / 100.0 * (maxRate - (double) minRate);
    update();
    depth = (double) minDepth + (double) depthPercent / 100.0 * (maxDepth - (double) minDepth);
    update();
}

namespace
{
// Above the reference the knob adds up to a full extra span; below it nothing is added.
double aboveReference (double knob) noexcept
{
    constexpr auto r = WowFlutterUnit::modulationReference;
    // With a reference of 10, a knob at 55 gives 45 × 100 / 90 = 50, and a knob at 100 gives 100.
    return knob >= r ? (knob - r) * 100.0 / (100.0 - r) : 0.0;
}

// Below the reference the knob scales the result down to silence at 0.
double belowReference (double knob) noexcept
{
    constexpr auto r = WowFlutterUnit::modulationReference;
    return knob < r ? knob / r : 1.0;
}
} // namespace

double WowFlutterUnit::modelDepthPercent (double modelWow, double wowKnob, bool lofi, double seed) noexcept
{
    // At knob 100 the depth reaches 3.8 × modelWow. At knob 10 it stays modelWow, and at knob 5 it
    // is halved.
    auto d = modelWow + 2.8 * modelWow * aboveReference (wowKnob) / 100.0;
    if (lofi)
        d *= 1.0 + 0.618 * seed;
    return d * belowReference (wowKnob);
}

double WowFlutterUnit::modelRatePercent (double modelFlutter, double flutterKnob, bool lofi, double seed) noexcept
{
    const auto k = aboveReference (flutterKnob);
    // With lo-fi on, the seed factor scales only the knob's extra part. At knob 100 with seed 0.5,
    // the result is (1 + 3 × 1.309) × modelFlutter, about 4.93 × modelFlutter.
    const auto d = lofi ? modelFlutter + modelFlutter * (3.0 * k / 100.0) * (1.0 + 0.618 * seed)
                        : modelFlutter + 3.0 * modelFlutter * k / 100.0;
    return d * belowReference (flutterKnob);
}
