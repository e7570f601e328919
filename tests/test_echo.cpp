/*
 * Tests one bucket-brigade delay channel and a stereo tape echo built from two of them.
 * magnitudeDb evaluates a filter's response straight from its coefficients. EchoRig sets a
 * TapeEcho's knobs, prepares it, then drives it the way a host does: advanceMix for each block,
 * then process on that same block. noise gives seeded noise, so each test's input is the same on
 * every run. The checks cover fixed filter voicing, delay length and glides, feedback scaling,
 * prepare sizing and clearing, bit-equality of block runs against single ticks, stability at full
 * feedback, pre-delay offsets, filter glides, the mix ramp and blend, mono handling and
 * independence from block size.
 */
#include "dsp/primitives/Random.h"
#include "dsp/tapefx/BucketBrigadeLine.h"
#include "dsp/tapefx/TapeEcho.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace
{
constexpr double kPi = juce::MathConstants<double>::pi;

// Evaluates H(z) = Σ b[i]·z^-i / Σ a[i]·z^-i on the unit circle at z = e^(j·2π·hz/rate). p holds
// z^-i and is multiplied by z^-1 after each term. Example: b = {1}, a = {1} gives 0 dB at every
// frequency.
double magnitudeDb (const std::vector<double>& b, const std::vector<double>& a, double hz, double rate)
{
    const std::complex<double> zInv = std::polar (1.0, -2.0 * kPi * hz / rate);
    std::complex<double> num = 0.0, den = 0.0, p = 1.0;
    // Runs to the longer list; the shorter one simply adds no more terms.
    for (std::size_t i = 0; i < std::max (b.size(), a.size()); ++i, p *= zInv)
    {
        if (i < b.size())
            num += b[i] * p;
        if (i < a.size())
            den += a[i] * p;
    }
    return 20.0 * std::log10 (std::abs (num / den));
}

// Example: a gain of 2 gives about 6.02 dB, and a gain of 0 gives minus infinity.
double toDb (double gain) { return 20.0 * std::log10 (gain); }

// Index of the first non-zero sample at or after `from`, or -1.
int firstNonZero (const double* samples, int from, int numSamples)
{
    // Compares against exactly 0.0, so the tests that expect silence need bit-exact zeros; any
    // tiny leak counts as sound.
    for (int i = from; i < numSamples; ++i)
        if (samples[i] != 0.0)
            return i;
    return -1;
}

// An echo set up the way the processor runs it, with the knobs given here.
struct EchoRig
{
    // The sample rate goes to the shared context first, and delay and feedback are set before
    // prepare runs.
    EchoRig (double rate, int maxBlock, int channels, double delaySeconds, double feedback)
    {
        context.setSampleRate (rate);
        echo.setDelayTime (delaySeconds);
        echo.setFeedback (feedback);
        prepare (rate, maxBlock, channels);
    }

    void prepare (double rate, int maxBlock, int channels)
    {
        // Prepare is followed by applyEchoStaging every time, including when the rig is prepared
        // again at a new rate.
        echo.prepare ({ rate, static_cast<juce::uint32> (maxBlock), static_cast<juce::uint32> (channels) });
        echo.applyEchoStaging();
    }

    // Host loop: the mix ramp moves by the whole block, then the echo runs on it.
    void render (juce::AudioBuffer<double>& signal, int blockSize)
    {
        // The last block may be shorter than blockSize. Example: 4096 samples in blocks of 512
        // give 8 full blocks.
        for (int start = 0; start < signal.getNumSamples(); start += blockSize)
        {
            const int n = std::min (blockSize, signal.getNumSamples() - start);
            // A JUCE buffer built from existing pointers refers to the signal's memory, so the
            // echo writes its output in place.
            juce::AudioBuffer<double> block (signal.getArrayOfWritePointers(), signal.getNumChannels(), start, n);
            echo.advanceMix (n);
            echo.process (block);
        }
    }

    void renderSilence (int numSamples, int channels, int blockSize = 512)
    {
        juce::AudioBuffer<double> silence (channels, numSamples);
        // A new AudioBuffer's contents are undefined in JUCE, so it must be cleared to be real
        // silence.
        silence.clear();
        render (silence, blockSize);
    }

    // Declared before echo so that it is constructed first; members are initialised in declaration
    // order, and echo is built from it.
    stk::Stk context;
    TapeEcho echo { context };
};

juce::AudioBuffer<double> noise (int channels, int numSamples, double amplitude, std::uint64_t seed)
{
    // Fills channel 0 completely before channel 1, so each channel gets different noise from the
    // single stream. Values are amplitude·(2·nextDouble − 1).
    k340::Random random (seed);
    juce::AudioBuffer<double> buffer (channels, numSamples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, amplitude * (2.0 * random.nextDouble() - 1.0));
    return buffer;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// One bucket-brigade channel

TEST (BucketBrigadeLineTest, FixedFiltersKeepTheirVoicingAt44k)
{
    // The unit is never prepared here, so the test checks the coefficients it holds as built,
    // evaluated at 44.1 kHz.
    stk::Stk context;
    stk::BucketBrigadeLine unit (context);
    const auto& in = unit.getInputFilter();
    const auto& out1 = unit.getOutputFilter1();
    const auto& out2 = unit.getOutputFilter2();

    // Checking the orders first (8 input numerator terms, 6 denominator terms for the first output
    // section, 3 numerator terms for the second) makes the response checks below meaningful.
    ASSERT_EQ (in.getNumerator().size(), 8u);
    ASSERT_EQ (out1.getDenominator().size(), 6u);
    ASSERT_EQ (out2.getNumerator().size(), 3u);

    const auto inputDb = [&] (double hz) { return magnitudeDb (in.getNumerator(), in.getDenominator(), hz, 44100.0); };
    // The two output sections run in series, so their magnitudes multiply and their dB values add.
    const auto outputDb = [&] (double hz) {
        return magnitudeDb (out1.getNumerator(), out1.getDenominator(), hz, 44100.0)
             + magnitudeDb (out2.getNumerator(), out2.getDenominator(), hz, 44100.0);
    };

    // Anti-alias filter: flat up to about 1 kHz, -10 dB at 2 kHz.
    EXPECT_NEAR (inputDb (1000.0) - inputDb (100.0), 0.0, 1.5);
    EXPECT_NEAR (inputDb (2000.0) - inputDb (100.0), -10.0, 1.5);
    // Reconstruction pair: about +12 dB around 2-2.5 kHz, steep fall above 3 kHz, -11 dB at 4 kHz.
    EXPECT_NEAR (std::max (outputDb (2000.0), outputDb (2500.0)) - outputDb (100.0), 12.0, 1.5);
    EXPECT_NEAR (outputDb (4000.0) - outputDb (100.0), -11.0, 1.5);
    // At 6 kHz the response is still falling: it must sit at least 10 dB below the 4 kHz value.
    EXPECT_LT (outputDb (6000.0), outputDb (4000.0) - 10.0);

    // 8.2 ms envelope follower: g = T / (0.0082 + T) with T the float of 1/44100.
    const double t = static_cast<double> (static_cast<float> (1.0 / 44100.0));
    // Worked number: T ≈ 2.2676e-5, so g ≈ 2.2676e-5 / 0.0082227 ≈ 0.0027577.
    const double g = t / (0.0082 + t);
    EXPECT_NEAR (g, 0.0027577, 1e-6);
    const auto& env = unit.getEnvelopeFilter();
    ASSERT_EQ (env.getNumerator().size(), 2u);
    // A one-pole smoother y = g·x + (1 − g)·y[n−1] is stored as numerator {g, 0} and denominator
    // {1, g − 1}. EXPECT_DOUBLE_EQ allows a few ULPs, so g must come from the float value of T.
    EXPECT_DOUBLE_EQ (env.getNumerator()[0], g);
    EXPECT_DOUBLE_EQ (env.getNumerator()[1], 0.0);
    EXPECT_DOUBLE_EQ (env.getDenominator()[1], g - 1.0);
}

TEST (BucketBrigadeLineTest, LineDelayAndFirstRepeatFollowTheDelayTime)
{
    struct Case
    {
        double rate;
        double seconds; // negative: never set
        double expectedDelay;
    };
    // Expected delays in samples are seconds × rate. Example: 0.125 × 44100 = 5512.5, and the
    // first non-zero output is expected at its floor, 5512. The 1 ms case is computed the same way
    // as the unit: 0.001f × 44100 is rounded to float.
    const Case cases[] = {
        { 44100.0, 0.25, 11025.0 },
        { 44100.0, 0.125, 5512.5 },
        { 44100.0, 0.0625, 2756.25 },
        { 48000.0, 0.25, 12000.0 },
        // An out-of-table speed gives 0 s, held at the 1 ms minimum.
        { 44100.0, 0.0, static_cast<double> (static_cast<float> (static_cast<double> (0.001f) * 44100.0)) },
        // A unit that was never given a delay time sits at the longest repeat, 0.25 s, and
        // longer times are held there.
        { 44100.0, -1.0, 11025.0 },
        { 22050.0, 40.0, 5512.0 }, // floor (0.25 x 22050)
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << c.seconds << " s");
        stk::Stk context;
        stk::BucketBrigadeLine unit (context);
        // With a negative time the field is left alone, so the unit keeps the delay time it was
        // built with.
        if (c.seconds >= 0.0)
            unit.delayTime = c.seconds;
        // Fully wet, so the impulse sent at tick 0 must not show in the output; the first non-zero
        // sample is the repeat itself.
        unit.mix = 1.0;
        unit.prepare ({ c.rate, 512, 1 });

        const int firstRepeat = static_cast<int> (std::floor (c.expectedDelay));
        if (firstRepeat > 20000)
        {
            unit.tick (0.0);
            EXPECT_DOUBLE_EQ (unit.getLineDelay(), c.expectedDelay);
            continue;
        }

        // 200 extra ticks so the repeat falls inside the buffer.
        std::vector<double> out (static_cast<std::size_t> (firstRepeat + 200));
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = unit.tick (i == 0 ? 0.5 : 0.0);

        EXPECT_DOUBLE_EQ (unit.getLineDelay(), c.expectedDelay);
        // A fractional delay such as 5512.5 is expected to first sound at the floored index.
        EXPECT_EQ (firstNonZero (out.data(), 0, static_cast<int> (out.size())), firstRepeat);
    }
}

TEST (BucketBrigadeLineTest, FeedbackEntersTheLoopTimesTwoPointFiveAndGlides)
{
    stk::Stk context;
    stk::BucketBrigadeLine unit (context);
    unit.delayTime = 0.0625;
    unit.feedback = 0.175; // "DLY FB" at 100
    unit.prepare ({ 44100.0, 512, 1 });

    // 8000 samples of noise at ±0.8 with seed 7.
    auto input = noise (1, 8000, 0.8, 7);
    int checked = 0;
    for (int i = 0; i < input.getNumSamples(); ++i)
    {
        unit.tick (input.getSample (0, i));
        // Samples with no repeat are skipped to avoid dividing by zero. The first 2756 ticks
        // (0.0625 × 44100) come before the first repeat, which leaves about 5244 checked, above
        // the 4000 required.
        if (unit.getRepeat() != 0.0)
        {
            // 0.175 × 2.5 = 0.4375. Feedback was set before prepare, so the ratio is at its target
            // from the first repeat and no glide shows.
            EXPECT_NEAR (unit.getFeedbackSignal() / unit.getRepeat(), 0.175 * 2.5, 1e-12);
            ++checked;
        }
    }
    EXPECT_GT (checked, 4000);

    // From 0 to 0.175 with a glide amount of 1e-4 per sample at 44.1 kHz.
    unit.feedback = 0.0;
    // Preparing with feedback at 0 starts the glided value at 0; the new target is then set after
    // prepare, so the glide runs from there.
    unit.prepare ({ 44100.0, 512, 1 });
    unit.feedback = 0.175;
    // The per-sample coefficient is built in float (1e-4f × 44100f) and divided by the rate, so
    // the exact value matches the unit's own rounding.
    const double c = static_cast<double> (1.0e-4f * 44100.0f) / 44100.0;
    for (int n = 1; n <= 12000; ++n)
    {
        unit.tick (input.getSample (0, n % 8000));
        if (n % 3000 == 0)
        {
            ASSERT_NE (unit.getRepeat(), 0.0);
            // Exponential approach. Example: n = 3000 gives (1 − 1e-4)^3000 ≈ 0.741, so the
            // expected value is about 0.175 × 0.259 ≈ 0.0453.
            const double expected = 0.175 * (1.0 - std::pow (1.0 - c, n));
            EXPECT_NEAR (unit.getFeedbackSignal() / unit.getRepeat() / 2.5, expected, 1e-9) << n;
        }
    }
}

TEST (BucketBrigadeLineTest, DelayTimeChangeGlidesLikeATapeSpeedChange)
{
    stk::Stk context;
    stk::BucketBrigadeLine unit (context);
    unit.delayTime = 0.25;
    unit.prepare ({ 44100.0, 512, 1 });
    unit.tick (0.0);
    // The delay was set before prepare, so a single tick already shows the full 0.25 × 44100 =
    // 11025 with no glide.
    ASSERT_DOUBLE_EQ (unit.getLineDelay(), 11025.0);

    unit.delayTime = 0.125;
    double previous = unit.getLineDelay();
    // Tracks the largest change between consecutive ticks, to show the delay moves smoothly and
    // never jumps.
    double largestStep = 0.0;
    for (int n = 1; n <= 10000; ++n)
    {
        unit.tick (0.0);
        largestStep = std::max (largestStep, std::abs (unit.getLineDelay() - previous));
        previous = unit.getLineDelay();
    }
    // A 10 000-sample glide followed by a 2 Hz low-pass (3509-sample time constant): after 10 000
    // samples the two in series have covered 1 - (t1 e^-1 - t2 e^-(t/t2)) / (t1 - t2) = 53.5 %.
    const double t1 = 10000.0, t2 = 44100.0 / (4.0 * kPi);
    const double covered = 1.0 - (t1 * std::exp (-1.0) - t2 * std::exp (-10000.0 / t2)) / (t1 - t2);
    // The fraction of the full 5512.5-sample change (11025 down to 5512.5) covered after 10 000
    // ticks.
    EXPECT_NEAR ((11025.0 - unit.getLineDelay()) / 5512.5, covered, 0.01);
    EXPECT_LT (largestStep, 1.0);

    for (int n = 0; n < 10 * 44100; ++n)
        unit.tick (0.0);
    // After ten more seconds the glide has settled on the new delay.
    EXPECT_NEAR (unit.getLineDelay(), 5512.5, 1e-6);
}

TEST (BucketBrigadeLineTest, PrepareSizesTheLineForTheRateAndStartsSilent)
{
    stk::Stk context;
    stk::BucketBrigadeLine unit (context);
    // Delay and feedback are set before sizing, yet the expected lengths depend only on the rate.
    unit.delayTime = 0.0625;
    unit.feedback = 0.175;

    // The longest repeat (0.25 s) plus the interpolation guard, exactly, whichever rate came before.
    const std::pair<double, std::size_t> sizes[] = { { 48000.0, 12002u }, { 192000.0, 48002u }, { 48000.0, 12002u } };
    // Going back to 48 kHz after 192 kHz must shrink the line again rather than keep the larger
    // size. Example: 0.25 × 48000 + 2 = 12002.
    for (const auto& [rate, length] : sizes)
    {
        unit.prepare ({ rate, 512, 1 });
        EXPECT_EQ (unit.getLineLength(), length) << rate;
    }

    // 20000 samples of full-scale noise leave the line, filters and feedback loaded.
    auto input = noise (1, 20000, 1.0, 3);
    for (int i = 0; i < input.getNumSamples(); ++i)
        unit.tick (input.getSample (0, i));

    // Same rate again: nothing of the old repeats may come back.
    unit.prepare ({ 48000.0, 512, 1 });
    // A full second (far past the 3000-sample repeat at 0.0625 s) must be bit-exact zero, so
    // prepare at an unchanged rate must still clear every state that could carry sound.
    for (int i = 0; i < 48000; ++i)
        ASSERT_EQ (unit.tick (0.0), 0.0) << i;
}

// Runs over blocks, alone or two side by side, give the bits of one tick at a time, while the
// settings move between blocks; also for two units that are out of step (one ran alone first).
TEST (BucketBrigadeLineTest, BlockRunsMatchSampleTicks)
{
    // Each pair is a rate and a number of samples the tested left unit runs alone before the block
    // runs.
    for (auto [rate, leadAlone] : { std::pair { 48000.0, 0 }, std::pair { 48000.0, 37 }, std::pair { 22050.0, 5 } })
    {
        SCOPED_TRACE (testing::Message() << rate << " Hz, " << leadAlone);
        stk::Stk context;
        // units 0 and 1 are ticked one sample at a time as the reference; units 2 and 3 are run
        // with block calls on l and r in place.
        std::vector<std::unique_ptr<stk::BucketBrigadeLine>> units;
        for (int k = 0; k < 4; ++k)
        {
            units.push_back (std::make_unique<stk::BucketBrigadeLine> (context));
            units.back()->delayTime = 0.03;
            units.back()->feedback = 0.3;
            units.back()->prepare ({ rate, 512, 2 });
        }
        auto& refLeft = *units[0];
        auto& refRight = *units[1];
        auto& left = *units[2];
        auto& right = *units[3];

        const auto input = noise (2, 6000, 1.5, 5);
        std::vector<double> l (input.getReadPointer (0), input.getReadPointer (0) + 6000);
        std::vector<double> r (input.getReadPointer (1), input.getReadPointer (1) + 6000);
        std::vector<double> expectedL (l), expectedR (r);

        int at = 0;
        // refLeft ticks the same lead so both left units share their history, while the right
        // units get no lead; this leaves the pair sent through processSideBySide out of step with
        // each other.
        for (int i = 0; i < leadAlone; ++i)
            expectedL[(size_t) i] = refLeft.tick (l[(size_t) i]);
        left.process (l.data(), leadAlone);
        at = leadAlone;

        // Uneven block sizes, repeated in a cycle of eight.
        const int blocks[] = { 1, 7, 33, 100, 512, 64, 1000, 3 };
        for (int b = 0; at < 6000; ++b)
        {
            const int n = std::min (blocks[b % 8], 6000 - at);
            // The settings change on all four units before each block, so the reference ticks and
            // the block runs see the same targets from the same sample on.
            const double delay = b % 3 == 0 ? 0.002 : (b % 3 == 1 ? 0.2 : 0.05);
            const double feedback = b % 2 == 0 ? 0.9 : 0.1;
            for (auto& unit : units)
            {
                unit->delayTime = delay;
                unit->feedback = feedback;
            }
            for (int i = at; i < at + n; ++i)
            {
                expectedL[(size_t) i] = refLeft.tick (l[(size_t) i]);
                expectedR[(size_t) i] = refRight.tick (r[(size_t) i]);
            }
            // Every fourth block runs each side alone and the rest go side by side, so both paths,
            // and the switches between them, must agree with the ticks.
            if (b % 4 == 3)
            {
                left.process (l.data() + at, n);
                right.process (r.data() + at, n);
            }
            else
            {
                stk::BucketBrigadeLine::processSideBySide (left, right, l.data() + at, r.data() + at, n);
            }
            at += n;
        }
        // memcmp demands bit-identical doubles, which is stricter than comparing values (0.0 and
        // −0.0 differ here).
        ASSERT_EQ (std::memcmp (l.data(), expectedL.data(), l.size() * sizeof (double)), 0);
        ASSERT_EQ (std::memcmp (r.data(), expectedR.data(), r.size() * sizeof (double)), 0);
        // The internal state must match too, so that later calls would also agree.
        EXPECT_EQ (left.getLineDelay(), refLeft.getLineDelay());
        EXPECT_EQ (right.getRepeat(), refRight.getRepeat());
        EXPECT_EQ (right.getFeedbackSignal(), refRight.getFeedbackSignal());
    }
}

TEST (BucketBrigadeLineTest, FullScaleNoiseAtMaximumFeedbackStaysFiniteAndDies)
{
    for (double rate : { 22050.0, 192000.0 })
        for (double seconds : { 0.0625, 0.0 })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, " << seconds << " s");
            stk::Stk context;
            stk::BucketBrigadeLine unit (context);
            unit.delayTime = seconds;
            unit.feedback = 0.175;
            unit.mix = 1.0;
            unit.prepare ({ rate, 512, 1 });

            k340::Random random (11);
            // 2 s of full-scale noise, then 4 s of silence.
            const int loud = static_cast<int> (2 * rate), quiet = static_cast<int> (4 * rate);
            double peak = 0.0, tail = 0.0;
            for (int i = 0; i < loud + quiet; ++i)
            {
                const double y = unit.tick (i < loud ? 2.0 * random.nextDouble() - 1.0 : 0.0);
                ASSERT_TRUE (std::isfinite (y)) << i;
                peak = std::max (peak, std::abs (y));
                // tail covers only the last half second of the silence.
                if (i >= loud + quiet - static_cast<int> (rate / 2))
                    tail = std::max (tail, std::abs (y));
            }
            // The output must be present and bounded, and by the end of the silence it must have
            // decayed below a millionth of its peak.
            EXPECT_GT (peak, 0.05);
            EXPECT_LT (peak, 4.0);
            EXPECT_LT (tail, 1e-6 * peak);
        }
}

// ---------------------------------------------------------------------------------------------
// The stereo echo

TEST (TapeEchoTest, FirstRepeatArrivesAfterOffsetPlusPeriod)
{
    struct Case
    {
        double rate;
        double seconds;
        float leftOffset, rightOffset;
        bool offsetsBeforePrepare;
        int leftOnset, rightOnset;
    };
    // Onset = pre-delay + floor of the delay. Example: 0.1 s × 44100 = 4410 plus floor(5512.5) =
    // 5512. In the third case the right offset of 2 s is held at 1 s, giving 44100.
    const Case cases[] = {
        // "DLY Offset" off gives one sample of pre-delay.
        { 44100.0, 0.25, 0.0f, 0.0f, false, 1 + 11025, 1 + 11025 },
        // "DLY Offset" 10 gives 0.1 s.
        { 44100.0, 0.125, 0.1f, 0.0f, false, 4410 + 5512, 1 + 5512 },
        // Offsets are limited to 1 s.
        { 44100.0, 0.0625, 0.1f, 2.0f, false, 4410 + 2756, 44100 + 2756 },
        // An offset given before prepare follows the new rate.
        { 48000.0, 0.25, 0.1f, 0.05f, true, 4800 + 12000, 2400 + 12000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << c.seconds << " s, offsets " << c.leftOffset << "/"
                                         << c.rightOffset);
        stk::Stk context;
        context.setSampleRate (c.rate);
        TapeEcho echo (context);
        echo.setDelayTime (c.seconds);
        echo.setFeedback (0.0);
        // The offsets are given while a 44.1 kHz prepare is still to come, yet the expected onsets
        // are in 48 kHz samples (0.1 s → 4800), so the offsets must be kept in seconds.
        if (c.offsetsBeforePrepare)
        {
            echo.setDelayOffset (c.leftOffset, c.rightOffset);
            echo.setDelayOffset (c.leftOffset, c.rightOffset);
            echo.prepare ({ 44100.0, 512, 2 });
        }
        echo.prepare ({ c.rate, 512, 2 });
        echo.applyEchoStaging();
        if (! c.offsetsBeforePrepare)
            echo.setDelayOffset (c.leftOffset, c.rightOffset);

        // Let the pre-delay glide settle on silence, then send one click into both sides.
        const int settle = static_cast<int> (1.5 * c.rate);
        // Room for the later of the two onsets plus 1000 samples.
        const int length = std::max (c.leftOnset, c.rightOnset) + 1000;
        juce::AudioBuffer<double> signal (2, settle + length);
        signal.clear();
        // The dry click itself must not show in the output: prepare leaves the mix fully wet, so
        // the first non-zero sample is the repeat.
        signal.setSample (0, settle, 0.5);
        signal.setSample (1, settle, 0.5);

        for (int start = 0; start < signal.getNumSamples(); start += 512)
        {
            const int n = std::min (512, signal.getNumSamples() - start);
            juce::AudioBuffer<double> block (signal.getArrayOfWritePointers(), 2, start, n);
            echo.advanceMix (n);
            echo.process (block);
        }

        // Feedback is 0, so only the first repeat is produced.
        EXPECT_EQ (firstNonZero (signal.getReadPointer (0), 0, signal.getNumSamples()), settle + c.leftOnset);
        EXPECT_EQ (firstNonZero (signal.getReadPointer (1), 0, signal.getNumSamples()), settle + c.rightOnset);
    }
}

TEST (TapeEchoTest, EchoFiltersGlideFrom100HzAndClampAtFortyFivePercentOfTheRate)
{
    struct Case
    {
        double rate;
        double lowPass, highPass;
        double firstLowPass, firstHighPass; // after the first block
        double settledLowPass, settledHighPass;
    };
    // Per block the design frequency moves a fraction 4410/rate of the remaining distance, which
    // is 0.1 at 44.1 kHz. Example: 100 + 20900 × 0.1 = 2190 Hz. The low-pass is held at 45 % of
    // the rate, 0.45 × 44100 = 19845. A high-pass of 0.5 Hz settles at 1 Hz.
    const Case cases[] = {
        // "DLY LP" 21000 Hz is designed at 19845 Hz at 44.1 kHz; one tenth of the way per block.
        { 44100.0, 21000.0, 1.0, 100.0 + 20900.0 * 0.1, 100.0 - 99.0 * 0.1, 19845.0, 1.0 },
        { 44100.0, 500.0, 2000.0, 100.0 + 400.0 * 0.1, 100.0 + 1900.0 * 0.1, 500.0, 2000.0 },
        // At 96 kHz the per-block step is 4410 / 96000 and 21 kHz is below the clamp.
        { 96000.0, 21000.0, 0.5, 100.0 + 20900.0 * 4410.0 / 96000.0, 100.0 - 99.5 * 4410.0 / 96000.0, 21000.0, 1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, LP " << c.lowPass << ", HP " << c.highPass);
        EchoRig rig (c.rate, 256, 2, 0.25, 0.0);
        rig.echo.lowPassCutoff = c.lowPass;
        rig.echo.highPassCutoff = c.highPass;

        // A single 256-sample block, which is one glide step.
        rig.renderSilence (256, 2, 256);
        EXPECT_NEAR (rig.echo.getLowPassDesignFrequency(), c.firstLowPass, 1e-3);
        EXPECT_NEAR (rig.echo.getHighPassDesignFrequency(), c.firstHighPass, 1e-3);

        // After 800 blocks the remaining distance is about 0.9^800 of the start, which is far
        // below the 1e-6 tolerance.
        rig.renderSilence (256 * 800, 2, 256);
        EXPECT_NEAR (rig.echo.getLowPassDesignFrequency(), c.settledLowPass, 1e-6);
        EXPECT_NEAR (rig.echo.getHighPassDesignFrequency(), c.settledHighPass, 1e-6);

        // Second-order Butterworth: unity at the band's far end, -3.01 dB at the design frequency.
        const auto& lp = rig.echo.getLowPassCoefficients();
        const auto& hp = rig.echo.getHighPassCoefficients();
        // −3.0103 dB is 20·log10(1/√2), the Butterworth level at the design frequency.
        EXPECT_NEAR (toDb (lp.getMagnitudeForFrequency (c.settledLowPass, c.rate)), -3.0103, 0.01);
        EXPECT_NEAR (toDb (lp.getMagnitudeForFrequency (0.0, c.rate)), 0.0, 1e-9);
        EXPECT_NEAR (toDb (hp.getMagnitudeForFrequency (c.settledHighPass, c.rate)), -3.0103, 0.01);
        EXPECT_NEAR (toDb (hp.getMagnitudeForFrequency (c.rate / 2.0, c.rate)), 0.0, 1e-9);
    }
}

TEST (TapeEchoTest, MixRampMovesByWholeBlocksAndPrepareStandsFullyWet)
{
    stk::Stk context;
    TapeEcho echo (context);
    echo.setMix (0.3f); // dropped by the prepare below
    echo.prepare ({ 44100.0, 64, 2 });
    echo.advanceMix (64);
    // Prepare stands the mix at fully wet whatever was set before it.
    EXPECT_EQ (echo.getMix(), 1.0);

    // Ramp of floor(0.01 x 44100) = 441 samples, advanced 64 at a time.
    echo.setMix (0.0f);
    for (int block = 1; block <= 6; ++block)
    {
        echo.advanceMix (64);
        // Example: after 6 blocks the mix is 1 − 384/441 ≈ 0.129. A 7th block would take it past
        // the end (448 > 441), so it lands exactly on 0.
        EXPECT_NEAR (echo.getMix(), 1.0 - 64.0 * block / 441.0, 1e-12) << block;
    }
    echo.advanceMix (64);
    EXPECT_EQ (echo.getMix(), 0.0);

    // The same target again starts nothing; a new one ramps from where the value stands.
    echo.setMix (0.0f);
    echo.advanceMix (64);
    EXPECT_EQ (echo.getMix(), 0.0);
    echo.setMix (0.5f);
    // A new target ramps from the current value over the same 441 samples, so it arrives exactly
    // at 0.5.
    echo.advanceMix (441);
    EXPECT_DOUBLE_EQ (echo.getMix(), 0.5);

    echo.prepare ({ 48000.0, 64, 2 });
    EXPECT_EQ (echo.getMix(), 1.0);
    echo.setMix (0.0f);
    echo.advanceMix (479); // floor(0.01 x 48000) = 480
    // After the prepare at 48 kHz the ramp is 480 samples long, and 479 of them leave 1/480 to go.
    EXPECT_NEAR (echo.getMix(), 1.0 / 480.0, 1e-12);
}

TEST (TapeEchoTest, BlendUsesTheSineLawAndZeroIsAnExactPassThrough)
{
    // All three points fit a dry gain of cos(mix·π/2).
    const std::pair<float, double> cases[] = { { 0.0f, 1.0 }, { 0.5f, std::sin (kPi / 4.0) }, { 1.0f, 0.0 } };
    for (const auto& [mix, dryGain] : cases)
    {
        SCOPED_TRACE (testing::Message() << "mix " << mix);
        EchoRig rig (44100.0, 512, 2, 0.25, 0.0);
        // Zero offsets leave the single sample of pre-delay.
        rig.echo.setDelayOffset (0.0f, 0.0f);
        rig.echo.setMix (mix);
        rig.renderSilence (8820, 2); // mix ramp and the mixer's own 50 ms smoothing

        // Until the first repeat (11025 samples later) only the dry part is heard.
        auto input = noise (2, 4096, 0.9, 5);
        auto output = input;
        rig.render (output, 512);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_NEAR (output.getSample (ch, i), dryGain * input.getSample (ch, i), 1e-12) << ch << ", " << i;
    }
}

TEST (TapeEchoTest, MonoRunsOnlyTheLeftSide)
{
    // The click is at 1 s, and the length covers 1 + 11025 samples after it plus a 2000-sample
    // margin.
    const int settle = 44100, length = 44100 + 11025 + 2000;
    auto click = [&] (int channels) {
        juce::AudioBuffer<double> signal (channels, length);
        signal.clear();
        signal.setSample (0, settle, 0.5);
        return signal;
    };

    // A stereo echo handed a mono buffer, then stereo silence: the right side never woke up.
    EchoRig stereo (44100.0, 512, 2, 0.25, 0.175);
    stereo.echo.setDelayOffset (0.0f, 0.0f);
    auto mono = click (1);
    // A stereo echo is handed a one-channel buffer.
    stereo.render (mono, 512);
    juce::AudioBuffer<double> after (2, 44100);
    after.clear();
    stereo.render (after, 512);
    EXPECT_EQ (firstNonZero (mono.getReadPointer (0), 0, length), settle + 1 + 11025);
    // With feedback at 0.175, a later repeat is still coming in the left channel.
    EXPECT_GE (firstNonZero (after.getReadPointer (0), 0, 44100), 0); // the next repeat
    // The right side had no input, so it stays exactly silent.
    EXPECT_EQ (firstNonZero (after.getReadPointer (1), 0, 44100), -1);

    // An echo prepared for one channel gives the same left side.
    EchoRig single (44100.0, 512, 1, 0.25, 0.175);
    single.echo.setDelayOffset (0.0f, 0.0f);
    auto alone = click (1);
    single.render (alone, 512);
    // An echo prepared for one channel must match the left side bit for bit.
    for (int i = 0; i < length; ++i)
        ASSERT_EQ (alone.getSample (0, i), mono.getSample (0, i)) << i;
}

TEST (TapeEchoTest, OutputDoesNotDependOnHowTheHostSplitsBlocks)
{
    const int maxBlock = 512;
    // Builds identical rigs and settles them on 4 s of silence, so both runs start from the same
    // state.
    auto make = [&] {
        auto rig = std::make_unique<EchoRig> (44100.0, maxBlock, 2, 0.0625, 0.175);
        rig->echo.setDelayOffset (0.003f, 0.0071f);
        rig->echo.lowPassCutoff = 6000.0;
        rig->echo.highPassCutoff = 120.0;
        rig->echo.setMix (0.6f);
        // Per-block glides (cutoffs, gains, blend) settle on identical blocks first.
        rig->renderSilence (44100 * 4, 2, maxBlock);
        return rig;
    };

    const auto input = noise (2, 44100, 1.0, 21);

    auto whole = make();
    auto expected = input;
    whole->render (expected, maxBlock);

    // Uneven blocks, including one longer than the prepared maximum.
    auto split = make();
    auto actual = input;
    // The pattern includes a 1500-sample block, longer than the 512 the echo was prepared for.
    const int pattern[] = { 1, 37, 512, 1500, 100, 3, 511, 64 };
    int start = 0;
    for (int k = 0; start < actual.getNumSamples(); ++k)
    {
        const int n = std::min (pattern[k % 8], actual.getNumSamples() - start);
        juce::AudioBuffer<double> block (actual.getArrayOfWritePointers(), 2, start, n);
        // Each block's own length goes to advanceMix, as the host does.
        split->echo.advanceMix (n);
        split->echo.process (block);
        start += n;
    }

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_NEAR (actual.getSample (ch, i), expected.getSample (ch, i), 1e-12) << ch << ", " << i;
}

TEST (TapeEchoTest, FullScaleNoiseAtMaximumFeedbackStaysFinite)
{
    for (double rate : { 22050.0, 44100.0, 192000.0 })
        for (double seconds : { 0.0625, 0.0 })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, " << seconds << " s");
            EchoRig rig (rate, 512, 2, seconds, 0.175);
            // Different offsets per side: 0 on the left and 0.1 s on the right.
            rig.echo.setDelayOffset (0.0f, 0.1f);
            // The widest filter settings, so the filters take the least energy out of the loop.
            rig.echo.lowPassCutoff = 21000.0;
            rig.echo.highPassCutoff = 1.0;
            rig.echo.setMix (1.0f);

            auto loud = noise (2, static_cast<int> (2 * rate), 1.0, 9);
            rig.render (loud, 512);
            juce::AudioBuffer<double> quiet (2, static_cast<int> (3 * rate));
            quiet.clear();
            rig.render (quiet, 512);

            double peak = 0.0, tail = 0.0;
            for (auto* buffer : { &loud, &quiet })
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < buffer->getNumSamples(); ++i)
                    {
                        const double y = buffer->getSample (ch, i);
                        ASSERT_TRUE (std::isfinite (y));
                        peak = std::max (peak, std::abs (y));
                        // tail covers the last half second of the 3 s of silence.
                        if (buffer == &quiet && i >= quiet.getNumSamples() - static_cast<int> (rate / 2))
                            tail = std::max (tail, std::abs (y));
                    }
            EXPECT_GT (peak, 0.05);
            EXPECT_LT (peak, 1.0); // the clipper caps the echo near -3 dB
            // The repeats must have died away by the end of the silence.
            EXPECT_LT (tail, 1e-4);
        }
}

TEST (TapeEchoTest, PrepareSizesForTheRateAndForgetsOldRepeats)
{
    EchoRig rig (192000.0, 512, 2, 0.0625, 0.175);
    // 0.25 × 192000 + 2 = 48002 samples.
    EXPECT_EQ (rig.echo.leftUnit.getLineLength(), 48002u);
    EXPECT_EQ (rig.echo.rightUnit.getLineLength(), 48002u);

    // Preparing again at 48 kHz must shrink both lines to 12002.
    rig.prepare (48000.0, 512, 2);
    EXPECT_EQ (rig.echo.leftUnit.getLineLength(), 12002u);
    EXPECT_EQ (rig.echo.rightUnit.getLineLength(), 12002u);
    // The pre-delay is at most 1 s, and its lines hold no more than that (from the largest rate).
    EXPECT_LE (rig.echo.leftOffsetLine.getBufferLength(), 192003u);
    // The offset line must hold at least the 1 s pre-delay at 48 kHz.
    EXPECT_GE (rig.echo.leftOffsetLine.getBufferLength(), 48002u);

    auto loud = noise (2, 48000, 1.0, 13);
    rig.render (loud, 512);
    // A second prepare at the same rate after loud input; the two seconds of silence that follow
    // must contain no repeats at all in either channel.
    rig.prepare (48000.0, 512, 2);
    juce::AudioBuffer<double> quiet (2, 96000);
    quiet.clear();
    rig.render (quiet, 512);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (firstNonZero (quiet.getReadPointer (ch), 0, quiet.getNumSamples()), -1) << ch;
}

