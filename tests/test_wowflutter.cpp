/*
 * Tests a tape wow and flutter unit and the modulated delay under it, on JUCE double buffers.
 * runSignal feeds a generated signal through any processor block by block and collects the output;
 * sineGainDb and crossingFrequency turn that output into a level or a frequency. The tests cover
 * delay line sizes, exact stepping of delay line runs, the fixed delay at zero depth, flange
 * notches, block-size invariance, bounded output, the mapping from percentages to rate and depth,
 * bypass, and how model amounts scale. prepareSettled must call prepare before reset, so that the
 * glides prepare leaves running are settled.
 */
#include <gtest/gtest.h>

#include "dsp/primitives/Random.h"
#include "dsp/tapefx/WowFlutterUnit.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <type_traits>
#include <vector>

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;

using Buffer = juce::AudioBuffer<double>;

// Runs `total` samples through `process` in blocks of `blockSize`; fill(channel, n) gives the input.
std::vector<std::vector<double>> runSignal (const std::function<void (Buffer&)>& process,
                                            const std::function<double (int, long)>& fill,
                                            int channels, long total, int blockSize)
{
    // Every sample of out is written exactly once, because the blocks tile 0 to total without
    // overlap.
    std::vector<std::vector<double>> out ((size_t) channels, std::vector<double> ((size_t) total));
    Buffer buffer (channels, blockSize);
    for (long start = 0; start < total; start += blockSize)
    {
        // Only the last block can be shorter. For example, total 2205 with blockSize 512 gives
        // four blocks of 512 and then one of 157.
        const auto n = (int) std::min<long> (blockSize, total - start);
        // With avoidReallocating set, shrinking for the short last block keeps the allocation. The
        // old content is not kept, and every sample is rewritten just below anyway.
        buffer.setSize (channels, n, false, false, true);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < n; ++i)
                buffer.setSample (ch, i, fill (ch, start + i));
        // fill is given the absolute index start + i, so the input runs on unbroken across block
        // boundaries.
        process (buffer);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < n; ++i)
                out[(size_t) ch][(size_t) (start + i)] = buffer.getSample (ch, i);
    }
    return out;
}

// Gain in dB of a sine at frequency f, measured over `measure` samples after `preroll` samples.
double sineGainDb (const std::function<void (Buffer&)>& process, double f, double fs, long preroll, long measure)
{
    // The sine is a pure function of the absolute index, so the measuring loop can regenerate the
    // exact input instead of storing it.
    auto sine = [f, fs] (int, long n) { return 0.5 * std::sin (2.0 * pi * f * (double) n / fs); };
    const auto out = runSignal (process, sine, 1, preroll + measure, 512);
    double in2 = 0.0, out2 = 0.0;
    // Summing only after preroll leaves out the start-up glides and the first delay's worth of
    // silence from the delay line.
    for (long n = preroll; n < preroll + measure; ++n)
    {
        in2 += sine (0, n) * sine (0, n);
        out2 += out[0][(size_t) n] * out[0][(size_t) n];
    }
    // This is the ratio of energies in dB. For example, an output at half the input amplitude
    // gives 0.25, which is -6.02 dB.
    return 10.0 * std::log10 (out2 / in2);
}

// Frequency of a signal from its first and last upward zero crossings.
double crossingFrequency (const std::vector<double>& x, double fs)
{
    std::vector<double> times;
    for (size_t n = 1; n < x.size(); ++n)
        if (x[n - 1] < 0.0 && x[n] >= 0.0)
            times.push_back ((double) (n - 1) + x[n - 1] / (x[n - 1] - x[n]));
    if (times.size() < 2)
        return 0.0;
    // N crossings span N-1 whole periods, so the frequency is (N-1) periods divided by the seconds
    // between the first and last crossing.
    return (double) (times.size() - 1) * fs / (times.back() - times.front());
}

// The module settles its ramps at reset; prepare leaves a short depth glide behind.
template <typename Module>
void prepareSettled (Module& fx, double fs, int channels, int maxBlock = 512)
{
    // The spec fields are sample rate, maximum block size and channel count.
    fx.prepare ({ fs, (juce::uint32) maxBlock, (juce::uint32) channels });
    fx.reset();
}
} // namespace

//==============================================================================
TEST (ModulatedDelayTest, DelayLinesHoldTwoHundredMillisecondsOfFloats)
{
    // This is checked at compile time: the delay audio is stored as float even when the unit
    // processes doubles.
    static_assert (std::is_same_v<decltype (ModulationDelayLine::buffer)::value_type, float>, "delay audio is single precision");

    struct Case { double fs; size_t length; };
    // Each length is 200 ms of samples plus one. For example, 44100 × 0.2 = 8820, plus 1 gives
    // 8821.
    for (auto c : { Case { 44100.0, 8821 }, Case { 48000.0, 9601 }, Case { 192000.0, 38401 } })
    {
        ModulatedDelay<double> fx;
        fx.prepare ({ c.fs, 512, 2 });
        for (auto& line : fx.delayLines)
        {
            EXPECT_EQ (line.buffer.size(), c.length) << c.fs;
            EXPECT_NEAR (line.getMaximumDelayMs(), 200.0, 1e-3) << c.fs;
        }
        EXPECT_DOUBLE_EQ (fx.baseDelay, 1.1);
    }
}

// Lines run over a block, alone or two side by side, give the bits of one setDelay and
// processSample per sample, including lines that are out of step with each other.
TEST (ModulatedDelayTest, LineRunsMatchSampleBySampleSteps)
{
    for (int leadAlone : { 0, 5 })
    {
        SCOPED_TRACE (leadAlone);
        ModulationDelayLine run[2], reference[2];
        for (auto* line : { &run[0], &run[1], &reference[0], &reference[1] })
        {
            line->prepare ({ 48000.0, 512, 2 }, 48000.0);
            line->glideCoefficient = 0.1f;
        }
        k340::Random random (9);
        std::vector<double> input[2];
        std::vector<float> delays;
        for (int i = 0; i < 3000; ++i)
        {
            // Held, sweeping and out-of-range delays.
            delays.push_back (i < 700 ? 1.1f : (i < 2000 ? (float) (1.0 + 3.0 * std::sin (i * 0.01)) : 250.0f));
            for (auto& in : input)
                in.push_back (2.0 * random.nextDouble() - 1.0);
        }
        // Both outputs start as copies of the input because the lines process in place.
        std::vector<double> output[2] { input[0], input[1] }, expected[2] { input[0], input[1] };
        for (int i = 0; i < leadAlone; ++i)
        {
            reference[0].setDelay (delays[(size_t) i]);
            // The reference pushes each sample through as float, matching the single-precision
            // storage, and then widens it back.
            expected[0][(size_t) i] = (double) reference[0].processSample ((float) input[0][(size_t) i]);
        }
        ModulationDelayLine* firstOnly[] { &run[0] };
        double* firstData[] { output[0].data() };
        // With no lead this is a run of zero samples and must leave the line untouched.
        ModulationDelayLine::processRun (firstOnly, firstData, 1, delays.data(), leadAlone);

        // The run lengths follow n = n·3 % 700 + 1, which gives 1, 4, 13, 40, 121, 364, 393 and so
        // on, clamped at the end. This mixes very short runs with long ones.
        for (int at = leadAlone, n = 1; at < 3000; at += n, n = n * 3 % 700 + 1)
        {
            n = std::min (n, 3000 - at);
            for (int c = 0; c < 2; ++c)
                for (int i = at; i < at + n; ++i)
                {
                    reference[c].setDelay (delays[(size_t) i]);
                    expected[c][(size_t) i] = (double) reference[c].processSample ((float) input[c][(size_t) i]);
                }
            ModulationDelayLine* both[] { &run[0], &run[1] };
            double* data[] { output[0].data() + at, output[1].data() + at };
            ModulationDelayLine::processRun (both, data, 2, delays.data() + at, n);
        }
        for (int c = 0; c < 2; ++c)
        {
            // The vector comparison is exact, so a single differing bit fails the test.
            ASSERT_EQ (output[c], expected[c]) << "channel " << c;
            // Equal currentDelay shows that the delay glide state also advanced identically, not
            // just the audio.
            EXPECT_EQ (run[c].currentDelay, reference[c].currentDelay);
        }
    }
}

TEST (ModulatedDelayTest, DepthZeroIsAFixedDelayOf1p1Milliseconds)
{
    struct Case { double fs; int channels; double delaySamples; };
    for (auto c : { Case { 44100.0, 2, 48.51 }, Case { 96000.0, 1, 105.6 } })
    {
        ModulatedDelay<double> fx;
        // depth and update are set before prepare, so the setting has to carry through prepare and
        // reset.
        fx.depth = 0.0;
        fx.update();
        prepareSettled (fx, c.fs, 2);

        juce::Random rng (7);
        std::vector<std::vector<double>> in ((size_t) c.channels, std::vector<double> ((size_t) c.fs * 2));
        for (auto& ch : in)
            for (auto& v : ch)
                v = (double) (float) (rng.nextDouble() * 2.0 - 1.0);

        const auto out = runSignal ([&] (Buffer& b) { fx.process (b); },
                                    [&] (int ch, long n) { return in[(size_t) ch][(size_t) n]; },
                                    c.channels, (long) in[0].size(), 512);

        // The glide from 0 to the centre delay is over well within one second.
        const auto whole = (int) c.delaySamples;
        // 1.1 ms at 44100 Hz is 48.51 samples: 48 whole samples, with 0.51 interpolated toward the
        // sample one further back.
        const auto frac = c.delaySamples - whole;
        double worst = 0.0;
        for (size_t ch = 0; ch < (size_t) c.channels; ++ch)
            for (size_t n = (size_t) c.fs; n < in[ch].size(); ++n)
            {
                const auto a = in[ch][n - (size_t) whole];
                const auto b = in[ch][n - (size_t) whole - 1];
                worst = std::max (worst, std::abs (out[ch][n] - (a + frac * (b - a))));
            }
        EXPECT_LT (worst, 2e-5) << c.fs;
    }
}

TEST (ModulatedDelayTest, FlangeMixNotchesAtOddMultiplesOf454Hz)
{
    constexpr double fs = 44100.0;
    // An equal mix of dry and delayed signal cancels where the delay is half a period, so f = fs /
    // (2 × delay in samples).
    constexpr double notch = fs / (2.0 * 48.51); // 454.5 Hz

    struct Case { double f; double lowDb; double highDb; };
    // The gain is |cos(π f / notch / 2)|. Odd multiples give zero, even ones give 1, and 1.5 ×
    // notch gives 0.707, or -3.01 dB.
    const Case cases[] = {
        { notch, -200.0, -55.0 },
        { 3.0 * notch, -200.0, -40.0 },
        { 5.0 * notch, -200.0, -30.0 },
        { 2.0 * notch, -0.1, 0.1 },         // even multiples add in phase
        { 1.5 * notch, -3.11, -2.91 },      // halfway: cos(3pi/4)
    };

    for (auto c : cases)
    {
        ModulatedDelay<double> fx;
        fx.depth = 0.0;
        fx.mix = 0.5;
        fx.update();
        prepareSettled (fx, fs, 1);
        // The sine is measured for 0.2 s after one second of preroll.
        const auto db = sineGainDb ([&] (Buffer& b) { fx.process (b); }, c.f, fs, 44100, 8820);
        EXPECT_GT (db, c.lowDb) << c.f;
        EXPECT_LT (db, c.highDb) << c.f;
    }
}

TEST (ModulatedDelayTest, FlangeSettingSurvivesRePrepare)
{
    ModulatedDelay<double> fx;
    fx.depth = 0.0;
    fx.mix = 0.5;
    fx.update();
    prepareSettled (fx, 44100.0, 1);
    // At 48 kHz, 1.1 ms is 52.8 samples, so the notch stays at 454.5 Hz only if the delay is
    // recomputed in milliseconds and mix is kept.
    prepareSettled (fx, 48000.0, 1);

    EXPECT_DOUBLE_EQ (fx.mix, 0.5);
    const auto notch = 48000.0 / (2.0 * 52.8);
    EXPECT_LT (sineGainDb ([&] (Buffer& b) { fx.process (b); }, notch, 48000.0, 48000, 9600), -50.0);
}

TEST (ModulatedDelayTest, OutputIsBlockSizeInvariant)
{
    constexpr double fs = 44100.0;
    // Both units get identical settings and the same prepare, so block splitting is the only thing
    // that differs between them.
    auto make = [] (WowFlutterUnit& fx)
    {
        fx.wideRange = true;
        fx.depthPercent = 60.0f;
        fx.ratePercent = 35.0f;
        prepareSettled (fx, fs, 2, 512);
    };
    WowFlutterUnit whole, split;
    make (whole);
    make (split);

    juce::Random rng (3);
    std::vector<std::vector<double>> in (2, std::vector<double> (40000));
    for (auto& ch : in)
        for (auto& v : ch)
            v = rng.nextDouble() * 2.0 - 1.0;
    auto fill = [&] (int ch, long n) { return in[(size_t) ch][(size_t) n]; };

    const auto ref = runSignal ([&] (Buffer& b) { whole.process (b); }, fill, 2, 40000, 512);

    // Irregular sizes, including one beyond the prepared maximum.
    const int sizes[] = { 1, 17, 511, 64, 512, 1000, 3, 250 };
    std::vector<std::vector<double>> out (2, std::vector<double> (40000));
    // The buffer is created with 1000 samples, enough for the largest size, so later setSize calls
    // only shrink it.
    Buffer buffer (2, 1000);
    long start = 0;
    for (int k = 0; start < 40000; ++k)
    {
        const auto n = (int) std::min<long> (sizes[k % 8], 40000 - start);
        buffer.setSize (2, n, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                buffer.setSample (ch, i, fill (ch, start + i));
        split.process (buffer);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                out[(size_t) ch][(size_t) (start + i)] = buffer.getSample (ch, i);
        start += n;
    }

    for (size_t ch = 0; ch < 2; ++ch)
        for (size_t n = 0; n < 40000; ++n)
            ASSERT_NEAR (out[ch][n], ref[ch][n], 1e-12) << "channel " << ch << " sample " << n;
}

TEST (ModulatedDelayTest, FullScaleNoiseStaysFiniteAndBounded)
{
    for (double fs : { 22050.0, 192000.0 })
    {
        WowFlutterUnit fx;
        fx.wideRange = true;
        fx.depthPercent = 100.0f;
        fx.ratePercent = 100.0f;
        fx.prepare ({ fs, 256, 2 });

        juce::Random rng (11);
        // The input is random ±1 at full scale for one second at each rate, at maximum depth and
        // rate.
        const auto out = runSignal ([&] (Buffer& b) { fx.process (b); },
                                    [&] (int, long) { return rng.nextBool() ? 1.0 : -1.0; },
                                    2, (long) fs, 256);
        for (const auto& ch : out)
            for (auto v : ch)
                ASSERT_TRUE (std::isfinite (v) && std::abs (v) <= 1.0 + 1e-6) << fs << " " << v;
    }
}

//==============================================================================
TEST (WowFlutterUnitTest, RateAndDepthFollowThePercentages)
{
    constexpr double fs = 44100.0;
    struct Case { bool wide; float ratePercent, depthPercent; double hz, depth; };
    // The slow unit tops out at 5 Hz and 0.1 depth, and the wide unit at 20 Hz and 1.0. Both share
    // 1.88 Hz and 0.0394 at zero.
    const Case cases[] = {
        { false, 0.0f, 0.0f, 1.88, 0.0394 },    // slow unit, bottom of its range
        { false, 100.0f, 100.0f, 5.0, 0.1 },    // slow unit, top
        { true, 0.0f, 0.0f, 1.88, 0.0394 },
        { true, 100.0f, 100.0f, 20.0, 1.0 },    // fast unit, top
        { true, 50.0f, 50.0f, 10.94, 0.5197 },
    };

    for (auto c : cases)
    {
        WowFlutterUnit fx;
        fx.wideRange = c.wide;
        fx.ratePercent = c.ratePercent;
        fx.depthPercent = c.depthPercent;
        prepareSettled (fx, fs, 2);

        // Read the modulation the delay lines are driven with, block by block.
        std::vector<double> m;
        Buffer buffer (2, 441);
        for (int block = 0; block < 300; ++block)
        {
            // The audio input is silence: only the modulation buffer is read, so the audio path
            // plays no part.
            buffer.clear();
            fx.process (buffer);
            const auto* mod = fx.modulationBuffer.getReadPointer (0);
            m.insert (m.end(), mod, mod + 441);
        }

        // 300 blocks of 441 samples give three seconds, which is several periods even at 1.88 Hz.
        EXPECT_NEAR (crossingFrequency (m, fs), c.hz, c.hz * 1e-3) << c.hz;
        // The depth is taken as the largest absolute modulation value seen.
        const auto peak = std::abs (*std::max_element (m.begin(), m.end(), [] (double a, double b) { return std::abs (a) < std::abs (b); }));
        EXPECT_NEAR (peak, c.depth, c.depth * 1e-4) << c.hz;
    }
}

TEST (WowFlutterUnitTest, DelaySwingsAroundTheCentre)
{
    // Fast unit at full depth and lowest rate: the delay swings across 0 ... 2.2 ms, slightly
    // narrowed by the delay glide. A ramp input reveals the delay as input minus output.
    constexpr double fs = 44100.0;
    WowFlutterUnit fx;
    fx.wideRange = true;
    fx.depthPercent = 100.0f;
    fx.ratePercent = 0.0f;
    prepareSettled (fx, fs, 1);

    // Five periods of 1.88 Hz is 5 × 44100 / 1.88 ≈ 117287 samples, starting after one second.
    const long from = 44100, to = from + std::lround (5.0 * fs / 1.88); // five whole periods
    const auto out = runSignal ([&] (Buffer& b) { fx.process (b); },
                                [] (int, long n) { return (double) n; }, 1, to, 512);

    double lo = 1e9, hi = -1e9, sum = 0.0;
    for (long n = from; n < to; ++n)
    {
        // For a ramp, linear interpolation is exact, so input minus output is the delay in
        // samples.
        const auto d = (double) n - out[0][(size_t) n];
        lo = std::min (lo, d);
        hi = std::max (hi, d);
        sum += d;
    }
    // The mean is the centre delay, 48.51 samples. The full swing would be 0 to 97.02, and the
    // glide narrows it slightly.
    EXPECT_NEAR (sum / (double) (to - from), 48.51, 0.3);
    EXPECT_GT (hi, 90.0);
    EXPECT_LT (hi, 97.1);
    EXPECT_GE (lo, 0.0);
    EXPECT_LT (lo, 7.0);
}

TEST (WowFlutterUnitTest, SwitchingOffReturnsToTheDryInput)
{
    constexpr double fs = 44100.0;
    WowFlutterUnit fx;
    fx.depthPercent = 100.0f;
    // This uses prepare without reset, so the first deviation measurement includes the startup
    // glides.
    fx.prepare ({ fs, 512, 2 });

    juce::Random rng (5);
    auto noise = [&] (int, long) { return rng.nextDouble() - 0.5; };
    auto maxDeviation = [&] (long samples)
    {
        double worst = 0.0;
        Buffer b (2, 441);
        for (long done = 0; done < samples; done += 441)
        {
            Buffer in (2, 441);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 441; ++i)
                    in.setSample (ch, i, noise (ch, 0));
            // The dry block is copied, so in stays untouched for the comparison after processing.
            b.makeCopyOf (in);
            fx.process (b);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 441; ++i)
                    worst = std::max (worst, std::abs (b.getSample (ch, i) - in.getSample (ch, i)));
        }
        return worst;
    };

    EXPECT_GT (maxDeviation (22050), 0.1);

    fx.bypassed = true;
    fx.update();
    // Bypass needs both update and updateWaowFlutter before the mixer and oscillator start
    // ramping.
    fx.updateWaowFlutter();

    // 2205 samples is 50 ms. The deviation during the ramps is measured and then discarded.
    maxDeviation (2205); // the 50 ms mixer and frequency ramps
    EXPECT_DOUBLE_EQ (fx.osc.frequency.getCurrentValue(), 0.0);
    // Once the ramps finish, the output equals the dry input to within 1e-12 and the oscillator
    // frequency is exactly 0.
    EXPECT_LT (maxDeviation (4410), 1e-12);

    fx.bypassed = false;
    fx.update();
    // The first 100 ms after re-enabling are discarded while the ramps return.
    maxDeviation (4410);
    EXPECT_GT (maxDeviation (4410), 0.1);
}

TEST (WowFlutterUnitTest, SlowUnitScalesTheModelAmountsByTheKnobs)
{
    struct Case { double model, knob; bool lofi; double seed; double depthPercent, ratePercent; };
    // Above the reference knob of 10, the scale rises linearly to 3.8 for depth and 4 for rate at
    // 100. At 55 that is 2.4 and 2.5, which gives 14.4 and 15 for model 6.
    const Case cases[] = {
        { 1.0, 10.0, false, 0.0, 1.0, 1.0 },      // at the reference: the model amount itself
        { 1.0, 5.0, false, 0.0, 0.5, 0.5 },       // below: scaled down linearly
        { 1.0, 100.0, false, 0.0, 3.8, 4.0 },     // top: depth x3.8, rate x4
        { 1.0, 0.0, false, 0.0, 0.0, 0.0 },       // switched off
        { 6.0, 55.0, false, 0.0, 14.4, 15.0 },
        // Lo-fi scales the whole depth but only the knob's share of the rate.
        { 1.0, 10.0, true, 0.5, 1.309, 1.0 },
        { 1.0, 100.0, true, 0.5, 4.9742, 4.927 },
    };
    for (auto c : cases)
    {
        EXPECT_NEAR (WowFlutterUnit::modelDepthPercent (c.model, c.knob, c.lofi, c.seed), c.depthPercent, 1e-9) << c.knob;
        EXPECT_NEAR (WowFlutterUnit::modelRatePercent (c.model, c.knob, c.lofi, c.seed), c.ratePercent, 1e-9) << c.knob;
    }
}
