/*
 * Exercises three saturation blocks through their public state: StageSaturator, a per-sample
 * shaper that crossfades dry signal into a cubic clip cascade or an asymmetric stage cascade;
 * MainSaturator, which splits one amount across two such stages; and SoftKneeClipper, a threshold
 * clipper with a peak-hold gain-reduction reading. StageSaturator volumes reach the shaper through
 * per-channel ramps that prepare resets, and its stage cascade passes through a DC blocker whose
 * rest value the tests subtract. The clipper's reading is advanced by the sample count before each
 * block is processed, so its hold and release are counted in blocks.
 */
#include "dsp/SoftKneeClipper.h"
#include "dsp/MainSaturator.h"
#include "dsp/StageSaturator.h"
#include "dsp/primitives/Random.h"

#include <gtest/gtest.h>

#include "TestHelpers.h"

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double gainCompensate = 0.6309574;    // -4 dB
constexpr double altGainCompensate = 1.5848932; // +4 dB
constexpr double stageRest = -0.2590427;        // stage cascade of silence, before DC blocking

// render writes its result back into the sample it is given, so this copy returns the shaped value
// and lets a test use it inside an expression.
double rendered (StageSaturator& o, double x, int channel = 0)
{
    o.render (x, channel);
    return x;
}

struct StageSaturatorTest : ::testing::Test
{
};

// Empty fixtures that only group the tests; the main-saturator group derives from the stage one.
struct MainSaturatorTest : StageSaturatorTest
{
};
} // namespace

//==============================================================================
TEST_F (StageSaturatorTest, ProcessWideConstants)
{
    EXPECT_NEAR (StageSaturator::kGainCompensate, gainCompensate, 1e-7);
    EXPECT_NEAR (StageSaturator::kAltGainCompensate, altGainCompensate, 1e-7);
    EXPECT_NEAR (StageSaturator::stageCascadeRestValue(), stageRest, 1e-7);
}

// Until setVolume is first called, render leaves every sample untouched in both modes, including
// values past unity, even though volume already reads 0.5 and prepare has run.
TEST_F (StageSaturatorTest, PassThroughUntilTheFirstSetVolume)
{
    stk::Stk ctx;
    for (int mode : { 0, 1 })
    {
        StageSaturator o (ctx);
        o.setSatMode (mode);
        o.prepare (48000.0);
        EXPECT_FLOAT_EQ (o.volume, 0.5f);
        for (double x : { 0.0, 0.3, -0.7, 2.0, -5.0 })
            for (int ch : { 0, 1 })
                EXPECT_EQ (rendered (o, x, ch), x);
        EXPECT_FALSE (o.isRendering());
    }
}

TEST_F (StageSaturatorTest, VolumeClampAndThreshold)
{
    struct Case
    {
        float in, stored;
    };
    // Inputs at or below 1e-4, and negatives, are stored as 0, so 1e-4 itself is silenced while
    // 0.00011 is kept; 3.0 is clamped to 1.
    const Case cases[] { { 0.00005f, 0.0f }, { 1.0e-4f, 0.0f }, { -0.3f, 0.0f }, { 0.00011f, 0.00011f }, { 0.5f, 0.5f }, { 3.0f, 1.0f } };
    stk::Stk ctx;
    StageSaturator o (ctx);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.in);
        o.setVolume (c.in);
        EXPECT_EQ (o.volume, c.stored);
        // Any setVolume turns rendering on, including a volume stored as 0.
        EXPECT_TRUE (o.isRendering());
        rendered (o, 0.0); // unprepared: the ramp jumps
        EXPECT_EQ (o.volumeRamps[0].getCurrentValue(), static_cast<double> (c.stored));
    }
}

TEST_F (StageSaturatorTest, ClipCascadeAtVolumeZeroAndOne)
{
    stk::Stk ctx;
    StageSaturator o (ctx);
    // At volume 0 the output is the dry input, whatever its size.
    o.setVolume (0.0f);
    for (double x : { 0.0, 0.25, -0.9, 1.0, 3.0, -7.0 })
        EXPECT_EQ (rendered (o, x), x);

    o.setVolume (1.0f);
    // From 1.0 upward the clip cascade is flat, so every input lands on the -4 dB compensated
    // ceiling; negatives mirror it on channel 1.
    for (double x : { 1.0, 1.5, 40.0 })
    {
        EXPECT_NEAR (rendered (o, x, 0), gainCompensate, 1e-7);
        EXPECT_NEAR (rendered (o, -x, 1), -gainCompensate, 1e-7);
    }
    // small-signal gain of three cubic stages: 1.5^3 at -4 dB
    EXPECT_NEAR (rendered (o, 1e-4) / 1e-4, 3.375 * gainCompensate, 1e-3);
    // a crossfade halfway: half dry, shaper driven by half the sample
    o.setVolume (0.5f);
    EXPECT_NEAR (rendered (o, 0.8), 0.4 + o.satClipCascade (0.4, 0), 1e-7);
}

TEST_F (StageSaturatorTest, VolumeRampsOver50msInEqualSteps)
{
    stk::Stk ctx;
    ctx.setSampleRate (48000.0);
    StageSaturator o (ctx);
    o.prepare (48000.0);
    // The rate is held as an integer.
    EXPECT_EQ (o.sampleRate, 48000);
    o.setVolume (0.5f);

    double previous = 0.0;
    // 50 ms at 48 kHz is 2400 samples, so each sample moves the left ramp by 0.5 / 2400, about
    // 2.08e-4, and it stays below 0.5 until the last one.
    for (int i = 1; i <= 2400; ++i)
    {
        rendered (o, 0.1, 0);
        const double v = o.volumeRamps[0].getCurrentValue();
        ASSERT_NEAR (v - previous, 0.5 / 2400.0, 1e-12) << "step " << i;
        if (i < 2400)
        {
            ASSERT_LT (v, 0.5);
        }
        previous = v;
    }
    EXPECT_EQ (o.volumeRamps[0].getCurrentValue(), 0.5);
    // The right channel's ramp runs on its own samples.
    EXPECT_EQ (o.volumeRamps[1].getCurrentValue(), 0.0);
    // One sample on channel 1 moves its ramp by exactly one step.
    rendered (o, 0.1, 1);
    EXPECT_NEAR (o.volumeRamps[1].getCurrentValue(), 0.5 / 2400.0, 1e-12);

    // prepare drops the ramps to silence; a volume set before it is not re-armed.
    o.setVolume (0.3f);
    o.prepare (48000.0);
    rendered (o, 0.1, 0);
    rendered (o, 0.1, 1);
    EXPECT_EQ (o.volumeRamps[0].getCurrentValue(), 0.0);
    EXPECT_EQ (o.volumeRamps[1].getCurrentValue(), 0.0);
}

TEST_F (StageSaturatorTest, StageCascadeDCBlocking)
{
    stk::Stk ctx;
    ctx.setSampleRate (96000.0);
    ctx.setRateFactor (2);
    StageSaturator o (ctx);

    // Channel 2 has no blocker; 0 and 1 start settled on the rest value.
    EXPECT_NEAR (o.satStageCascade (0.0, 2), stageRest * altGainCompensate, 1e-6);
    // The blockers on channels 0 and 1 start settled on that rest value, so silence comes out as
    // exactly 0.
    EXPECT_EQ (o.satStageCascade (0.0, 0), 0.0);
    EXPECT_EQ (o.satStageCascade (0.0, 1), 0.0);

    // The blocker runs at the context's rate before oversampling; prepare keeps the frequency
    // this saturator was given, and one that was given none gets 3 Hz whatever others set.
    o.setDCBlockerHpfFreq (15.0f);
    const double expected = std::exp (-2.0 * pi * 15.0 / 48000.0);
    EXPECT_NEAR (o.getDCBlockerCoefficient(), expected, 1e-12);
    o.prepare (96000.0);
    EXPECT_NEAR (o.getDCBlockerCoefficient(), expected, 1e-12);
    StageSaturator fresh (ctx);
    fresh.prepare (96000.0);
    EXPECT_NEAR (fresh.getDCBlockerCoefficient(), std::exp (-2.0 * pi * 3.0 / 48000.0), 1e-12);
    // A freshly prepared blocker is settled as well.
    EXPECT_NEAR (fresh.satStageCascade (0.0, 1), 0.0, 1e-9);

    // A loud sine through the asymmetric cascade: the blocker removes its DC.
    o.setSatMode (1);
    o.setVolume (1.0f);
    double sum = 0.0, unblockedSum = 0.0;
    // One second at 96 kHz; the last 9600 samples hold exactly 100 cycles of the 1 kHz sine at 96
    // samples each, so the sine itself averages to zero there and only DC remains in the mean.
    const int n = 96000, window = 9600;
    for (int i = 0; i < n; ++i)
    {
        const double x = 0.9 * std::sin (2.0 * pi * 1000.0 * i / 96000.0);
        const double y = rendered (o, x, 0);
        ASSERT_TRUE (std::isfinite (y));
        if (i >= n - window)
        {
            sum += y;
            // Channel 2 gives the same cascade without the blocker, for comparison.
            unblockedSum += o.satStageCascade (x, 2);
        }
    }
    EXPECT_LT (std::abs (sum / window), 1e-3);
    EXPECT_GT (std::abs (unblockedSum / window), 0.1);
}

TEST_F (StageSaturatorTest, SatModeSwitchesTheShaper)
{
    stk::Stk ctx;
    StageSaturator o (ctx);
    o.setVolume (1.0f);
    EXPECT_NEAR (rendered (o, 2.0, 2), 2.0, 0.0); // channel 2 is never shaped
    EXPECT_NEAR (rendered (o, 2.0), gainCompensate, 1e-7);
    o.setSatMode (1);
    EXPECT_EQ (o.getSatMode(), 1);
    // The expected value is channel 2's unblocked cascade with the rest offset at +4 dB removed,
    // which is what a blocker still settled on that offset yields.
    EXPECT_NEAR (rendered (o, 2.0), o.satStageCascade (2.0, 2) - stageRest * altGainCompensate, 1e-6);
    o.setSatMode (7); // unknown modes keep the current shaper
    // The stored 7 is reported back even though the mode-1 shaper stays in use.
    EXPECT_EQ (o.getSatMode(), 7);
    EXPECT_NEAR (rendered (o, 0.5, 1), o.satStageCascade (0.5, 2) - stageRest * altGainCompensate, 1e-6);
    o.setSatMode (0);
    EXPECT_NEAR (rendered (o, 2.0), gainCompensate, 1e-7);
}

//==============================================================================
TEST_F (MainSaturatorTest, AmountSplitsBetweenTheStages)
{
    struct Case
    {
        float amount, a, b;
    };
    // stageA takes the amount up to 1 and stageB the rest, each clamped to [0, 1]: 1.5 gives 1 and
    // 0.5, 0.8 gives 0.8 and 0, 2.7 gives 1 and 1.
    const Case cases[] { { 1.5f, 1.0f, 0.5f }, { 0.8f, 0.8f, 0.0f }, { 0.0f, 0.0f, 0.0f }, { 2.0f, 1.0f, 1.0f }, { 2.7f, 1.0f, 1.0f } };
    stk::Stk ctx;
    MainSaturator sat (ctx);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.amount);
        sat.update (c.amount);
        EXPECT_FLOAT_EQ (sat.stageA.volume, c.a);
        EXPECT_FLOAT_EQ (sat.stageB.volume, c.b);
    }
}

TEST_F (MainSaturatorTest, PrepareSetsClipStagesAt15HzAndSilence)
{
    stk::Stk ctx;
    ctx.setSampleRate (48000.0);
    MainSaturator sat (ctx);
    // Set before prepare to show that prepare puts every stage back to mode 0.
    sat.stageA.setSatMode (1);
    sat.prepare (48000.0);

    for (auto* stage : { &sat.stageA, &sat.stageB })
    {
        EXPECT_EQ (stage->getSatMode(), 0);
        EXPECT_EQ (stage->volume, 0.0f);
        // Stages render but at volume 0, so they pass the dry signal.
        EXPECT_TRUE (stage->isRendering());
        EXPECT_NEAR (stage->getDCBlockerCoefficient(), std::exp (-2.0 * pi * 15.0 / 48000.0), 1e-12);
    }

    // At amount 0 the path is transparent.
    std::vector<double> l { 0.3, -1.2, 0.9 }, r { -0.5, 2.0, 0.0 };
    const auto l0 = l, r0 = r;
    double* chans[2] = { l.data(), r.data() };
    // The buffer refers to the vectors' memory, so process writes into l and r, which must then
    // match the originals exactly.
    juce::AudioBuffer<double> buffer (chans, 2, 3);
    sat.process (buffer);
    EXPECT_EQ (l, l0);
    EXPECT_EQ (r, r0);
}

TEST_F (MainSaturatorTest, StageAThenStageBOnEveryChannelButTheThird)
{
    stk::Stk ctx;
    MainSaturator sat (ctx);
    sat.prepare (44100.0);
    // Amount 2 drives both stages at volume 1.
    sat.update (2.0f);

    // At 44.1 kHz the 50 ms ramps take 2205 samples, so the last of 4096 samples is at full
    // volume.
    const int n = 4096; // past the 50 ms ramps
    std::vector<double> c0 (n, 1.0), c1 (n, -1.0), c2 (n, 1.0);
    double* chans[3] = { c0.data(), c1.data(), c2.data() };
    juce::AudioBuffer<double> buffer (chans, 3, n);
    sat.process (buffer);

    // A separate saturator supplies the plain clip cascade; applying it twice models stage A
    // followed by stage B.
    StageSaturator shaper (ctx);
    const double twice = shaper.satClipCascade (shaper.satClipCascade (1.0, 0), 0);
    EXPECT_NEAR (c0.back(), twice, 1e-7);
    EXPECT_NEAR (c1.back(), -twice, 1e-7);
    // Channel index 2 is never shaped, so it stays at 1 everywhere.
    EXPECT_EQ (c2, std::vector<double> (n, 1.0));
}

TEST_F (MainSaturatorTest, SplitBlocksGiveTheSameOutput)
{
    stk::Stk ctx;
    juce::AudioBuffer<double> input (2, 6000);
    k340::Random rng (17);
    for (int i = 0; i < 6000; ++i)
        for (int ch = 0; ch < 2; ++ch)
            input.setSample (ch, i, 2.0 * rng.nextDouble() - 1.0);
    // The helper is handed a factory, so each render can start from an identically prepared
    // saturator; amount 1.6 splits into volumes 1 and 0.6.
    k340test::expectSplitBlocksMatchOneBlock (
        [&ctx]
        {
            auto sat = std::make_unique<MainSaturator> (ctx);
            sat->prepare (48000.0);
            sat->update (1.6f);
            return sat;
        },
        [] (std::unique_ptr<MainSaturator>& sat, juce::AudioBuffer<double>& b) { sat->process (b); },
        input);
}

//==============================================================================
namespace
{
struct SoftKneeClipperTest : ::testing::Test
{
    void SetUp() override
    {
        clipper.prepare ({ 48000.0, 480, 2 });
        // -3 dB is about 0.7079458 linear, where every clipped case below lands; the 3 dB knee
        // spans 1.5 dB either side of it.
        clipper.threshold = -3.0;
        clipper.kneeWidth = 3.0;
    }

    // One block of n samples with the given peak on channel 0, preceded by advance as the echo does.
    void block (double peak, int n = 480)
    {
        // Every sample is 0.1, below the knee, except one peak in the middle of channel 0; the
        // vectors back the buffer directly.
        std::vector<double> l (static_cast<size_t> (n), 0.1), r (static_cast<size_t> (n), 0.1);
        l[static_cast<size_t> (n / 2)] = peak;
        double* chans[2] = { l.data(), r.data() };
        juce::AudioBuffer<double> b (chans, 2, n);
        clipper.advance (n);
        clipper.process (b);
    }

    SoftKneeClipper clipper;
};
} // namespace

TEST_F (SoftKneeClipperTest, SampleMapping)
{
    struct Case
    {
        double in, out;
        bool knee;
    };
    // 0.8414 is about -1.5 dB, the knee's top, and 0.5 lies below the knee's bottom; negative
    // samples are hard clipped at -0.7079458 even with the knee on, and with the knee off 0.7
    // passes while 0.8 is clipped.
    const Case cases[] {
        { 1.0, 0.7079458, true },
        { 0.8414, 0.7079458, true }, // top of the knee
        { 0.7, 0.6707701, true },    // inside the knee
        { 0.5, 0.5, true },
        { -1.0, -0.7079458, true },  // no knee below zero
        { -0.7, -0.7, true },
        { 0.7, 0.7, false },
        { 0.8, 0.7079458, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.in << (c.knee ? " knee" : " hard"));
        clipper.kneeOn = c.knee;
        double x = c.in;
        // One sample wrapped as a one-channel, one-sample buffer.
        double* chans[1] = { &x };
        juce::AudioBuffer<double> b (chans, 1, 1);
        clipper.process (b);
        EXPECT_NEAR (x, c.out, 1e-6);
    }

    // A zero-width knee leaves a sample right at the threshold where it is.
    clipper.kneeOn = true;
    clipper.kneeWidth = 0.0;
    double x = std::pow (10.0, -3.0 / 20.0);
    double* chans[1] = { &x };
    juce::AudioBuffer<double> b (chans, 1, 1);
    clipper.process (b);
    EXPECT_EQ (x, std::pow (10.0, -3.0 / 20.0));
}

TEST_F (SoftKneeClipperTest, OutputGainAppliesToTheWholeBlock)
{
    clipper.outputGain = -6.0;
    std::vector<double> l { 0.2, 1.0 };
    double* chans[1] = { l.data() };
    juce::AudioBuffer<double> b (chans, 1, 2);
    clipper.process (b);
    // -6 dB is 0.5011872; the 1.0 sample is first clipped to 0.7079458 and then scaled.
    EXPECT_NEAR (l[0], 0.2 * 0.5011872, 1e-7);
    EXPECT_NEAR (l[1], 0.7079458 * 0.5011872, 1e-7);
}

TEST_F (SoftKneeClipperTest, ReadingHoldsOneSecondThenFallsOverTheNext)
{
    block (1.0); // 3 dB over
    EXPECT_NEAR (clipper.getGainReduction(), 3.0, 1e-6);

    // 100 blocks of 480 samples make one second at 48 kHz.
    for (int m = 1; m <= 100; ++m)
    {
        block (0.1);
        ASSERT_NEAR (clipper.getGainReduction(), 3.0, 1e-6) << "block " << m;
    }
    // After the hold the reading falls linearly to 0 over one more second, 0.03 dB per block:
    // block j reads 3 x (1 - j / 100).
    for (int j = 1; j <= 100; ++j)
    {
        block (0.1);
        ASSERT_NEAR (clipper.getGainReduction(), 3.0 * (1.0 - j / 100.0), 1e-5) << "release block " << j;
    }
    block (0.1);
    // Once the release ends, the reading stays at exactly 0.
    EXPECT_EQ (clipper.getGainReduction(), 0.0);
}

TEST_F (SoftKneeClipperTest, ARiseDuringReleaseRestartsTheHold)
{
    block (1.0);
    // 60 quiet blocks use up part of the 100-block hold before the next peak.
    for (int m = 0; m < 60; ++m)
        block (0.1);
    block (1.0); // equal to the reading: the hold starts again
    for (int m = 0; m < 100; ++m)
        block (0.1);
    // Still 3 dB after 100 more blocks, so the hold counted from the second peak.
    EXPECT_NEAR (clipper.getGainReduction(), 3.0, 1e-6);
    for (int m = 0; m < 50; ++m)
        block (0.1);
    // 50 release blocks at 0.03 dB each bring it down to 1.5.
    EXPECT_NEAR (clipper.getGainReduction(), 1.5, 1e-5);

    // 1 dB over, below the reading: the release retargets from where it is.
    block (0.7943282);
    // 1.47 is one 0.03 dB step below 1.5, while the target becomes the new 1 dB overshoot.
    EXPECT_NEAR (clipper.getGainReduction(), 1.47, 1e-5);
    EXPECT_NEAR (clipper.getReading().getTargetValue(), 1.0, 1e-5);

    // 2.5 dB over, above the reading: jump, and hold for another full second.
    block (0.9440609);
    EXPECT_NEAR (clipper.getGainReduction(), 2.5, 1e-5);
    for (int m = 0; m < 100; ++m)
        block (0.1);
    EXPECT_NEAR (clipper.getGainReduction(), 2.5, 1e-5);
    block (0.1);
    // First release block after the new hold: 2.5 x (1 - 1 / 100) = 2.475.
    EXPECT_NEAR (clipper.getGainReduction(), 2.475, 1e-5);

    // Only positive overshoots count.
    clipper.prepare ({ 48000.0, 480, 2 });
    block (-1.0);
    EXPECT_EQ (clipper.getGainReduction(), 0.0);
}
