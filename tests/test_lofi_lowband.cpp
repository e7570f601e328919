/*
 * Tests two tape-colour blocks. LofiFilterUnit is a filter unit with a mode, a corner frequency, a
 * gain factor that can fade in and a randomly drawn variation. LowBandShaper shapes the low end
 * with a main filter, a companion filter and an infrasonic filter, each with per-channel fields.
 * configure sets up a unit in the order the processor uses, ending with drawGainFactor and
 * updateCoefficients so the coefficients see the final frequency and factor. sineGain measures a
 * settled RMS gain through any per-sample callable. The LowBandShaper tests set public fields,
 * then call prepare and update, and read the resulting filter fields or measure the response.
 */
#include <gtest/gtest.h>

#include "dsp/LofiFilterUnit.h"
#include "dsp/primitives/Random.h"
#include "dsp/tapefx/LowBandShaper.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;
constexpr double fs = 44100.0;

using Unit = LofiFilterUnit<double>;

// The way the processor sets up its lo-fi units.
void configure (Unit& unit, int mode, double frequency, double gain, bool useRamp)
{
    unit.mode = mode;
    unit.prepare ({ fs, 512, 2 });
    unit.useRamp = useRamp;
    unit.setFreq (frequency);
    unit.gain = gain;
    unit.drawGainFactor();
    unit.updateCoefficients();
}

// Gain of one channel at frequency f over one second, after a second of settling.
template <typename Process>
double sineGain (Process&& process, double f)
{
    double in2 = 0.0, out2 = 0.0;
    for (int n = 0; n < 2 * (int) fs; ++n)
    {
        const auto x = 0.5 * std::sin (2.0 * pi * f * n / fs);
        const auto y = process (x);
        if (n >= (int) fs)
        {
            in2 += x * x;
            out2 += y * y;
        }
    }
    return std::sqrt (out2 / in2);
}

double toDb (double g) { return 20.0 * std::log10 (g); }
} // namespace

//==============================================================================
TEST (LofiFilterUnitTest, FactorFadesInOver11025StepsAfterTheFirstPrepare)
{
    // Mode 2 is the low shelf at 95 Hz, with gain -0.5 and the fade enabled.
    Unit lowShelf ("lowShelf");
    configure (lowShelf, 2, 95.0, -0.5, true);

    // DC input: once the low-pass has settled, the output is 1 + 2t, so it shows the factor t.
    auto expected = [] (int step) { return 1.0 - (double) std::min (step, 11025) / 11025.0; };
    for (int step = 1; step <= 30000; ++step)
    {
        const auto y = lowShelf.processSample (0, 1.0);
        if (step == 1)
        {
            EXPECT_NEAR (y, 1.0, 1e-6);
        }
        // Step 11024 must still read 1/11025 ≈ 9.1e-5, far above the 1e-9 tolerance, so the fade
        // must end exactly at 11025.
        if (step == 2000 || step == 5513 || step == 11024 || step == 11025 || step == 11026 || step == 30000)
        {
            EXPECT_NEAR (y, expected (step), 1e-9) << step;
        }
    }

    // A later prepare does not fade in again.
    configure (lowShelf, 2, 95.0, -0.5, true);
    double y = 1.0;
    for (int step = 0; step < 2000; ++step)
        y = lowShelf.processSample (0, 1.0);
    EXPECT_NEAR (y, 0.0, 1e-9);
}

TEST (LofiFilterUnitTest, ShelfUnitsCutAtSixDecibelsPerOctave)
{
    // Once faded in, mode 2 gives x - lp and mode 3 gives x - hp.
    struct Case { int mode; double corner, f, db; };
    // For the 95 Hz low shelf: -7.842 dB at 20 Hz, +0.969 dB at the corner, and almost flat by 1
    // kHz. The 5 kHz mode 3 unit mirrors this at the top.
    const Case cases[] = {
        { 2, 95.0, 20.0, -7.842 },
        { 2, 95.0, 38.0, -3.057 },
        { 2, 95.0, 95.0, 0.969 },
        { 2, 95.0, 150.0, 1.228 },    // close to the largest lift
        { 2, 95.0, 1000.0, 0.076 },
        { 3, 5000.0, 1000.0, 0.282 },
        { 3, 5000.0, 5000.0, 0.969 },
        { 3, 5000.0, 15000.0, -8.083 },
    };
    for (auto c : cases)
    {
        Unit unit ("shelf");
        configure (unit, c.mode, c.corner, -0.5, true);
        // 11025 silent samples finish the fade before the measurement.
        for (int i = 0; i < 11025; ++i)
            unit.processSample (0, 0.0);
        EXPECT_NEAR (toDb (sineGain ([&] (double x) { return unit.processSample (0, x); }, c.f)), c.db, 0.01)
            << c.mode << " " << c.f;
    }
}

TEST (LofiFilterUnitTest, PeakModeCutsAThirdAsDeepAsItBoosts)
{
    // At the centre the band output is x / k = x Q; a boost adds t, a cut only a third of it.
    struct Case { double factor, gainAtCentre; };
    // With t = 0.63 the centre gain is 1 + 0.63 = 1.63. With -0.63 it is 1 - 0.63/3 = 0.79.
    for (auto c : { Case { 0.63, 1.63 }, Case { -0.63, 0.79 } })
    {
        Unit peak ("peak");
        // No fade, so the factor applies from the first sample.
        configure (peak, 5, 800.0, c.factor, false);
        EXPECT_NEAR (sineGain ([&] (double x) { return peak.processSample (0, x); }, 800.0), c.gainAtCentre, 1e-3)
            << c.factor;
    }
}

TEST (LofiFilterUnitTest, SnapToZeroClearsOnlyStatesWithinTheSinglePrecisionThreshold)
{
    struct Case { double value; bool cleared; };
    // Values up to and including the nearest float to 1e-8 (9.99999993922529e-9) are cleared; the
    // double 1e-8 lies just above it and is kept.
    const Case cases[] = {
        { 5e-9, true }, { -5e-9, true }, { 9.99999993922529e-9, true }, { -9.99999993922529e-9, true },
        { 1e-8, false },   // just above the single-precision threshold
        { 2e-8, false }, { -2e-8, false }, { 0.25, false },
    };
    Unit unit ("snap");
    unit.prepare ({ fs, 512, 2 });
    for (auto c : cases)
    {
        // Each case writes s1 on channel 0 and s2 on channel 1 directly, overwriting whatever the
        // previous case left.
        unit.s1[0] = c.value;
        unit.s2[1] = c.value;
        unit.snapToZero();
        EXPECT_EQ (unit.s1[0], c.cleared ? 0.0 : c.value) << c.value;
        EXPECT_EQ (unit.s2[1], c.cleared ? 0.0 : c.value) << c.value;
    }
}

TEST (LofiFilterUnitTest, DisabledUnitPassesItsInputWhileTheRampAdvances)
{
    Unit lowShelf ("lowShelf");
    configure (lowShelf, 2, 95.0, -0.5, true);
    // While disabled, output equals input exactly on both channels, but the 11025 steps still
    // advance the fade.
    lowShelf.enabled = false;
    for (int i = 0; i < 11025; ++i)
        ASSERT_EQ (lowShelf.processSample (i % 2, 0.3 + i * 1e-5), 0.3 + i * 1e-5);

    // Enabled again, the fade is already complete: DC is removed entirely.
    lowShelf.enabled = true;
    double y = 1.0;
    for (int i = 0; i < 2000; ++i)
        y = lowShelf.processSample (0, 1.0);
    EXPECT_NEAR (y, 0.0, 1e-9);
}

TEST (LofiFilterUnitTest, GainFactorsAreDrawnWithinTheVariation)
{
    // Mode 0 with DC input outputs the factor itself once the low-pass has settled.
    k340::Random rng (1234);
    for (bool ramp : { false, true })
    {
        Unit unit ("drift", rng);
        // With gain 2 and variation 50, each settled factor must lie in [2, 3), at most 50% above
        // the gain.
        unit.variation = 50.0;
        configure (unit, 0, 1000.0, 2.0, ramp);

        std::set<double> seen;
        for (int tick = 0; tick < 6; ++tick)
        {
            // Tick 0 uses the factor drawn in configure; each later tick draws a new one, and
            // 11025 samples let it settle.
            if (tick > 0)
                unit.drawGainFactor();
            double t = 0.0;
            for (int i = 0; i < 11025; ++i)
                t = unit.processSample (0, 1.0);
            EXPECT_GE (t, 2.0 - 1e-9) << ramp;
            EXPECT_LT (t, 3.0) << ramp;
            seen.insert (t);
        }
        // At least 4 distinct values out of 6 draws, so the factor really varies.
        EXPECT_GE (seen.size(), 4u) << ramp;
    }
}

//==============================================================================
namespace
{
// Fields must be set before this call; prepare and then update turn them into filter settings.
void prepared (LowBandShaper& bf)
{
    bf.prepare ({ fs, 512, 2 });
    bf.update();
}

// Interpolates a pair of table entries with u = (position / 11)^5.6, clamped to [0, 1], then adds
// 0.17. Position 0 gives the first entry + 0.17 and position 11 the second. Callers pass the
// magnitude, such as 11 for -11, because a negative value would clamp to u = 0.
double qFromPair (const float* table, int pair, double position)
{
    const auto u = std::pow (std::clamp (position / 11.0, 0.0, 1.0), 5.6);
    return table[2 * pair] + (table[2 * pair + 1] - table[2 * pair]) * u + 0.17;
}

double dbToGain (double db) { return std::pow (10.0, db / 20.0); }
} // namespace

TEST (LowBandShaperTest, InitialFieldsGiveADipAt10Hz)
{
    LowBandShaper bf;
    prepared (bf);

    EXPECT_EQ (bf.boostMode, 0);
    EXPECT_FLOAT_EQ (bf.mainFilter.frequency[0], 10.0f);
    EXPECT_NEAR (bf.mainFilter.gain[0], dbToGain (-0.650445), 1e-6);
    // The same interpolation with u = (2/11)^5.6 ≈ 7.15e-5, which puts Q near 1.5446.
    const auto q = 1.3745 + (3.239 - 1.3745) * std::pow (2.0 / 11.0, 5.6) + 0.17;
    EXPECT_NEAR (bf.mainFilter.q[0], q, 1e-5);

    EXPECT_FLOAT_EQ (bf.companionFilter.frequency[0], 10.0f);
    EXPECT_NEAR (bf.companionFilter.gain[0], 1.0 + 0.2 * 0.444779 / 8.753144, 1e-6);
    // The companion's Q is twice the main Q.
    EXPECT_NEAR (bf.companionFilter.q[0], 2.0 * q, 2e-5);

    EXPECT_FLOAT_EQ (bf.infrasonicFilter.frequency[0], 11.2f);
    EXPECT_FLOAT_EQ (bf.infrasonicFilter.q[0], 0.51f);
    EXPECT_NEAR (bf.infrasonicFilter.gain[0], 1.00809, 1e-5);

    // The [0] and [1] entries of every field must agree when compared as floats, so both channels
    // get the same filter.
    for (auto* f : { &bf.mainFilter, &bf.companionFilter, &bf.infrasonicFilter })
    {
        EXPECT_EQ ((float) f->frequency[1], (float) f->frequency[0]);
        EXPECT_EQ ((float) f->q[1], (float) f->q[0]);
        EXPECT_EQ ((float) f->gain[1], (float) f->gain[0]);
    }
}

TEST (LowBandShaperTest, GainPositionAndWidthSelectTableEntries)
{
    struct Case { float position, width, offsetDb; double gainDb, q, companionGain; };
    const Case cases[] = {
        { 0.0f, 1.0f, 0.0f, -0.205666, qFromPair (LowBandShaper::lowBandQNotchPoints, 1, 0.0), 1.0 },      // smallest dip, u = 0
        { 11.0f, 1.0f, 0.0f, 8.88714, qFromPair (LowBandShaper::lowBandQPeakPoints, 1, 11.0), 0.0 },        // largest bump, u = 1
        { 5.7f, 2.0f, 0.0f, 3.12977, qFromPair (LowBandShaper::lowBandQPeakPoints, 2, 5.7), 0.0 },
        { -11.0f, 0.0f, 0.0f, -8.95881, qFromPair (LowBandShaper::lowBandQNotchPoints, 0, 11.0), 1.2 },     // deepest dip
        { 0.0f, 0.0f, -5.0f, -5.205666, qFromPair (LowBandShaper::lowBandQNotchPoints, 0, 0.0), 1.0 + 1.0 / 8.753144 },
    };
    for (auto c : cases)
    {
        LowBandShaper bf;
        bf.gainPosition = c.position;
        bf.widthIndex = c.width;
        bf.gainOffset = c.offsetDb;
        prepared (bf);

        // boostMode is 1 only for a positive position; the companion is checked only for dips.
        EXPECT_EQ (bf.boostMode, c.position > 0.0f ? 1 : 0) << c.position;
        EXPECT_NEAR (bf.mainFilter.gain[0], dbToGain (c.gainDb), 1e-5) << c.position;
        EXPECT_NEAR (bf.mainFilter.q[0], c.q, 1e-5) << c.position;
        if (c.position <= 0.0f)
        {
            EXPECT_NEAR (bf.companionFilter.gain[0], c.companionGain, 1e-5) << c.position;
            EXPECT_NEAR (bf.companionFilter.q[0], 2.0 * c.q, 2e-5) << c.position;
        }
    }
}

TEST (LowBandShaperTest, FrequencyAtOrBelowZeroBecomesFiveHertz)
{
    struct Case { float base, offset, expected; };
    // Base plus offset at or below zero becomes 5 Hz. For example, -10 + 3 = -7 gives 5, while 30
    // - 20 = 10 and 21.7 pass through.
    for (auto c : { Case { 0.0f, 0.0f, 5.0f }, Case { -10.0f, 3.0f, 5.0f }, Case { 30.0f, -20.0f, 10.0f }, Case { 21.7f, 0.0f, 21.7f } })
    {
        LowBandShaper bf;
        bf.baseFrequency = c.base;
        bf.frequencyOffset = c.offset;
        prepared (bf);
        EXPECT_FLOAT_EQ (bf.mainFilter.frequency[0], c.expected) << c.base;
        EXPECT_FLOAT_EQ (bf.companionFilter.frequency[0], c.expected) << c.base;
    }
}

TEST (LowBandShaperTest, CompanionRunsOnlyInDipMode)
{
    // Measured at a 100 Hz centre, far above the almost flat infrasonic peak.
    struct Case { float position, offsetDb; double db; };
    const Case cases[] = {
        { 11.0f, 0.0f, 8.88714 },
        { -2.0f, 0.0f, -0.650445 + 20.0 * std::log10 (1.0 + 0.2 * 0.444779 / 8.753144) },
        { 0.0f, -5.0f, -5.205666 },   // its companion would lift by 0.94 dB if it ran
    };
    for (auto c : cases)
    {
        LowBandShaper bf;
        bf.baseFrequency = 100.0f;
        bf.gainPosition = c.position;
        bf.gainOffset = c.offsetDb;
        prepared (bf);

        // A two-channel, one-sample buffer runs each sine sample through process, so the filter
        // state carries from call to call. Only channel 1 is measured.
        juce::AudioBuffer<double> block (2, 1);
        const auto g = sineGain ([&] (double x)
                                 {
                                     block.setSample (0, 0, x);
                                     block.setSample (1, 0, x);
                                     bf.process (block);
                                     return block.getSample (1, 0);
                                 },
                                 100.0);
        // The 0.03 dB tolerance covers the infrasonic filter's small effect at 100 Hz.
        EXPECT_NEAR (toDb (g), c.db, 0.03) << c.position;
    }
}
