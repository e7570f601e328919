/*
 * Tests the two-stage BandwidthLimiter. Stage 1 keeps a quarter of the excess over -1 dB; stage 2
 * keeps a thousandth of the excess over the user threshold and uses the user release time.
 * makeLimiter sets threshold and release before prepare, and run processes any sample range of a
 * buffer in place, so one buffer can be fed in several calls. The tests cover exact pass-through,
 * the static gain law, stage time constants and the tau-factor clamp, the envelope across
 * update(), block splitting, extra channels and bypass.
 */
#include "dsp/BandwidthLimiter.h"

#include <gtest/gtest.h>

#include "TestHelpers.h"

#include <cmath>
#include <random>

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;

// Takes the magnitude, so negative samples also give a level.
double toDb (double x) { return 20.0 * std::log10 (std::abs (x)); }

// Time constant, in ms, of a one-pole coefficient at `rate`.
double timeConstantMs (double coefficient, double rate) { return -1000.0 / (rate * std::log (coefficient)); }

// Threshold and release are set before prepare; StageTimesFollowTheTauFactor checks that the
// prepared stages reflect both.
BandwidthLimiter<double> makeLimiter (double rate, int channels, double thresholdDb, double releaseMs = 10.0)
{
    BandwidthLimiter<double> limiter;
    limiter.threshold = thresholdDb;
    limiter.release = releaseMs;
    limiter.prepare ({ rate, 512, (juce::uint32) channels });
    return limiter;
}

// The sub-block shares the buffer's memory, so the limiter overwrites those samples in place.
void run (BandwidthLimiter<double>& limiter, juce::AudioBuffer<double>& buffer, int start, int length)
{
    juce::dsp::AudioBlock<double> block (buffer);
    auto sub = block.getSubBlock ((size_t) start, (size_t) length);
    limiter.process (juce::dsp::ProcessContextReplacing<double> (sub));
}

void fillNoise (juce::AudioBuffer<double>& buffer, double amplitude, unsigned seed)
{
    // A seeded mt19937 gives the same uniform noise in ±amplitude on every run.
    std::mt19937 gen (seed);
    std::uniform_real_distribution<double> dist (-amplitude, amplitude);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, dist (gen));
}
} // namespace

TEST (BandwidthLimiterTest, PassesSignalBelowBothThresholdsUnchanged)
{
    auto limiter = makeLimiter (48000.0, 2, -3.0);
    juce::AudioBuffer<double> buffer (2, 4800);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        // Peaks at -4 dB: under the -1 dB stage and the -3 dB limiter threshold.
        buffer.setSample (0, i, 0.63 * std::sin (2.0 * pi * 997.0 * i / 48000.0));
        buffer.setSample (1, i, -0.63 * std::sin (2.0 * pi * 50.0 * i / 48000.0));
    }
    juce::AudioBuffer<double> original (buffer);
    run (limiter, buffer, 0, buffer.getNumSamples());

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_EQ (buffer.getSample (ch, i), original.getSample (ch, i)) << "ch " << ch << " i " << i;
}

// A steady level settles on the static law of the two stages: stage 1 keeps a quarter of the
// excess over -1 dB, stage 2 a thousandth of what is left over the limiter threshold.
TEST (BandwidthLimiterTest, SteadyLevelFollowsBothStaticLaws)
{
    struct Case { double inputDb, thresholdDb, expectedDb; };
    // Worked cases. 0 dB is 1 dB over -1 dB, and a quarter of that gives -0.75. -0.5 dB keeps
    // 0.125 dB of excess, giving -0.875. With a -6 dB threshold, stage 1's -0.75 dB is 5.25 dB
    // over it, and a thousandth of that remains.
    const Case cases[] = {
        { -3.0, 0.0, -3.0 },                       // below both stages
        { 0.0, 0.0, -0.75 },                        // tape stages off: only the 4:1 stage acts
        { -0.5, 0.0, -0.875 },
        { 3.0, 6.0, 0.0 },                          // 4 dB over -1 dB keeps 1 dB
        { 0.0, -6.0, -6.0 + 5.25 / 1000.0 },        // stage 1 gives -0.75 dB, stage 2 squeezes it
        { 6.0, -7.1, -7.1 + (0.75 + 7.1) / 1000.0 } // stage 1: -1 + 7/4 = 0.75 dB
    };

    for (const auto& c : cases)
    {
        auto limiter = makeLimiter (44100.0, 1, c.thresholdDb);
        // One second of DC; only the last sample, after the envelopes settle, is compared, within
        // 0.005 dB.
        juce::AudioBuffer<double> buffer (1, 44100);
        const double level = std::pow (10.0, c.inputDb / 20.0);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (0, i, level);
        run (limiter, buffer, 0, buffer.getNumSamples());

        EXPECT_NEAR (toDb (buffer.getSample (0, buffer.getNumSamples() - 1)), c.expectedDb, 0.005)
            << "input " << c.inputDb << " dB, threshold " << c.thresholdDb << " dB";
    }
}

TEST (BandwidthLimiterTest, StageTimesFollowTheTauFactor)
{
    const double rate = 48000.0;
    auto limiter = makeLimiter (rate, 2, -2.0, 4.1);

    // With the factor 100 a time of t ms has a time constant of t / (2 pi 100) s = 1.59 t ms.
    EXPECT_NEAR (timeConstantMs (limiter.stage1.ballistics.attackCoefficient, rate), 3.183, 0.002);
    EXPECT_NEAR (timeConstantMs (limiter.stage1.ballistics.releaseCoefficient, rate), 318.31, 0.05);
    EXPECT_NEAR (timeConstantMs (limiter.stage2.ballistics.releaseCoefficient, rate), 6.525, 0.002);
    // 0.001 ms is below the smallest time that smooths at all.
    EXPECT_NEAR (limiter.stage2.ballistics.attackCoefficient, std::exp (-2.0 * pi * 100.0 / (rate * 0.001)), 1e-12);

    // Thresholds are stored as linear factors, with ratios stored inverted.
    EXPECT_DOUBLE_EQ (limiter.stage2.thresholdFactor, std::pow (10.0, -2.0 / 20.0));
    EXPECT_DOUBLE_EQ (limiter.stage2.inverseRatio, 1.0 / 1000.0);
    EXPECT_DOUBLE_EQ (limiter.stage1.thresholdFactor, std::pow (10.0, -1.0 / 20.0));
    EXPECT_DOUBLE_EQ (limiter.stage1.inverseRatio, 0.25);
}

TEST (BandwidthLimiterTest, ConstructionCoefficientsAndTauFactorClamp)
{
    // A stage that was never prepared already holds these exact coefficients.
    CompressorStage fresh;
    EXPECT_DOUBLE_EQ (fresh.ballistics.attackCoefficient, 0.867621256485914);
    EXPECT_DOUBLE_EQ (fresh.ballistics.releaseCoefficient, 0.9985810077229547);

    struct Case { float requested, expected; };
    // The factor is clamped to [10, 1000]: 5 becomes 10, 5000 becomes 1000 and 388 is kept.
    for (const auto& c : { Case { 5.0f, 10.0f }, Case { 5000.0f, 1000.0f }, Case { 388.0f, 388.0f } })
    {
        CompressorStage comp;
        comp.prepare ({ 48000.0, 64, 1 });
        comp.setAttack (2.0);
        comp.setTauFactor (c.requested);
        EXPECT_FLOAT_EQ (comp.ballistics.tauFactor, c.expected);
        // The coefficients follow the clamped factor at once.
        EXPECT_NEAR (comp.ballistics.attackCoefficient, std::exp (-2.0 * pi * c.expected / (48000.0 * 2.0)), 1e-12);
        EXPECT_NEAR (comp.ballistics.releaseCoefficient, std::exp (-2.0 * pi * c.expected / (48000.0 * 100.0)), 1e-12);
    }
}

TEST (BandwidthLimiterTest, UpdateKeepsTheEnvelope)
{
    // DC at 0 dB against a -6 dB threshold. 22049 samples, about half a second, let both followers
    // settle.
    auto limiter = makeLimiter (44100.0, 1, -6.0);
    juce::AudioBuffer<double> buffer (1, 22050);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        buffer.setSample (0, i, 1.0);
    run (limiter, buffer, 0, 22049);
    const double settled = buffer.getSample (0, 22048);

    // A per-block retune with unchanged values must not restart the followers from zero.
    limiter.update();
    // One more sample after update(). If the followers had been reset, this sample would move away
    // from the settled value.
    run (limiter, buffer, 22049, 1);
    EXPECT_NEAR (buffer.getSample (0, 22049), settled, 1e-9);
}

TEST (BandwidthLimiterTest, SplitBlocksMatchOneBlock)
{
    juce::AudioBuffer<double> input (2, 3000);
    fillNoise (input, 1.5, 7);
    // Both limiters come from the same factory settings. Noise of amplitude 1.5 drives both stages
    // well over their thresholds.
    k340test::expectSplitBlocksMatchOneBlock ([] { return makeLimiter (44100.0, 2, -4.6, 3.0); },
                                             [] (BandwidthLimiter<double>& l, juce::AudioBuffer<double>& b) { run (l, b, 0, b.getNumSamples()); },
                                             input);

    // Full-scale noise is pulled down towards the threshold.
    auto limiter = makeLimiter (44100.0, 2, -4.6, 3.0);
    run (limiter, input, 0, input.getNumSamples());
    // The peak over samples 2000 to 2999 of every channel, after the limiter has settled.
    EXPECT_LT (input.getMagnitude (2000, 1000), 1.0);
}

TEST (BandwidthLimiterTest, ChannelsBeyondThePreparedCountAreLeftAlone)
{
    // Prepared for one channel only: channel 0 is held down to about the -6 dB threshold (0.501),
    // while channel 1 must keep its 1.0.
    auto limiter = makeLimiter (44100.0, 1, -6.0);
    juce::AudioBuffer<double> buffer (2, 1000);
    for (int i = 0; i < 1000; ++i)
    {
        buffer.setSample (0, i, 1.0);
        buffer.setSample (1, i, 1.0);
    }
    run (limiter, buffer, 0, 1000);
    EXPECT_LT (buffer.getSample (0, 999), 0.6);
    EXPECT_EQ (buffer.getSample (1, 999), 1.0);
}

TEST (BandwidthLimiterTest, BypassedContextLeavesTheAudio)
{
    auto limiter = makeLimiter (44100.0, 1, -20.0);
    juce::AudioBuffer<double> buffer (1, 256);
    fillNoise (buffer, 1.0, 3);
    juce::AudioBuffer<double> original (buffer);
    juce::dsp::AudioBlock<double> block (buffer);
    juce::dsp::ProcessContextReplacing<double> context (block);
    // With the context bypassed, the noise must come out bit for bit unchanged.
    context.isBypassed = true;
    limiter.process (context);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (buffer.getSample (0, i), original.getSample (0, i));
}
