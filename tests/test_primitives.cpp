/*
 * Unit tests for the DSP primitives: the shared Stk context (sample-rate broadcast, warning and
 * error handling, random source), the interpolating delay line, the general IIR filter and its
 * fixed-order copy, noise, exponential glide, one-pole filters and the block-based alignment
 * delay. Tests that need an Stk context build their own, so warning counts, listeners and the
 * random source never leak from one test to the next. Expected outputs are computed directly from
 * a ramp-plus-sine input, so a delay or weight that is off fails at the reported sample index.
 * Several checks compare exact values or bits rather than tolerances, so a rounding change in the
 * code under test shows up here.
 */
#include <gtest/gtest.h>

#include "dsp/primitives/InterpolatingDelay.h"
#include "dsp/primitives/Iir.h"
#include "dsp/primitives/AlignmentDelay.h"
#include "dsp/primitives/ExponentialGlide.h"
#include "dsp/primitives/Noise.h"
#include "dsp/primitives/OnePole.h"
#include "dsp/primitives/Stk.h"

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace
{
// Deterministic, non-repeating test signal so a wrong delay cannot line up by accident.
std::vector<double> rampSignal (int n)
{
    std::vector<double> x ((size_t) n);
    // Every value is at least 0.75 (the ramp is never negative and the sine term is never below
    // -0.25), so a zero coming out of an empty delay history can never be mistaken for a delayed
    // sample.
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = 1.0 + i * 0.001 + std::sin (i * 0.37) * 0.25;
    return x;
}

// Reads the signal as if it were zero before its start, which is what a delay line that starts
// cleared outputs; indices past the end are not guarded.
double at (const std::vector<double>& x, long n) { return n >= 0 ? x[(size_t) n] : 0.0; }

// Listener that appends its id and the new rate to a log shared with other recorders, so the order
// of log entries shows the order in which the context notified them; the old rate is kept
// separately for checking.
struct RateRecorder : stk::DSPClient
{
    RateRecorder (stk::Stk& c, std::vector<std::pair<int, double>>& l, int i) : stk::DSPClient (c), log (l), id (i) {}
    void sampleRateChanged (double newRate, double oldRate) override
    {
        log.push_back ({ id, newRate });
        lastOld = oldRate;
    }
    std::vector<std::pair<int, double>>& log;
    int id;
    double lastOld = 0.0;
};
} // namespace

// ---------------------------------------------------------------------------------------------
TEST (StkTest, RateBroadcastReachesListenersInOrderOnlyForRealChanges)
{
    // A fresh context starts at 44100 Hz with a rate factor of 1.
    stk::Stk ctx;
    EXPECT_EQ (ctx.getSampleRate(), 44100.0);
    EXPECT_EQ (ctx.getRateFactor(), 1u);

    std::vector<std::pair<int, double>> log;
    RateRecorder a (ctx, log, 1), b (ctx, log, 2);
    ctx.addSampleRateListener (&a);
    ctx.addSampleRateListener (&b);
    ctx.addSampleRateListener (&a); // duplicate ignored
    // Two entries after three adds proves the repeated add of the same listener was dropped.
    ASSERT_EQ (ctx.getSampleRateListeners().size(), 2u);

    // A real change reaches both listeners in registration order with the new rate, and the old
    // rate 44100 is passed alongside.
    ctx.setSampleRate (48000.0);
    ASSERT_EQ (log.size(), 2u);
    EXPECT_EQ (log[0], std::make_pair (1, 48000.0));
    EXPECT_EQ (log[1], std::make_pair (2, 48000.0));
    EXPECT_EQ (a.lastOld, 44100.0);

    ctx.setSampleRate (48000.0); // unchanged
    // Zero, negative and NaN rates are all rejected like the unchanged one: no notification and
    // the rate stays at 48000.
    ctx.setSampleRate (0.0);
    ctx.setSampleRate (-44100.0);
    ctx.setSampleRate (std::nan (""));
    EXPECT_EQ (log.size(), 2u);
    EXPECT_EQ (ctx.getSampleRate(), 48000.0);

    // After removal only listener 2 is told about the next change.
    ctx.removeSampleRateListener (&a);
    ctx.setSampleRate (96000.0);
    ASSERT_EQ (log.size(), 3u);
    EXPECT_EQ (log[2], std::make_pair (2, 96000.0));
}

TEST (StkTest, WarningsAreRecordedSilentlyAndErrorsThrow)
{
    stk::Stk ctx;
    static const char* const kWarning = "some warning";

    // Stderr is captured to prove that none of the three non-fatal kinds print anything.
    testing::internal::CaptureStderr();
    ctx.handleError (kWarning, stk::StkError::WARNING);
    ctx.handleError ("status", stk::StkError::STATUS);
    ctx.handleError ("debug", stk::StkError::DEBUG_PRINT);
    EXPECT_EQ (testing::internal::GetCapturedStderr(), "");

    // Three calls but a count of 2, with "status" as the last warning, means WARNING and STATUS
    // are recorded while DEBUG_PRINT is not.
    EXPECT_EQ (ctx.getWarningCount(), 2u);
    EXPECT_STREQ (ctx.getLastWarning(), "status");

    // With showWarnings off, warnings are no longer counted.
    ctx.showWarnings = false;
    ctx.handleError (kWarning, stk::StkError::WARNING);
    EXPECT_EQ (ctx.getWarningCount(), 2u);

    // An argument error throws an StkError carrying its type and message, and while printErrors is
    // still on the message is also written to stderr between newlines.
    testing::internal::CaptureStderr();
    try
    {
        ctx.handleError ("bad argument", stk::StkError::FUNCTION_ARGUMENT);
        ADD_FAILURE() << "type 5 must throw";
    }
    catch (const stk::StkError& e)
    {
        EXPECT_EQ (e.getType(), stk::StkError::FUNCTION_ARGUMENT);
        EXPECT_EQ (e.getMessage(), "bad argument");
        EXPECT_STREQ (e.getMessageCString(), "bad argument");
    }
    EXPECT_EQ (testing::internal::GetCapturedStderr(), "\nbad argument\n\n");

    // Turning printErrors off silences the printout but the error still throws.
    ctx.printErrors = false;
    testing::internal::CaptureStderr();
    EXPECT_THROW (ctx.handleError ("quiet", stk::StkError::MEMORY_ALLOCATION), stk::StkError);
    EXPECT_EQ (testing::internal::GetCapturedStderr(), "");
}

TEST (StkTest, RandomSourceFallsBackWhenNoneIsSet)
{
    stk::Stk ctx;
    k340::Random own (99);
    // The context's own source is captured first so the test can show that clearing the override
    // with nullptr returns to it rather than leaving no source.
    k340::Random* const fallback = &ctx.getRandom();
    ctx.setRandom (&own);
    EXPECT_EQ (&ctx.getRandom(), &own);
    ctx.setRandom (nullptr);
    EXPECT_EQ (&ctx.getRandom(), fallback);
}

// ---------------------------------------------------------------------------------------------
class InterpolatingDelayTest : public testing::Test
{
protected:
    // Errors are not printed here, so the construction tests that throw keep stderr empty.
    void SetUp() override { ctx.printErrors = false; }

    // Ticks one sample at a time and returns the outputs in order.
    std::vector<double> run (stk::InterpolatingDelay& line, const std::vector<double>& x)
    {
        std::vector<double> y;
        y.reserve (x.size());
        for (double v : x)
            y.push_back (line.tick (v));
        return y;
    }

    stk::Stk ctx;
};

TEST_F (InterpolatingDelayTest, ZeroDelayWithMaximum4095PassesInputThrough)
{
    stk::InterpolatingDelay line (ctx, 0.0, 4095);
    // The buffer is one sample longer than the maximum delay: a maximum of 4095 gives 4096 slots.
    EXPECT_EQ (line.getBufferLength(), 4096u);
    EXPECT_EQ (line.getMaximumDelay(), 4095u);

    const auto x = rampSignal (5000);
    const auto y = run (line, x);
    // With zero delay each output equals the input of the same tick, so the write must happen
    // before the read; 5000 samples run past the 4096-slot buffer to cover wrap-around.
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ (y[i], x[i]) << i;
    EXPECT_EQ (line.lastOut(), x.back());
}

TEST_F (InterpolatingDelayTest, DelaysMatchWholeAndFractionalSamples)
{
    // delay, expected weight of x[n - floor(d)] (the rest goes to x[n - floor(d) - 1])
    const std::vector<std::pair<double, double>> cases { { 1.0, 1.0 },   { 7.0, 1.0 },  { 4095.0, 1.0 },
                                                         { 2.5, 0.5 },   { 2.25, 0.75 }, { 0.5, 0.5 },
                                                         { 4094.5, 0.5 } };
    // 9000 samples wrap the 4096-slot buffer more than twice, so every case reads across the wrap
    // point.
    const auto x = rampSignal (9000);

    for (const auto& [d, w] : cases)
    {
        // A new line per case so each starts with a zeroed history.
        stk::InterpolatingDelay line (ctx, 0.0, 4095);
        line.setDelay (d);
        EXPECT_EQ (line.getDelay(), d);
        const auto y = run (line, x);
        // With k = floor(d) the output mixes two neighbours; for d = 2.25 it is 0.75 * x[n-2] +
        // 0.25 * x[n-3], and for whole delays the second weight is zero.
        const long k = (long) std::floor (d);
        for (long n = 0; n < (long) x.size(); ++n)
            ASSERT_NEAR (y[(size_t) n], w * at (x, n - k) + (1.0 - w) * at (x, n - k - 1), 1e-12) << "delay " << d << " n " << n;
    }
    // Every case, including the limits 4095 and 4094.5, lies inside the range and records no
    // warning.
    EXPECT_EQ (ctx.getWarningCount(), 0u);
}

TEST_F (InterpolatingDelayTest, OutOfRangeDelaysClampWithRecordedWarning)
{
    stk::InterpolatingDelay line (ctx, 0.0, 4095);
    testing::internal::CaptureStderr();

    // 4096 exceeds the maximum of 4095, so the delay is clamped to 4095 and one warning is
    // recorded; stderr stays empty, as checked at the end.
    line.setDelay (4096.0);
    EXPECT_EQ (line.getDelay(), 4095.0);
    EXPECT_EQ (ctx.getWarningCount(), 1u);
    EXPECT_STREQ (ctx.getLastWarning(), "InterpolatingDelay::setDelay: argument too big ... setting to maximum!");

    // 8200 samples run the buffer around twice at the clamped delay, and the output is an exact
    // 4095-sample shift.
    const auto x = rampSignal (8200);
    auto y = run (line, x);
    for (long n = 0; n < (long) x.size(); ++n)
        ASSERT_EQ (y[(size_t) n], at (x, n - 4095)) << n;

    // Negative and NaN delays both fall to zero with the same warning, after which an input passes
    // straight through on the same tick.
    for (double bad : { -3.0, std::nan ("") })
    {
        line.setDelay (bad);
        EXPECT_EQ (line.getDelay(), 0.0);
        EXPECT_STREQ (ctx.getLastWarning(), "InterpolatingDelay::setDelay: argument less than zero ... setting to zero!");
        EXPECT_EQ (line.tick (0.75), 0.75);
    }
    // One warning for the oversized delay plus one for each of the two bad values.
    EXPECT_EQ (ctx.getWarningCount(), 3u);
    EXPECT_EQ (testing::internal::GetCapturedStderr(), "");
}

TEST_F (InterpolatingDelayTest, InvalidConstructionThrows)
{
    // A negative delay, a zero maximum and a delay above the maximum all throw during
    // construction.
    EXPECT_THROW (stk::InterpolatingDelay (ctx, -1.0, 10), stk::StkError);
    EXPECT_THROW (stk::InterpolatingDelay (ctx, 0.0, 0), stk::StkError);
    try
    {
        stk::InterpolatingDelay line (ctx, 11.0, 10);
        ADD_FAILURE();
    }
    catch (const stk::StkError& e)
    {
        EXPECT_EQ (e.getType(), stk::StkError::FUNCTION_ARGUMENT);
        EXPECT_EQ (e.getMessage(), "InterpolatingDelay::InterpolatingDelay: maxDelay must be > than delay argument!");
    }
}

TEST_F (InterpolatingDelayTest, SetMaximumDelayOnlyGrowsAndThenClears)
{
    // A 5-sample delay is run for 3000 samples first so the line holds real history.
    stk::InterpolatingDelay line (ctx, 5.0, 4095);
    const auto x = rampSignal (6000);
    run (line, std::vector<double> (x.begin(), x.begin() + 3000));

    // Below the length (including the current maximum): untouched, the delayed signal continues.
    for (unsigned long n : { 10ul, 4095ul })
    {
        // Requests at or below the current maximum leave the buffer and its contents untouched,
        // which the next output, x[2995], confirms.
        line.setMaximumDelay (n);
        EXPECT_EQ (line.getBufferLength(), 4096u);
    }
    EXPECT_EQ (line.tick (x[3000]), x[2995]);

    // At or above the length: one longer, cleared, and the delay still exactly 5 samples.
    line.setMaximumDelay (4096);
    // Growing gives maximum + 1 slots and clears the history, so the first five outputs are zero
    // while the 5-sample delay is kept.
    EXPECT_EQ (line.getBufferLength(), 4097u);
    EXPECT_EQ (line.getDelay(), 5.0);
    for (int n = 0; n < 200; ++n)
    {
        const double y = line.tick (x[(size_t) n]);
        ASSERT_EQ (y, n < 5 ? 0.0 : x[(size_t) n - 5]) << n;
    }
}

TEST_F (InterpolatingDelayTest, SmoothedDelayGlidesToTheTarget)
{
    stk::InterpolatingDelay line (ctx, 0.0, 4095);
    // Turns on smoothing of delay changes with glide amount 0.001 at 44100 Hz.
    line.prepareDelaySmoother ({ 44100.0, 512, 2 }, 0.001);
    ASSERT_TRUE (line.smoothing);

    line.setDelay (100.0);
    EXPECT_EQ (line.getDelay(), 0.0); // nothing moves until the next tick
    line.tick (0.0);
    // The same coefficient the ExponentialGlide test expects for a 0.001 glide at 44100 Hz; one
    // tick moves the delay by that fraction of the distance to 100.
    const double c = 44.10000228881836 / 44100.0;
    EXPECT_NEAR (line.getDelay(), 100.0 * c, 1e-12);

    for (int i = 0; i < 999; ++i)
        line.tick (0.0);
    // After 1000 ticks the remaining distance is (1 - c)^1000 of the original.
    EXPECT_NEAR (line.getDelay(), 100.0 * (1.0 - std::pow (1.0 - c, 1000.0)), 1e-9); // about 63 %

    for (int i = 0; i < 30000; ++i)
        line.tick (0.0);
    // After many more ticks the delay is exactly 100, not merely close, as the glide snaps once
    // within its threshold.
    EXPECT_EQ (line.getDelay(), 100.0);
}

TEST_F (InterpolatingDelayTest, FrameTickRunsOnlyItsChannel)
{
    // Two identically set lines: one runs the block path and the other the per-sample path, which
    // serves as the reference.
    stk::InterpolatingDelay blockLine (ctx, 3.5, 100), sampleLine (ctx, 3.5, 100);
    stk::StkFrames frames (64, 2);
    for (unsigned i = 0; i < 64; ++i)
    {
        frames (i, 0) = i + 1.0;
        frames (i, 1) = -1.0;
    }
    // The frame tick processes channel 0 in place and must give the same outputs as per-sample
    // ticks, while channel 1 stays at -1.
    blockLine.tick (frames, 0);
    for (unsigned i = 0; i < 64; ++i)
    {
        EXPECT_EQ (frames (i, 0), sampleLine.tick (i + 1.0));
        EXPECT_EQ (frames (i, 1), -1.0);
    }
}

// ---------------------------------------------------------------------------------------------
TEST (IirTest, SetCoefficientsNormalisesByA0)
{
    stk::Stk ctx;
    stk::Iir f (ctx);
    // Numerator and the later denominator terms are divided by a[0] while a[0] itself is kept: b
    // {2} becomes {1}, a {2, 1} becomes {2, 0.5}.
    f.setCoefficients ({ 2.0 }, { 2.0, 1.0 });
    EXPECT_EQ (f.getNumerator(), (std::vector<double> { 1.0 }));
    EXPECT_EQ (f.getDenominator(), (std::vector<double> { 2.0, 0.5 }));

    // y = x - 0.5 y[n-1] (a[0] itself is never applied)
    EXPECT_DOUBLE_EQ (f.tick (1.0), 1.0);
    // Each output is -0.5 times the previous one: 1, then -0.5, then 0.25.
    EXPECT_DOUBLE_EQ (f.tick (0.0), -0.5);
    EXPECT_DOUBLE_EQ (f.tick (0.0), 0.25);
}

// The unrolled copy the echo runs must give the general tick's bits, and hand its history back.
TEST (IirTest, FixedOrderCopyMatchesTheGeneralTick)
{
    stk::Stk ctx;
    // The orders arrive as a pair of integral constants so they can be used as template arguments
    // for the fixed-order copy.
    auto check = [&ctx] (auto orders, std::vector<double> b, std::vector<double> a)
    {
        constexpr auto nb = decltype (orders)::first_type::value, na = decltype (orders)::second_type::value;
        // Two identical filters: general runs the normal tick, fixed is the object the copy is
        // taken from and handed back to.
        stk::Iir general (ctx, b, a), fixed (ctx, b, a);
        general.setGain (0.8);
        fixed.setGain (0.8);
        stk::Iir::Fixed<nb, na> copy (fixed);
        for (int n = 0; n < 200; ++n)
        {
            const double x = std::sin (1.7 * n) * (n % 50 == 0 ? 2.0 : 0.5);
            const double g = general.tick (x);
            // The copy only advances up to length, so it is rewound before a tick that would pass
            // the end.
            if (copy.position == decltype (copy)::length)
                copy.rewind();
            const double f = copy.tick (x);
            // memcmp compares bits, so even the smallest rounding difference from the general tick
            // fails.
            ASSERT_EQ (std::memcmp (&g, &f, sizeof g), 0) << "sample " << n;
            if (n % 45 == 44)
            {
                // Back into the object and out again: the next samples carry on unchanged.
                copy.store (fixed, 0);
                // After storing, the object's last output matches the general filter's, so the
                // copy handed back its state correctly.
                ASSERT_EQ (fixed.lastOut(), g);
                copy = stk::Iir::Fixed<nb, na> (fixed);
            }
        }
    };
    using std::integral_constant;
    using Two = integral_constant<std::size_t, 2>;
    // The 1-by-4 case below uses unequal numerator and denominator orders.
    check (std::pair<Two, Two> {}, { 0.2, 0.0 }, { 1.0, -0.8 });
    check (std::pair<integral_constant<std::size_t, 3>, integral_constant<std::size_t, 3>> {}, { 0.1, 0.2, 0.1 }, { 1.0, -1.5, 0.7 });
    check (std::pair<integral_constant<std::size_t, 8>, integral_constant<std::size_t, 8>> {},
           { 3e-5, 0.003, 0.012, 0.018, 0.012, 0.0035, 0.0003, 7e-6 }, { 1.0, 0.27, -2.35, -0.48, 1.86, 0.31, -0.48, -0.077 });
    check (std::pair<integral_constant<std::size_t, 1>, integral_constant<std::size_t, 4>> {}, { 0.5 }, { 1.0, -0.3, 0.2, -0.1 });
}

TEST (IirTest, ImpulseResponseAndGain)
{
    stk::Stk ctx;
    // y[n] = 0.5 x[n] + 0.5 x[n-1] + 0.5 y[n-1]: an impulse gives 0.5, 0.75, 0.375, 0.1875.
    stk::Iir f (ctx, { 0.5, 0.5 }, { 1.0, -0.5 });
    const double expected[] = { 0.5, 0.75, 0.375, 0.1875 };
    for (int n = 0; n < 4; ++n)
        EXPECT_DOUBLE_EQ (f.tick (n == 0 ? 1.0 : 0.0), expected[n]);

    f.clear();
    // Gain 2 scales the input, so after a clear the first output is 2 * 0.5 = 1.
    f.setGain (2.0);
    EXPECT_DOUBLE_EQ (f.tick (1.0), 1.0);
    EXPECT_DOUBLE_EQ (f.lastOut(), 1.0);

    stk::StkFrames frames (3, 2);
    frames (0, 1) = 1.0;
    f.clear();
    f.tick (frames, 1);
    // The gain survives clear: outputs on channel 1 are 1, 1.5, 0.75, and channel 0 is never
    // touched.
    EXPECT_DOUBLE_EQ (frames (2, 1), 0.75);
    EXPECT_EQ (frames (2, 0), 0.0);
}

TEST (IirTest, StateIsClearedOnlyWhenACountChanges)
{
    stk::Stk ctx;
    stk::Iir f (ctx, { 1.0, 1.0 }, { 1.0 });
    EXPECT_EQ (f.tick (1.0), 1.0);
    // Same sizes with the flag set keep the history, so a zero input still yields 2 * previous
    // input = 2.
    f.setCoefficients ({ 2.0, 2.0 }, { 1.0 }, true); // same sizes: history kept
    EXPECT_EQ (f.tick (0.0), 2.0);
    f.tick (1.0);
    // A longer numerator zeroes the history, so the 1 fed in just before is gone and the output is
    // 0.
    f.setCoefficients ({ 1.0, 1.0, 1.0 }, { 1.0 }); // longer numerator: history zeroed
    EXPECT_EQ (f.tick (0.0), 0.0);
}

TEST (IirTest, InvalidCoefficientsThrow)
{
    stk::Stk ctx;
    ctx.printErrors = false;
    stk::Iir f (ctx);
    // Empty numerator, empty denominator and a zero a[0], each with its own FUNCTION_ARGUMENT
    // message.
    const std::vector<std::pair<std::vector<double>, std::vector<double>>> bad {
        { {}, { 1.0 } }, { { 1.0 }, {} }, { { 1.0 }, { 0.0, 1.0 } }
    };
    const char* messages[] = { "Iir::setNumerator: coefficient vector must have size > 0!",
                               "Iir::setDenominator: coefficient vector must have size > 0!",
                               "Iir::setDenominator: a[0] coefficient cannot == 0!" };
    for (size_t i = 0; i < bad.size(); ++i)
    {
        try
        {
            f.setCoefficients (bad[i].first, bad[i].second);
            ADD_FAILURE() << i;
        }
        catch (const stk::StkError& e)
        {
            EXPECT_EQ (e.getType(), stk::StkError::FUNCTION_ARGUMENT);
            EXPECT_EQ (e.getMessage(), messages[i]);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// ---------------------------------------------------------------------------------------------
TEST (NoiseTest, UniformInMinusOneToOne)
{
    stk::Stk ctx;
    k340::Random random (42);
    // Noise draws from the context's source, here seeded with 42 so the run is repeatable.
    ctx.setRandom (&random);
    stk::Noise noise (ctx);

    double lo = 1.0, hi = -1.0, sum = 0.0;
    // 200000 draws must stay in [-1, 1), reach within 0.001 of both ends and average close to
    // zero.
    const int n = 200000;
    for (int i = 0; i < n; ++i)
    {
        const double v = noise.tick();
        ASSERT_GE (v, -1.0);
        ASSERT_LT (v, 1.0);
        lo = std::min (lo, v);
        hi = std::max (hi, v);
        sum += v;
    }
    EXPECT_LT (lo, -0.999);
    EXPECT_GT (hi, 0.999);
    EXPECT_NEAR (sum / n, 0.0, 0.01);
}

TEST (NoiseTest, SeededSourcesRepeatAndConstructionDoesNotReseed)
{
    auto draw = [] (std::uint64_t seed, bool constructExtra) {
        stk::Stk ctx;
        k340::Random random (seed);
        ctx.setRandom (&random);
        // The seed given to Noise is left in place while the context's source decides the
        // sequence.
        stk::Noise noise (ctx, 1234);
        std::vector<double> out;
        for (int i = 0; i < 64; ++i)
        {
            // A second Noise built halfway through must not disturb the first one's stream.
            if (constructExtra && i == 32)
                stk::Noise another (ctx, 99);
            out.push_back (noise.tick());
        }
        return out;
    };

    const auto a = draw (7, false);
    // Same source seed, same sequence; constructing another Noise changes nothing; a different
    // source seed gives a different sequence.
    EXPECT_EQ (a, draw (7, false));
    EXPECT_EQ (a, draw (7, true));
    EXPECT_NE (a, draw (8, false));
}

// ---------------------------------------------------------------------------------------------
TEST (ExponentialGlideTest, CoefficientIsFormedInSinglePrecision)
{
    struct Case
    {
        double rate, amount, expected;
    };
    const Case cases[] {
        { 44100.0, 0.001, 44.10000228881836 / 44100.0 },
        { 88200.0, 0.001, 44.10000228881836 / 88200.0 },
        { 48000.0, 1e-4, 4.409999847412109 / 48000.0 },
        { 96000.0, 0.1, 4410.0 / 96000.0 },
        { 44100.0, 0.0, (double) (1.0e-6f * 44100.0f) / 44100.0 }, // raised to the minimum
        { 882000.0, 100.0, 0.5 },                                  // lowered to the maximum of 10
        { 96000.0, 100.0, 1.0 },                                   // 4.59 would diverge: capped at a jump
    };
    // glideAmount is set before prepare, since prepare is where the coefficient is formed from the
    // amount and rate.
    for (const auto& c : cases)
    {
        ExponentialGlide s;
        s.glideAmount = c.amount;
        s.prepare ({ c.rate, 512, 2 });
        EXPECT_DOUBLE_EQ (s.getCoefficient(), c.expected) << c.rate << " " << c.amount;
    }

    ExponentialGlide a, b;
    a.prepare ({ 44100.0, 512, 2 });
    b.prepare ({ 88200.0, 512, 2 });
    // Doubling the rate halves the coefficient.
    EXPECT_DOUBLE_EQ (b.getCoefficient(), a.getCoefficient() * 0.5);
    EXPECT_NE (a.getCoefficient(), 0.001); // the single-precision product is not exactly 0.001
}

TEST (ExponentialGlideTest, StepsExponentiallyAndSnapsBelowThreshold)
{
    ExponentialGlide s;
    s.prepare ({ 44100.0, 512, 1 });
    const double c = s.getCoefficient();
    // The glide starts from zero, so after n steps the value is 1 - (1 - c)^n.
    s.setTarget (1.0);
    for (int i = 1; i <= 1000; ++i)
        s.step();
    EXPECT_NEAR (s.getCurrentValue(), 1.0 - std::pow (1.0 - c, 1000.0), 1e-12);

    // Distance after the step just under the threshold: snaps; clearly above: keeps gliding.
    s.setCurrent (1.0 - 1.0e-6);
    // A gap of 1e-6 snaps to the target on the next step, while 2e-6 keeps gliding, so the
    // threshold falls between them.
    EXPECT_EQ (s.step(), 1.0);
    s.setCurrent (1.0 - 2.0e-6);
    EXPECT_LT (s.step(), 1.0);

    // Raising snapFactor to 4 widens the snap zone enough that a 3e-6 gap snaps.
    s.snapFactor = 4.0;
    s.setCurrent (1.0 - 3.0e-6);
    EXPECT_EQ (s.getNextValue(), 1.0);
}

TEST (ExponentialGlideTest, LargeGlideAmountsNeverDiverge)
{
    ExponentialGlide s;
    // Amount 10 at 22050 Hz gives a coefficient capped at 1, so every step lands exactly on the
    // target.
    s.glideAmount = 10.0;
    s.prepare ({ 22050.0, 64, 1 });
    s.setTarget (1.0);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ (s.step(), 1.0);
}

// ---------------------------------------------------------------------------------------------
TEST (OnePoleTest, LowPassAndHighPassStepResponses)
{
    stk::Stk ctx;
    OnePoleLP lp (ctx);
    OnePoleHP hp (ctx);
    // Coefficient 1 (the construction value) holds the state whatever the input.
    lp.state = -0.25;
    EXPECT_EQ (lp.tick (5.0), -0.25);
    lp.state = 0.0;

    // The low-pass coefficient stays in double precision, while the high-pass one is stored as a
    // float, hence the cast on the expected value.
    lp.setCutoff (2.0, 44100.0);
    hp.setCutoff (50.0, 44100.0);
    EXPECT_DOUBLE_EQ (lp.coefficient, std::exp (-2.0 * M_PI * 2.0 / 44100.0));
    EXPECT_EQ (hp.coefficient, (float) std::exp (-2.0 * M_PI * 50.0 / 44100.0));

    const double cl = lp.coefficient;
    const float ch = hp.coefficient;
    for (int n = 1; n <= 2000; ++n)
    {
        // Low-pass step response is 1 - c^n and high-pass is c^n; the looser high-pass tolerance
        // allows for its single-precision arithmetic.
        ASSERT_NEAR (lp.tick (1.0), 1.0 - std::pow (cl, n), 1e-12) << n;
        ASSERT_NEAR (hp.tick (1.0f), std::pow ((double) ch, n), 2e-5) << n;
    }
}

// ---------------------------------------------------------------------------------------------
namespace
{
// Feeds `x` through the line in blocks of `blockSize`, channel 1 carrying -x.
std::vector<double> runDelayLine (AlignmentDelay& line, const std::vector<double>& x, int blockSize, int channels = 2)
{
    std::vector<double> y;
    // Allocated at the full block size; setSize with avoid-reallocation shrinks it for a shorter
    // last block without new memory.
    juce::AudioBuffer<double> buffer (channels, blockSize);
    for (size_t start = 0; start < x.size(); start += (size_t) blockSize)
    {
        const int n = (int) std::min ((size_t) blockSize, x.size() - start);
        buffer.setSize (channels, n, false, false, true);
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < channels; ++ch)
                buffer.setSample (ch, i, ch == 0 ? x[start + (size_t) i] : -x[start + (size_t) i]);
        line.process (buffer);
        for (int i = 0; i < n; ++i)
        {
            if (channels > 1)
            {
                // Channel 1 must stay the negative of channel 0, proving both channels get the
                // same delay.
                EXPECT_EQ (buffer.getSample (1, i), -buffer.getSample (0, i));
            }
            y.push_back (buffer.getSample (0, i));
        }
    }
    return y;
}
} // namespace

TEST (AlignmentDelayTest, DelayTimeGivesWholeSamplesAtEachRate)
{
    // 0.0011 s is truncated to whole samples: 48.51 gives 48 at 44100, 52.8 gives 52 at 48000,
    // 105.6 gives 105 at 96000 and 24.255 gives 24 at 22050.
    const std::pair<double, int> cases[] { { 44100.0, 48 }, { 48000.0, 52 }, { 96000.0, 105 }, { 22050.0, 24 } };
    const auto x = rampSignal (600);
    for (const auto& [rate, expected] : cases)
    {
        AlignmentDelay line;
        line.delayTime = 0.0011f;
        line.prepare ({ rate, 128, 2 });
        EXPECT_EQ (line.getDelayInSamples(), expected) << rate;
        const auto y = runDelayLine (line, x, 128);
        for (long n = 0; n < (long) x.size(); ++n)
            ASSERT_EQ (y[(size_t) n], at (x, n - expected)) << rate << " n " << n;
    }
}

TEST (AlignmentDelayTest, OutputIsIndependentOfBlockSize)
{
    // Prepared for 512: sizes below, equal to, longer than the 48-sample delay, not dividing the
    // 560-sample store, and longer than the prepared maximum (cut into pieces inside).
    const int sizes[] { 1, 7, 47, 48, 49, 100, 333, 512, 559, 1000, 4096 };
    const auto x = rampSignal (10000);
    for (int size : sizes)
    {
        AlignmentDelay line;
        line.delayTime = 0.0011f;
        // At 44100 the delay is 48 samples for every block size below.
        line.prepare ({ 44100.0, 512, 2 });
        const auto y = runDelayLine (line, x, size);
        for (long n = 0; n < (long) x.size(); ++n)
            ASSERT_EQ (y[(size_t) n], at (x, n - 48)) << "block " << size << " n " << n;
    }
}

TEST (AlignmentDelayTest, ZeroDelayPassesThroughAndReprepareClears)
{
    AlignmentDelay line;
    line.delayTime = 0.0011f;
    line.prepare ({ 44100.0, 64, 2 });
    const auto x = rampSignal (300);

    for (int d : { 0, -5 })
    {
        // Zero and negative sample delays both switch to bypass, and the output equals the input
        // exactly.
        line.setDelayInSamples (d);
        EXPECT_TRUE (line.isBypassed());
        EXPECT_EQ (runDelayLine (line, x, 64), x);
    }

    line.setDelayInSamples (10);
    runDelayLine (line, x, 64);
    // prepare recomputes the delay from delayTime and empties the store, so the first 48 outputs
    // are zero rather than leftovers from the 10-sample run.
    line.prepare ({ 44100.0, 64, 2 }); // back to 48 samples, with an empty store
    const auto y = runDelayLine (line, x, 64);
    for (long n = 0; n < (long) x.size(); ++n)
        ASSERT_EQ (y[(size_t) n], at (x, n - 48)) << n;
}

TEST (AlignmentDelayTest, ExtraChannelsAreLeftAlone)
{
    AlignmentDelay line;
    line.setDelayInSamples (3);
    // prepare overrides the earlier 3-sample setting from delayTime, which is 0 here, so the line
    // starts bypassed.
    line.prepare ({ 44100.0, 16, 1 }); // delayTime 0: pass-through until a delay is set
    EXPECT_TRUE (line.isBypassed());
    line.setDelayInSamples (3);

    juce::AudioBuffer<double> buffer (2, 8);
    for (int i = 0; i < 8; ++i)
    {
        buffer.setSample (0, i, i + 1.0);
        buffer.setSample (1, i, 100.0 + i);
    }
    line.process (buffer);
    for (int i = 0; i < 8; ++i)
    {
        // Channel 0 holds i + 1 delayed by 3 samples: zero for the first three, then i - 2;
        // channel 1 lies beyond the single prepared channel and is left as it was.
        EXPECT_EQ (buffer.getSample (0, i), i < 3 ? 0.0 : i - 2.0);
        EXPECT_EQ (buffer.getSample (1, i), 100.0 + i);
    }
}
