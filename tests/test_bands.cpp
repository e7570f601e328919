#include <gtest/gtest.h>

#include "dsp/DynamicEqBand.h"
#include "dsp/DynamicEqDetector.h"
#include "dsp/primitives/PeakHolder.h"

#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

double dbOf (double gain) { return 20.0 * std::log10 (gain); }

// Detector with instant ballistics, so a constant input reads its static law at once.
DynamicEqDetector<double> staticDetector (double threshold, double ratio, double knee)
{
    DynamicEqDetector<double> c;
    c.threshold = threshold;
    c.ratio = ratio;
    c.kneeWidth = knee;
    c.attack = 0.0;
    c.release = 0.0;
    c.prepare ({ kRate, (juce::uint32) kBlock, 1 });
    return c;
}

double staticGainDb (DynamicEqDetector<double>& c, double levelDb)
{
    return dbOf (c.processSampleAnfGetGain (std::pow (10.0, levelDb / 20.0)));
}

void fillSine (juce::AudioBuffer<double>& b, double amplitude, double freq, long long& phase)
{
    for (int i = 0; i < b.getNumSamples(); ++i)
    {
        const double v = amplitude * std::sin (juce::MathConstants<double>::twoPi * freq * (double) (phase + i) / kRate);
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            b.setSample (ch, i, v);
    }
    phase += b.getNumSamples();
}

double rms (const juce::AudioBuffer<double>& b, int ch)
{
    double acc = 0.0;
    for (int i = 0; i < b.getNumSamples(); ++i)
        acc += b.getSample (ch, i) * b.getSample (ch, i);
    return std::sqrt (acc / b.getNumSamples());
}
} // namespace

// ---------------------------------------------------------------------------------------------

TEST (DynamicEqDetectorTest, StaticLawMatchesHardAndSoftKnee)
{
    struct Case { double threshold, ratio, knee, level, expectedDb; };
    const Case cases[] {
        { -20.0, 4.0, 0.0, -10.0, -7.5 },    // hard knee: (1/4 - 1) * 10
        { -20.0, 4.0, 0.0, -30.0, 0.0 },     // below threshold
        { -20.0, 4.0, 0.0, -20.0, 0.0 },     // at threshold, hard knee
        { -30.0, 4.0, 0.0, -10.0, -15.0 },   // 20 dB over at 4:1
        { -20.0, 4.0, 6.0, -20.0, -0.5625 }, // knee centre: knee * r / 8
        { -20.0, 4.0, 6.0, -23.0, 0.0 },     // knee start
        { -20.0, 4.0, 6.0, -17.0, -2.25 },   // knee end meets r * d
        { -20.0, 1.0, 6.0, 0.0, 0.0 },       // ratio 1 never compresses
        { -20.0, 2.0, 4.0, -8.0, -6.0 },
    };
    for (const auto& c : cases)
    {
        auto det = staticDetector (c.threshold, c.ratio, c.knee);
        EXPECT_NEAR (staticGainDb (det, c.level), c.expectedDb, 2e-3)
            << "threshold " << c.threshold << " ratio " << c.ratio << " knee " << c.knee << " level " << c.level;
        EXPECT_NEAR (det.gainChange, c.expectedDb, 2e-3);
    }
}

TEST (DynamicEqDetectorTest, KneeIsContinuousAtBothEnds)
{
    for (double knee : { 1.2, 3.0, 6.8 })
    {
        auto det = staticDetector (-20.0, 3.0, knee);
        const double h = knee / 2.0;
        for (double edge : { -h, h })
        {
            const double below = staticGainDb (det, -20.0 + edge - 1e-3);
            const double above = staticGainDb (det, -20.0 + edge + 1e-3);
            EXPECT_NEAR (below, above, 2e-3) << "knee " << knee << " edge " << edge;
        }
        // At d = h the knee reaches the straight part: s * h.
        EXPECT_NEAR (staticGainDb (det, -20.0 + h), (1.0 / 3.0 - 1.0) * h, 2e-3);
    }
}

TEST (DynamicEqDetectorTest, BallisticsFollowTimeConstantsAndSurviveRetiming)
{
    DynamicEqDetector<double> det;
    det.attack = 10.0;
    det.release = 100.0;
    det.prepare ({ kRate, (juce::uint32) kBlock, 1 });

    // A step reaches 1 - e^(-2 pi) of its power after the attack time, and decays to e^(-2 pi)
    // after the release time.
    for (int i = 0; i < 480; ++i)
        det.processSampleAnfGetGain (1.0);
    EXPECT_NEAR (det.getEnvelope(), 1.0 - std::exp (-juce::MathConstants<double>::twoPi), 2e-4);

    for (int i = 0; i < 48000; ++i)
        det.processSampleAnfGetGain (1.0);
    for (int i = 0; i < 4800; ++i)
        det.processSampleAnfGetGain (0.0);
    EXPECT_NEAR (det.getEnvelope(), std::exp (-juce::MathConstants<double>::twoPi), 2e-4);

    // New times keep the envelope (the model re-sends them every block); prepare clears it.
    const float before = det.getEnvelope();
    det.attack = 3.8;
    det.release = 50.0;
    det.updateTimes();
    EXPECT_FLOAT_EQ (det.getEnvelope(), before);
    det.prepare ({ kRate, (juce::uint32) kBlock, 1 });
    EXPECT_EQ (det.getEnvelope(), 0.0f);
}

TEST (DynamicEqDetectorTest, NonFiniteInputDoesNotStick)
{
    auto det = staticDetector (-20.0, 4.0, 2.0);
    det.attack = 10.0;
    det.release = 10.0;
    det.updateTimes();
    det.processSampleAnfGetGain (std::numeric_limits<double>::quiet_NaN());
    det.processSampleAnfGetGain (std::numeric_limits<double>::infinity());
    double g = 0.0;
    for (int i = 0; i < 4800; ++i)
        g = det.processSampleAnfGetGain (0.1);
    EXPECT_TRUE (std::isfinite (g));
    EXPECT_NEAR (dbOf (g), -0.1875, 1e-3); // -20 dB sits on the threshold, mid-knee: 2 * (1/4 - 1) / 8
}

TEST (DynamicEqDetectorTest, BlockSumSkipsBelowTheKneeWithoutChangingAnyGain)
{
    // The block path skips the logarithm below the knee; it must add up exactly the per-sample
    // gains, for levels swept across the knee and settings near the edges (hard knee, knee near
    // the -100 dB floor, ratio below 1).
    struct Case { double threshold, ratio, knee; };
    const Case cases[] = { { -20.0, 4.0, 6.0 }, { -30.0, 2.0, 0.0 }, { -96.0, 3.0, 10.0 }, { -60.0, 0.5, 3.0 }, { 0.0, 8.0, 12.0 } };
    std::vector<double> input (9000);
    for (size_t i = 0; i < input.size(); ++i) // a slow sweep from -120 dB to +6 dB and a tone on top
        input[i] = std::pow (10.0, (-120.0 + 126.0 * (double) i / (double) input.size()) / 20.0) * std::sin (0.05 * (double) i);

    for (const auto& c : cases)
    {
        auto perSample = staticDetector (c.threshold, c.ratio, c.knee);
        auto block = staticDetector (c.threshold, c.ratio, c.knee);
        for (auto* d : { &perSample, &block })
        {
            d->attack = 1.0;
            d->release = 20.0;
            d->updateTimes();
        }
        double expected = 0.0, actual = 0.0;
        int nonZero = 0;
        for (size_t start = 0; start < input.size(); start += 64)
        {
            const int n = (int) std::min<size_t> (64, input.size() - start);
            for (int i = 0; i < n; ++i)
            {
                const float g = perSample.processSampleGetGainDb (input[start + (size_t) i]);
                expected += g > -100.0f ? (double) g : -100.0;
                nonZero += g != 0.0f;
            }
            block.accumulateGainDb (input.data() + start, n, actual);
            ASSERT_EQ (actual, expected) << "threshold " << c.threshold << " at sample " << start;
            ASSERT_EQ (block.getEnvelope(), perSample.getEnvelope());
            ASSERT_EQ (block.gainChange, perSample.gainChange);
        }
        EXPECT_GT (nonZero, 100) << "threshold " << c.threshold; // the sweep does reach the knee
    }
}

// ---------------------------------------------------------------------------------------------

namespace
{
// The band's gain holder settings.
void configureBandGainHolder (PeakHolder& h, double rate, int blockSize)
{
    h.spec = { rate, (juce::uint32) blockSize, 2 };
    h.value.length = (int) std::floor ((double) 0.6f * rate);
    h.releaseTime = 600.0f;
    h.holdTime = 10.0f;
    h.setValue (h.restValue);
}
} // namespace

TEST (PeakHolderTest, HoldsThenRampsBackInFiftySevenCalls)
{
    PeakHolder h;
    configureBandGainHolder (h, 48000.0, 512);
    ASSERT_EQ (h.value.length, 28800);
    h.holdTime = 50.0f; // 2400 samples: released on the fifth call after the peak

    h.process (3.0);
    EXPECT_EQ (h.getValue(), 3.0);

    h.process (1.0); // smaller: ignored during the hold
    for (int call = 2; call <= 4; ++call)
        h.process (0.5);
    EXPECT_EQ (h.getValue(), 3.0);
    EXPECT_EQ (h.released, 0);

    h.process (0.0); // hold over: the ramp back to rest starts
    EXPECT_EQ (h.released, 1);
    EXPECT_EQ (h.getValue(), 3.0);

    int calls = 0;
    while (h.getValue() != 0.0 && calls < 200)
    {
        h.process (0.0);
        ++calls;
    }
    EXPECT_EQ (calls, 57); // 56 advances of 512 steps and a final jump
}

TEST (PeakHolderTest, NegativePeaksAndZeroRampJump)
{
    PeakHolder h; // construction settings: 44.1 kHz, 256 per call, 1000 ms hold, no ramp
    h.process (-5.0);
    h.process (-2.0);
    EXPECT_EQ (h.getValue(), -5.0);

    // 1000 ms at 44.1 kHz is 172.3 calls of 256 samples.
    int calls = 1;
    while (h.getValue() == -5.0 && calls < 400)
    {
        h.process (-1.0);
        ++calls;
    }
    EXPECT_EQ (calls, 173);
    EXPECT_EQ (h.getValue(), 0.0); // no ramp length: jumps to the rest value

    h.process (-7.0);
    h.process (2.0); // the other side counts as a new extreme
    EXPECT_EQ (h.getValue(), 2.0);
}

// ---------------------------------------------------------------------------------------------

class DynamicEqBandTest : public ::testing::Test
{
protected:
    void SetUp() override { configure (band); }

    static void configure (DynamicEqBand& b)
    {
        b.prepare ({ kRate, (juce::uint32) kBlock, 2 });
        const float settings[DynamicEqBand::numOperations] {
            1.0f,     // active
            1000.0f,  // frequency
            1.0f,     // Q
            0.0f,     // static gain
            1.0f,     // falls with level
            -30.0f,   // threshold
            50.0f,    // attack: equal times make the detector a true RMS
            50.0f,    // release
            4.0f,     // ratio
            0.0f,     // knee
            20000.0f, // detector low-pass
            10.0f,    // detector high-pass
            0.0f      // solo
        };
        for (int op = 0; op < DynamicEqBand::numOperations; ++op)
            b.parameterChanged (op, settings[op]);
    }

    void set (int op, float v) { band.parameterChanged (op, v); }

    // Runs blocks of a 1 kHz sine through the band (signal) and its detector; returns the
    // output/input level of the last block in dB, left and right.
    std::pair<double, double> run (int blocks, double signalAmp, double detectorAmp, int detectorChannels = 2)
    {
        juce::AudioBuffer<double> buffer (2, kBlock), detector (detectorChannels, kBlock);
        long long sp = 0, dp = 0;
        double inL = 0, outL = 0, outR = 0;
        for (int b = 0; b < blocks; ++b)
        {
            fillSine (buffer, signalAmp, 1000.0, sp);
            fillSine (detector, detectorAmp, 1000.0, dp);
            inL = rms (buffer, 0);
            band.process (buffer, detector);
            outL = rms (buffer, 0);
            outR = rms (buffer, 1);
        }
        return { dbOf (outL / inL), dbOf (outR / inL) };
    }

    double filterGainDb (int ch) const { return dbOf ((double) band.filter.gain[ch]); }

    DynamicEqBand band;
    // RMS 20 dB over the -30 dB threshold.
    const double loudSine = std::pow (10.0, -10.0 / 20.0) * std::sqrt (2.0);
};

TEST_F (DynamicEqBandTest, SettledGainFollowsDetectorInBothDirections)
{
    struct Case { float mode; double expectedDb; };
    for (const auto c : { Case { 1.0f, -15.0 }, Case { 0.0f, 15.0 } })
    {
        DynamicEqBand fresh;
        configure (fresh);
        fresh.parameterChanged (DynamicEqBand::opDynamicMode, c.mode);

        juce::AudioBuffer<double> buffer (2, kBlock), detector (2, kBlock);
        long long sp = 0, dp = 0;
        double gainOut = 0.0;
        for (int b = 0; b < 200; ++b)
        {
            fillSine (buffer, 0.01, 1000.0, sp);
            fillSine (detector, loudSine, 1000.0, dp);
            const double in = rms (buffer, 0);
            fresh.process (buffer, detector);
            gainOut = dbOf (rms (buffer, 0) / in);
        }
        EXPECT_NEAR (fresh.getAverageGainReduction (0), -15.0, 0.15) << "mode " << c.mode;
        EXPECT_NEAR (fresh.getAverageGainReduction (1), -15.0, 0.15);
        EXPECT_NEAR (dbOf ((double) fresh.filter.gain[0]), c.expectedDb, 0.15);
        EXPECT_NEAR (dbOf ((double) fresh.filter.gain[1]), c.expectedDb, 0.15);
        // At the centre frequency the peaking filter applies its full gain.
        EXPECT_NEAR (gainOut, c.expectedDb, 0.3);

        // The meters see the dynamic part and the total gain (static gain 0: the same value).
        EXPECT_NEAR (fresh.dynamicPeakHolder.getValue(), c.expectedDb, 0.3);
        EXPECT_NEAR (fresh.gainPeakHolder.getValue(), c.expectedDb, 0.3);
    }
}

TEST_F (DynamicEqBandTest, RatioOneIsAStaticPeakFilter)
{
    set (DynamicEqBand::opRatio, 1.0f);
    set (DynamicEqBand::opGain, 6.0f);
    const auto [left, right] = run (200, 0.01, 0.9);
    EXPECT_NEAR (band.getAverageGainReduction (0), 0.0, 1e-9);
    EXPECT_NEAR (filterGainDb (0), 6.0, 1e-4);
    EXPECT_NEAR (left, 6.0, 0.05);
    EXPECT_NEAR (right, 6.0, 0.05);
}

TEST_F (DynamicEqBandTest, MonoDetectorLetsTheRightAverageDecay)
{
    run (200, 0.01, loudSine, 2);
    const double rightBefore = band.getAverageGainReduction (1);
    ASSERT_NEAR (rightBefore, -15.0, 0.15);

    run (1, 0.01, loudSine, 1);
    // The previous average weighs as one sample against a block of zeros.
    EXPECT_NEAR (band.getAverageGainReduction (1), rightBefore / (kBlock + 1), 1e-9);
    EXPECT_NEAR (band.getAverageGainReduction (0), -15.0, 0.15);
    EXPECT_NEAR (filterGainDb (1), 0.0 + band.getAverageGainReduction (1), 1e-4);
    EXPECT_NEAR (filterGainDb (0), -15.0, 0.15);

    const auto [left, right] = run (200, 0.01, loudSine, 1);
    EXPECT_NEAR (right, 0.0, 0.05); // the right channel follows the static gain only
    EXPECT_NEAR (left, -15.0, 0.3);
}

TEST_F (DynamicEqBandTest, SoloOutputsTheBandLimitedDetectorInput)
{
    set (DynamicEqBand::opSideChainLowPass, 500.0f);
    set (DynamicEqBand::opSideChainHighPass, 100.0f);
    set (DynamicEqBand::opSolo, 1.0f);

    StereoBiquad lp { StereoBiquad::LowPass }, hp { StereoBiquad::HighPass };
    for (auto* f : { &lp, &hp })
    {
        f->setQ (0.707f);
        f->prepare ({ kRate, (juce::uint32) kBlock, 2 });
    }
    lp.setFrequency (500.0f);
    hp.setFrequency (100.0f);

    juce::Random rng (7);
    juce::AudioBuffer<double> buffer (2, kBlock), detector (2, kBlock), reference (2, kBlock);
    for (int b = 0; b < 20; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kBlock; ++i)
            {
                buffer.setSample (ch, i, 0.3 * std::sin (0.01 * i));
                detector.setSample (ch, i, rng.nextDouble() * 2.0 - 1.0);
            }
        reference.makeCopyOf (detector);
        lp.process (reference);
        hp.process (reference);

        band.process (buffer, detector);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kBlock; ++i)
                ASSERT_DOUBLE_EQ (buffer.getSample (ch, i), reference.getSample (ch, i)) << "block " << b;
    }
    // The detector copy really was band-limited (noise loses most of its power).
    EXPECT_LT (rms (reference, 0), 0.3 * std::sqrt (1.0 / 3.0));
}

TEST_F (DynamicEqBandTest, InactiveBandPassesAudioButKeepsMeasuring)
{
    set (DynamicEqBand::opActive, 0.0f);
    juce::AudioBuffer<double> buffer (2, kBlock), detector (2, kBlock), dry (2, kBlock);
    long long sp = 0, dp = 0;
    for (int b = 0; b < 100; ++b)
    {
        fillSine (buffer, 0.2, 1000.0, sp);
        fillSine (detector, loudSine, 1000.0, dp);
        dry.makeCopyOf (buffer);
        band.process (buffer, detector);
        for (int i = 0; i < kBlock; ++i)
            ASSERT_EQ (buffer.getSample (0, i), dry.getSample (0, i));
    }
    EXPECT_NEAR (band.getAverageGainReduction (0), -15.0, 0.15);
}

TEST_F (DynamicEqBandTest, IdleAfterHundredMillisecondsWithoutBlocks)
{
    DynamicEqBand fresh;
    const double built = fresh.getLastProcessTimeMs();
    EXPECT_FALSE (fresh.isIdleAt (built + 50.0));
    EXPECT_TRUE (fresh.isIdleAt (built + 150.0));

    run (1, 0.1, 0.1);
    const double last = band.getLastProcessTimeMs();
    EXPECT_FALSE (band.isIdleAt (last + 99.0));
    EXPECT_TRUE (band.isIdleAt (last + 101.0));
}
