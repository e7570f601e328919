/*
 * Sets up three peak filters from plain fields and runs them as one stereo biquad series. update
 * reads gainPosition as a signed table index. A positive value picks the bump tables; anything
 * else picks the dip tables, and only then does update set the companion's gain and Q. process
 * builds a fresh series on every call, so a change to gainPosition decides at the next block
 * whether the companion runs.
 */
#include "dsp/tapefx/LowBandShaper.h"

#include <cmath>

namespace
{
float decibelsToGain (float db) noexcept
{
    // The peak formula needs a positive gain, so the floor is -100 dB rather than silence.
    return db > -100.0f ? std::pow (10.0f, db / 20.0f) : 1.0e-5f;
}

// Truncates toward zero, then clamps: 13.7 with size 12 gives 11, and -0.5 gives 0.
int tableIndex (double position, int size) noexcept
{
    return juce::jlimit (0, size - 1, (int) position);
}
} // namespace

LowBandShaper::LowBandShaper() = default;

void LowBandShaper::prepare (const juce::dsp::ProcessSpec& spec)
{
    infrasonicFilter.prepare (spec);
    mainFilter.prepare (spec);
    companionFilter.prepare (spec);
}

void LowBandShaper::update() noexcept
{
    infrasonicFilter.setQ (0.51f);
    // The first frequency entry, 11.2 Hz, is used when it is positive. The gain is 10^0.0035,
    // about 1.008, so this peak is close to flat.
    infrasonicFilter.setFrequency (lowBandFreqPoints[0] > 0.0f ? lowBandFreqPoints[0] : 5.0f);
    infrasonicFilter.setGain (std::pow (10.0f, 0.0035f));

    const auto position = gainPosition;
    const bool boost = position > 0.0f;
    boostMode = boost ? 1 : 0;

    auto f = baseFrequency + frequencyOffset;
    if (f <= 0.0f)
        f = 5.0f;
    mainFilter.setFrequency (f);
    companionFilter.setFrequency (mainFilter.frequency[0]);

    constexpr auto lastGainIndex = 11;
    const auto p = boost ? (double) position : -(double) position;
    // The curve keeps Q near the first entry of the pair until the far end of the range: p = 5.5
    // gives u = 0.5^5.6, about 0.021, and p = 11 gives 1.
    const auto u = (float) std::pow (juce::jlimit (0.0, 1.0, p / lastGainIndex), 5.6);
    const auto offsetDb = gainOffset;

    const float* qTable = lowBandQPeakPoints;
    if (boost)
    {
        const auto g = lowBandPeakGainPoints[tableIndex (p, 12)] + offsetDb;
        mainFilter.setGain (decibelsToGain (g));
    }
    else
    {
        const auto g = lowBandNotchGainPoints[tableIndex (p, 12)] + offsetDb;
        mainFilter.setGain (decibelsToGain (g));

        // From 1.0 beside the smallest dip to 1.2 beside the deepest.
        const auto n0 = lowBandNotchGainPoints[0];
        const auto n11 = lowBandNotchGainPoints[lastGainIndex];
        // g already includes gainOffset, so a non-zero offset can move this gain outside 1.0 to
        // 1.2.
        companionFilter.setGain (1.0f + 0.2f * (g - n0) / (n11 - n0));
        qTable = lowBandQNotchPoints;
    }

    const auto w = (double) widthIndex;
    const auto a = qTable[tableIndex (2.0 * w, 6)];
    const auto b = qTable[tableIndex (2.0 * w + 1.0, 6)];
    // Example: boost, widthIndex 1 and p 5.5 read 0.85 and 3.095, so Q = 0.85 + 2.245 x 0.021 +
    // 0.17, about 1.07.
    const auto mainQ = a + (b - a) * u + qOffset;
    mainFilter.setQ (mainQ);
    if (! boost)
        companionFilter.setQ (2.0f * mainQ);
}

void LowBandShaper::addFiltersTo (StereoBiquadSeries& series) noexcept
{
    series.add (infrasonicFilter);
    series.add (mainFilter);
    // At gainPosition exactly 0, update sets up dip mode, but the companion is still left out
    // here.
    if (gainPosition < 0.0f)
        series.add (companionFilter);
}

void LowBandShaper::process (juce::AudioBuffer<double>& buffer) noexcept
{
    StereoBiquadSeries series;
    addFiltersTo (series);
    series.process (buffer);
}
