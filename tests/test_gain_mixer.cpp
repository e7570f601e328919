/*
 * Tests two audio helpers. RampedGain multiplies samples by a gain that moves linearly from its
 * previous value to its target over one processed block and then holds there. DryWetBlend holds
 * the wet signal in its own buffer, which is why the tests fill the mixer object itself as the wet
 * buffer. Its processBlock blends that signal into the dry buffer it is given, using its juce
 * mixer member, and stays inside both buffers' bounds.
 */
#include <gtest/gtest.h>

#include "dsp/RampedGain.h"
#include "dsp/DryWetBlend.h"

#include <cmath>
#include <limits>

namespace
{
// Returns a buffer with every sample of every channel set to the same value.
juce::AudioBuffer<double> filled (int channels, int samples, double value)
{
    juce::AudioBuffer<double> b (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            b.setSample (ch, i, value);
    return b;
}
} // namespace

// ---------------------------------------------------------------------------------------------
TEST (RampedGainTest, RampFromOneToZeroThenSilence)
{
    RampedGain gain;
    const int n = 64;
    auto buffer = filled (2, n, 1.0);
    // Sample i gets gain 1 - i/n, so the last of 64 samples is scaled by 1/64 and zero is reached
    // only in the next block. Both channels follow the same ramp.
    gain.target = 0.0;
    gain.process (buffer, n);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
            ASSERT_DOUBLE_EQ (buffer.getSample (ch, i), 1.0 - (double) i / n) << ch << " " << i;
    EXPECT_DOUBLE_EQ (buffer.getSample (1, n - 1), 1.0 / n);
    EXPECT_EQ (gain.previous, 0.0);

    buffer = filled (2, n, 1.0);
    // previous now equals the target, so the whole block is silenced.
    gain.process (buffer, n);
    EXPECT_EQ (buffer.getMagnitude (0, n), 0.0);
}

TEST (RampedGainTest, OnlyTheLastWriteBeforeABlockIsRampedTo)
{
    RampedGain gain;
    const int n = 100;
    gain.target = 0.5;
    // Only the value present when process runs counts, so the 0.5 write leaves no trace.
    gain.target = 0.25;
    auto buffer = filled (1, n, 2.0);
    gain.process (buffer, n);
    EXPECT_DOUBLE_EQ (buffer.getSample (0, 0), 2.0);
    // The last sample is 2 × (1 + 99 × (0.25 - 1) / 100) = 2 × 0.2575 = 0.515.
    EXPECT_DOUBLE_EQ (buffer.getSample (0, n - 1), 2.0 * (1.0 + (n - 1) * (0.25 - 1.0) / n));

    // The next block starts exactly where the ramp ended.
    buffer = filled (1, n, 2.0);
    // The gain is held at 0.25, so 2.0 becomes exactly 0.5 everywhere.
    gain.process (buffer, n);
    for (int i = 0; i < n; ++i)
        ASSERT_EQ (buffer.getSample (0, i), 0.5);
}

TEST (RampedGainTest, SteadyGainsAreSinglePrecisionAndScaled)
{
    RampedGain gain;
    // The values include a negative one and a very small one, to show that unity gain alters no
    // bits.
    const double values[] { 0.3, -1.7, 1e-30 };

    // Unity leaves every bit alone.
    juce::AudioBuffer<double> buffer (1, 3);
    for (int i = 0; i < 3; ++i)
        buffer.setSample (0, i, values[i]);
    gain.process (buffer, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (buffer.getSample (0, i), values[i]);

    // Target 0.1 with scale 2: both ends are single(0.1) * 2 once the ramp is over.
    gain.scale = 2.0f;
    gain.target = 0.1;
    buffer = filled (1, 16, 1.0);
    gain.process (buffer, 16);
    EXPECT_DOUBLE_EQ (buffer.getSample (0, 0), 2.0); // starts from the previous 1.0 × scale
    buffer = filled (1, 16, 1.0);
    gain.process (buffer, 16);
    // The held gain is the float product 0.1f × 2.0f widened to double. It differs from the double
    // 0.2, which shows that steady gains are kept in single precision.
    const double expected = (double) (0.1f * 2.0f);
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ (buffer.getSample (0, i), expected);
    EXPECT_NE (expected, 0.2);
}

TEST (RampedGainTest, TouchesOnlyTheGivenSamplesAndIgnoresNonFiniteTargets)
{
    RampedGain gain;
    gain.target = 0.5;
    auto buffer = filled (2, 32, 1.0);
    // Only 8 samples are processed, so the ramp spans those 8. Sample 8 and all of channel 1 past
    // that point keep 1.0.
    gain.process (buffer, 8);
    EXPECT_DOUBLE_EQ (buffer.getSample (0, 7), 1.0 + 7 * (0.5 - 1.0) / 8);
    EXPECT_EQ (buffer.getSample (0, 8), 1.0);
    EXPECT_EQ (buffer.getSample (1, 31), 1.0);

    // The sample count is clamped to the buffer's 32. The gain, already at 0.5, scales the rest.
    gain.process (buffer, 1000); // more than the buffer holds: clamped, no overrun
    EXPECT_EQ (buffer.getSample (1, 31), 0.5);

    // NaN and infinite targets are ignored, so the gain stays at the 0.5 reached before.
    for (double bad : { std::nan (""), std::numeric_limits<double>::infinity() })
    {
        gain.target = bad;
        buffer = filled (2, 32, 1.0);
        gain.process (buffer, 32);
        for (int i = 0; i < 32; ++i)
            ASSERT_EQ (buffer.getSample (0, i), 0.5);
    }
}

// ---------------------------------------------------------------------------------------------
class DryWetBlendTest : public testing::Test
{
protected:
    // Fills only the first n samples: the wet signal is a sine with a phase offset per channel,
    // and the dry signal is a falling line offset per channel.
    static void fillSignals (juce::AudioBuffer<double>& wet, juce::AudioBuffer<double>& dry, int n)
    {
        for (int ch = 0; ch < wet.getNumChannels(); ++ch)
            for (int i = 0; i < n; ++i)
                wet.setSample (ch, i, std::sin (0.01 * i + ch));
        for (int ch = 0; ch < dry.getNumChannels(); ++ch)
            for (int i = 0; i < n; ++i)
                dry.setSample (ch, i, 0.5 - 0.001 * i - ch);
    }
};

TEST_F (DryWetBlendTest, FullyWetReturnsTheWetSignalForAnyBlockLength)
{
    DryWetBlend mixer;
    // Before prepareToPlay the held buffer is 2 × 4096. Preparing resizes it to the 512-sample
    // block.
    EXPECT_EQ (mixer.getNumChannels(), 2);
    EXPECT_EQ (mixer.getNumSamples(), 4096);
    mixer.prepareToPlay ({ 44100.0, 512, 2 });
    EXPECT_EQ (mixer.getNumSamples(), 512);

    // Blocks shorter than the prepared size come between full ones. This checks that a short block
    // does not disturb the next.
    for (int n : { 512, 100, 1, 512 })
    {
        juce::AudioBuffer<double> dry (2, n), expected (2, n);
        // The mixer is passed as the wet buffer, and expected gets the same wet values.
        fillSignals (mixer, dry, n);
        fillSignals (expected, dry, n);
        mixer.processBlock (dry);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (dry.getSample (ch, i), expected.getSample (ch, i)) << n << " " << ch << " " << i;
    }
}

TEST_F (DryWetBlendTest, EqualPowerRuleAtHalfMix)
{
    DryWetBlend mixer;
    mixer.mixer.setMixingRule (juce::dsp::DryWetMixingRule::sin3dB);
    mixer.mixer.setWetMixProportion (0.5);
    mixer.prepareToPlay ({ 48000.0, 256, 2 });

    juce::AudioBuffer<double> dry (2, 256), wet (2, 256), dryCopy;
    fillSignals (mixer, dry, 256);
    fillSignals (wet, dry, 256);
    dryCopy.makeCopyOf (dry);
    mixer.processBlock (dry);
    // The sin3dB rule at a 0.5 mix gives both sides sin(π/4) ≈ 0.7071, so the output is g × (wet +
    // dry).
    const double g = std::sin (M_PI / 4.0);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            ASSERT_NEAR (dry.getSample (ch, i), g * (wet.getSample (ch, i) + dryCopy.getSample (ch, i)), 1e-12);
}

TEST_F (DryWetBlendTest, MismatchedLayoutsStayInBounds)
{
    DryWetBlend mixer;
    mixer.prepareToPlay ({ 44100.0, 64, 2 });

    // Mono dry into a stereo mixer: channel 0 mixed, the buffer keeps its layout.
    juce::AudioBuffer<double> mono (1, 64);
    fillSignals (mixer, mono, 64);
    // Read before processing, because the result must equal the held wet value.
    const double wet0 = mixer.getSample (0, 10);
    mixer.processBlock (mono);
    EXPECT_EQ (mono.getNumChannels(), 1);
    EXPECT_EQ (mono.getSample (0, 10), wet0);

    // A dry block longer than the held wet signal: the tail past it stays dry.
    juce::AudioBuffer<double> longDry (2, 100);
    // Only 64 samples match the held wet length. Samples 64–99 are set to 7.0 and must come back
    // unblended.
    fillSignals (mixer, longDry, 64);
    for (int i = 64; i < 100; ++i)
        longDry.setSample (0, i, 7.0);
    mixer.processBlock (longDry);
    EXPECT_EQ (longDry.getSample (0, 63), mixer.getSample (0, 63));
    EXPECT_EQ (longDry.getSample (0, 99), 7.0);

    // The held buffer itself: nothing to blend.
    mixer.setSample (0, 0, 3.0);
    // Passing the mixer as its own dry buffer leaves its contents unchanged.
    mixer.processBlock (mixer);
    EXPECT_EQ (mixer.getSample (0, 0), 3.0);
}
