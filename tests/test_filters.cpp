/*
 * Checks the filter building blocks from coefficients up to grouped loops. These are
 * IirCoefficients normalisation, GlidingIir's per-sample coefficient glide, its direct-form
 * recurrence and block-end denormal flush, and StereoBiquad's magnitude against analogue
 * prototypes. Also covered are StereoBiquad's frequency floor and clamp, pass-through types,
 * channel routing, bypass, block-split independence and guards against runaway settings. The
 * grouped loops (series, side by side, branches) must equal filters run one after another bit for
 * bit, and TptHighPass must equal JUCE's StateVariableTPTFilter. Helpers wrap std::vector data in
 * non-owning JUCE buffers so filtering happens in place, and measure gain by correlating the tail
 * of the output with the test frequency.
 */
#include "dsp/StereoBiquad.h"
#include "dsp/GlidingIir.h"
#include "dsp/TptHighPass.h"
#include "dsp/primitives/Random.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

// Maximum block size 512 and the given channel count; most tests prepare stereo.
juce::dsp::ProcessSpec specAt (double fs, int channels = 2)
{
    return { fs, 512, static_cast<juce::uint32> (channels) };
}

// Uniform noise in plus or minus amplitude from a seeded k340::Random, so equal seeds give equal
// vectors.
std::vector<double> noise (size_t n, std::uint64_t seed, double amplitude = 0.5)
{
    k340::Random rng (seed);
    std::vector<double> v (n);
    for (auto& x : v)
        x = amplitude * (2.0 * rng.nextDouble() - 1.0);
    return v;
}

// Starts at phase zero, matching the absolute-index phase used by amplitudeAt.
std::vector<double> sine (size_t n, double freq, double fs, double amplitude = 0.5)
{
    std::vector<double> v (n);
    for (size_t i = 0; i < n; ++i)
        v[i] = amplitude * std::sin (2.0 * pi * freq * static_cast<double> (i) / fs);
    return v;
}

// Runs one channel's samples through the filter in a single block, channel 0 or 1 of a stereo buffer.
void run (StereoBiquad& f, std::vector<double>& data, int channel = 0)
{
    // The other channel gets zeros, so the filter always sees a two-channel buffer and the chosen
    // channel is filtered in place.
    std::vector<double> other (data.size(), 0.0);
    double* chans[2] = { channel == 0 ? data.data() : other.data(), channel == 0 ? other.data() : data.data() };
    // This JUCE constructor refers to the given channel pointers instead of allocating, so the
    // output lands in data.
    juce::AudioBuffer<double> buffer (chans, 2, static_cast<int> (data.size()));
    f.process (buffer);
}

// 60000 zero samples, 1.25 s at 48 kHz, is many times the glide time constant of about 1000
// samples at 44.1 kHz, so coefficient glides and the prepare fade are finished afterwards.
void settle (StereoBiquad& f, size_t samples = 60000)
{
    std::vector<double> zeros (samples, 0.0);
    run (f, zeros, 0);
}

// Amplitude of the component at freq over a whole number of cycles at the end of the signal.
double amplitudeAt (const std::vector<double>& y, double freq, double fs, size_t window)
{
    double s = 0.0, c = 0.0;
    // The window must hold a whole number of cycles for the result to be exact. For example, 1 kHz
    // at 48 kHz repeats every 48 samples, so a 4800-sample window covers 100 cycles.
    const size_t start = y.size() - window;
    for (size_t i = start; i < y.size(); ++i)
    {
        const double ph = 2.0 * pi * freq * static_cast<double> (i) / fs;
        s += y[i] * std::sin (ph);
        c += y[i] * std::cos (ph);
    }
    // A single-frequency correlation: twice the magnitude of the sine and cosine sums over the
    // window length gives the peak amplitude of that component.
    return 2.0 * std::sqrt (s * s + c * c) / static_cast<double> (window);
}

double measuredGain (StereoBiquad& f, double freq, double fs)
{
    // One second at 48 kHz with measurement over the last 4800 samples. Every frequency used
    // below, from 50 Hz (5 cycles) to 12 kHz (1200 cycles), fits a whole number of times into that
    // window.
    auto x = sine (48000, freq, fs, 0.25);
    run (f, x, 0);
    return amplitudeAt (x, freq, fs, 4800) / 0.25;
}

double toDb (double g) { return 20.0 * std::log10 (g); }

// Analogue prototypes of each response, evaluated at the prewarped frequency the bilinear
// transform maps `freq` to.
double analyticGain (int type, double f0, double q, double g, double freq, double fs)
{
    using C = std::complex<double>;
    // The bilinear transform's prewarp, normalised so that f0 lands at s = j. The prototypes below
    // therefore all have their corner at 1.
    const C s (0.0, std::tan (pi * freq / fs) / std::tan (pi * f0 / fs));
    // With A = sqrt(g), the peak at s = j gives (-1 + jA/q + 1)/(-1 + j/(Aq) + 1) = A², which is
    // g. At s = 0 the low shelf gives A·A = g, and as s grows the high shelf tends to A·A = g.
    const double A = std::sqrt (g), sA = std::sqrt (A);
    C h;
    switch (type)
    {
        case StereoBiquad::LowPass: h = 1.0 / (s * s + s / q + 1.0); break;
        case StereoBiquad::HighPass: h = s * s / (s * s + s / q + 1.0); break;
        case StereoBiquad::BandPass: h = (s / q) / (s * s + s / q + 1.0); break;
        case StereoBiquad::Peak: h = (s * s + s * (A / q) + 1.0) / (s * s + s / (A * q) + 1.0); break;
        case StereoBiquad::LowShelf: h = A * (s * s + (sA / q) * s + A) / (A * s * s + (sA / q) * s + 1.0); break;
        case StereoBiquad::HighShelf: h = A * (A * s * s + (sA / q) * s + 1.0) / (s * s + (sA / q) * s + A); break;
        // Types with no formula are expected to leave the signal alone, matching the pass-through
        // test.
        default: h = 1.0; break;
    }
    return std::abs (h);
}

// A flat copy of the stored coefficients, so whole sets can be compared with ==.
std::vector<double> listOf (const IirCoefficients& c)
{
    return std::vector<double> (c.getRawCoefficients(), c.getRawCoefficients() + c.size());
}
} // namespace

//==============================================================================
TEST (GlidingIirTest, CoefficientListNormalisesAndZeroA0GivesZeroSet)
{
    IirCoefficients c;
    // The default set is first order, b0 = 1 with zero b1 and a1, so it passes input unchanged.
    EXPECT_EQ (listOf (c), (std::vector<double> { 1.0, 0.0, 0.0 }));
    EXPECT_EQ (c.getFilterOrder(), 1u);

    // Every value is divided by a0 = 2 and a0 itself is dropped, leaving b0 b1 b2 a1 a2 = 1 2 3 4
    // 5.
    c.assignImpl (2.0, 4.0, 6.0, 2.0, 8.0, 10.0);
    EXPECT_EQ (listOf (c), (std::vector<double> { 1.0, 2.0, 3.0, 4.0, 5.0 }));
    EXPECT_EQ (c.getFilterOrder(), 2u);

    // A zero a0 yields the five-value all-zero set instead of a division by zero.
    c.assignImpl (2.0, 4.0, 6.0, 0.0, 8.0, 10.0);
    EXPECT_EQ (listOf (c), (std::vector<double> (5, 0.0)));
}

TEST (GlidingIirTest, GlideStepAndTimeConstantFollowTheSampleRate)
{
    // step = single(0.001 * 44100) / fs: about 1000 samples to cover 1 - 1/e at every rate
    for (double fs : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (fs);
        GlidingIir f;
        f.prepare (specAt (fs, 1));
        // After assignBiquad, smoothed slots 0 to 2 hold b0 to b2, slot 3 is b3, and slots 4 and 5
        // hold a1 and a2. The glide starts from the default set, where b0 is 1 and the rest are 0.
        f.assignBiquad (0.5, 0.2, 0.1, 1.0, -0.3, 0.2);

        std::vector<double> x (1, 0.0);
        f.process (x.data(), x.data(), 1);
        // The step is computed in single precision and then widened, so the expectation carries
        // the same rounding. At 44.1 kHz it is about 0.001, so b0 moves from 1 to about 0.9995
        // after one sample.
        const double step = static_cast<double> (0.001f * 44100.0f) / fs;
        EXPECT_NEAR (f.getSmoothedValue (0), 1.0 + (0.5 - 1.0) * step, 1e-15);
        EXPECT_NEAR (f.getSmoothedValue (4), -0.3 * step, 1e-15);
        EXPECT_DOUBLE_EQ (f.getSmoothedValue (3), 0.0); // b3 unused by a biquad

        // About 1000 samples scaled to the rate, minus the one already processed. For example, at
        // 96 kHz lround(2176.87) - 1 gives 2176, and after that many steps the remaining fraction
        // of the move is close to e^-1, about 0.368.
        const auto samples = static_cast<size_t> (std::lround (1000.0 * fs / 44100.0)) - 1;
        std::vector<double> rest (samples, 0.0);
        f.process (rest.data(), rest.data(), samples);
        EXPECT_NEAR ((f.getSmoothedValue (0) - 0.5) / (1.0 - 0.5), std::exp (-1.0), 2e-3);
        EXPECT_NEAR (f.getSmoothedValue (5) / 0.2, 1.0 - std::exp (-1.0), 2e-3);
    }
}

TEST (GlidingIirTest, SettledRecurrenceMatchesDirectFormForEveryOrder)
{
    // Each list is b0 to bN followed by a1 to aN, with a0 taken as 1, for orders one to four.
    const std::vector<IirCoefficients> lists {
        { 0.4, 0.3, -0.5 },
        { 0.2, 0.4, 0.2, -0.6, 0.25 },
        { 0.1, 0.3, 0.3, 0.1, -0.5, 0.3, -0.05 },
        { 0.1, 0.2, 0.3, 0.2, 0.1, -0.4, 0.2, -0.1, 0.05 }, // fourth order: no glide
    };

    for (const auto& list : lists)
    {
        SCOPED_TRACE (list.getFilterOrder());
        GlidingIir f;
        f.prepare (specAt (44100.0, 1));
        f.setCoefficients (list);
        // 40000 zero samples finish any glide and leave the internal state at zero, so the
        // reference below can start from empty history.
        std::vector<double> warm (40000, 0.0);
        f.process (warm.data(), warm.data(), warm.size());

        const size_t order = list.getFilterOrder();
        auto x = noise (256, 7);
        std::vector<double> y (x.size());
        f.process (x.data(), y.data(), x.size());

        // y[n] = sum b[i] x[n-i] - sum a[j] y[n-j]
        for (size_t n = 0; n < x.size(); ++n)
        {
            double ref = 0.0;
            // Terms before the first sample are skipped, which matches the zeroed state. With
            // order 2 the list is b0 b1 b2 a1 a2, so a_j sits at index order + j, and a1 is at
            // index 3.
            for (size_t i = 0; i <= order && i <= n; ++i)
                ref += list[i] * x[n - i];
            for (size_t j = 1; j <= order && j <= n; ++j)
                ref -= list[order + j] * y[n - j];
            // 1e-12 absorbs differences in summation order between the filter and this reference.
            ASSERT_NEAR (y[n], ref, 1e-12) << "sample " << n;
        }
    }
}

TEST (GlidingIirTest, BlockEndFlushesOnlyDenormalRangeState)
{
    GlidingIir f;
    f.prepare (specAt (44100.0, 1));
    f.setCoefficients ({ 1.0, 0.5, 0.0, -0.5, 0.0 }); // s1 = 0.5 x - (-0.5) y
    std::vector<double> warm (40000, 0.0);
    f.process (warm.data(), warm.data(), warm.size());

    // With y = x = 4e-9, the state becomes 0.5·4e-9 + 0.5·4e-9 = 4e-9, and the flush zeroes it at
    // block end. At 4e-8 the state is kept, so the flush threshold lies between the two values.
    std::vector<double> x { 4e-9 };
    f.process (x.data(), x.data(), 1);
    EXPECT_EQ (f.getState()[0], 0.0); // 4e-9 would be left behind

    x = { 4e-8 };
    f.process (x.data(), x.data(), 1);
    EXPECT_NEAR (f.getState()[0], 4e-8, 1e-20);
}

//==============================================================================
TEST (StereoBiquadTest, PeakFadesInFromFlatAfterPrepareThenReachesItsGain)
{
    const double fs = 48000.0;
    StereoBiquad f (StereoBiquad::Peak);
    f.setFrequency (1000.0f);
    f.setQ (0.707f);
    f.setGain (std::pow (10.0f, 6.0f / 20.0f));
    f.prepare (specAt (fs));
    // The fade from flat after prepare is not a pending coefficient update.
    EXPECT_FALSE (f.hasPendingUpdate());

    auto x = sine (100, 1000.0, fs);
    auto y = x;
    run (f, y);
    double ex = 0.0, ey = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        ex += x[i] * x[i];
        ey += y[i] * y[i];
    }
    // The energy ratio over the first 100 samples stays under 1 dB even though the target is +6
    // dB.
    EXPECT_LT (10.0 * std::log10 (ey / ex), 1.0);

    settle (f);
    EXPECT_NEAR (toDb (measuredGain (f, 1000.0, fs)), 6.0, 0.1);
}

TEST (StereoBiquadTest, SnapEndsTheGlideOfAPendingRetuneAtOnce)
{
    const double fs = 48000.0;
    // Gain at 1 kHz over 20 ms right after a retune from flat to +6 dB, with or without a snap.
    const auto gainAfterRetune = [fs] (bool snap)
    {
        StereoBiquad f (StereoBiquad::Peak);
        f.setFrequency (1000.0f);
        f.setQ (0.707f);
        f.prepare (specAt (fs));
        settle (f);
        f.setGain (std::pow (10.0f, 6.0f / 20.0f));
        // Sets +6 dB as the new target; without a snap the coefficients glide towards it from the
        // settled flat set.
        f.updateCoefficients();
        if (snap)
        {
            f.snapToTarget();
            EXPECT_FALSE (f.hasPendingUpdate());
            for (int ch = 0; ch < 2; ++ch)
                for (size_t i = 0; i < 5; ++i)   // b0 b1 b2 a1 a2
                    EXPECT_EQ (f.getFilter (ch).getSmoothedValue (i < 3 ? i : i + 1), f.getFilter (ch).getCoefficients()[i]);
        }
        // 960 samples is 20 ms at 48 kHz, and the last 480 hold ten whole cycles of 1 kHz.
        auto x = sine (960, 1000.0, fs, 0.25);
        run (f, x, 0);
        return toDb (amplitudeAt (x, 1000.0, fs, 480) / 0.25);
    };
    EXPECT_LT (gainAfterRetune (false), 4.5) << "a retune glides";
    EXPECT_NEAR (gainAfterRetune (true), 6.0, 0.2);
}

TEST (StereoBiquadTest, MagnitudeOfEveryTypeMatchesItsAnaloguePrototype)
{
    struct Case
    {
        int type;
        float f0, q, gain;
    };
    // Gains are linear: 4 is a +12 dB peak, 2 a +6 dB low shelf, and 0.5 a -6 dB high shelf.
    const Case cases[] {
        { StereoBiquad::LowPass, 1000.0f, 0.707f, 1.0f },
        { StereoBiquad::HighPass, 200.0f, 2.0f, 1.0f },
        { StereoBiquad::BandPass, 3000.0f, 0.4f, 1.0f },
        { StereoBiquad::Peak, 1000.0f, 1.0f, 4.0f },
        { StereoBiquad::LowShelf, 150.0f, 0.5f, 2.0f },
        { StereoBiquad::HighShelf, 8000.0f, 0.4f, 0.5f },
    };
    const double fs = 48000.0;

    for (const auto& c : cases)
    {
        for (double freq : { 50.0, 200.0, 1000.0, 3000.0, 12000.0 })
        {
            SCOPED_TRACE (testing::Message() << "type " << c.type << " at " << freq << " Hz");
            StereoBiquad f (c.type);
            f.setFrequency (c.f0);
            f.setQ (c.q);
            f.setGain (c.gain);
            f.prepare (specAt (fs));
            settle (f);
            // 0.02 dB leaves little room, so any error in prewarping or shelf slope would show.
            EXPECT_NEAR (toDb (measuredGain (f, freq, fs)), toDb (analyticGain (c.type, c.f0, c.q, c.gain, freq, fs)), 0.02);
        }
    }
}

TEST (StereoBiquadTest, FrequencyFloorsAndClamps)
{
    const double fs = 44100.0;

    // setFrequency: 0 becomes 5 Hz; a missing right value copies the floored left
    StereoBiquad lp (StereoBiquad::LowPass);
    lp.setFrequency (0.0f);
    EXPECT_EQ (static_cast<float> (lp.frequency[0]), 5.0f);
    EXPECT_EQ (static_cast<float> (lp.frequency[1]), 5.0f);
    lp.setFrequency (-3.0f, 440.0f);
    EXPECT_EQ (static_cast<float> (lp.frequency[0]), 5.0f);
    EXPECT_EQ (static_cast<float> (lp.frequency[1]), 440.0f);

    // Prepare computes the coefficients, so the returned left-channel set reflects the frequency,
    // the gain of 2 and the left modulation offset.
    auto coefficientsAt = [fs] (int type, float freq, float mod)
    {
        StereoBiquad f (type);
        f.setFrequency (freq);
        f.setGain (2.0f);
        f.frequencyMod[0] = mod;
        f.prepare (specAt (fs));
        return listOf (f.getFilter (0).getCoefficients());
    };

    for (int type : { 1, 3, 4, 5, 7, 8 })
    {
        SCOPED_TRACE (type);
        // above 0.476 fs: the clamp, for every type
        const float top = static_cast<float> (0.476 * fs);
        EXPECT_EQ (coefficientsAt (type, 0.6f * static_cast<float> (fs), 0.0f), coefficientsAt (type, top, 0.0f));
        EXPECT_NE (coefficientsAt (type, 0.45f * static_cast<float> (fs), 0.0f), coefficientsAt (type, top, 0.0f));

        // 1 Hz through the modulation offset: gain-bearing types floor at 2 Hz, the others do not
        const bool floored = type == StereoBiquad::Peak || type == StereoBiquad::LowShelf || type == StereoBiquad::HighShelf;
        // 2 Hz with a -0.5 offset gives 1 Hz, per the comment above. Only the floored types must
        // give the same coefficients as at 2 Hz.
        const auto at1 = coefficientsAt (type, 2.0f, -0.5f);
        const auto at2 = coefficientsAt (type, 2.0f, 0.0f);
        EXPECT_EQ (at1 == at2, floored);
    }
}

TEST (StereoBiquadTest, TypesWithoutAFormulaPassAudioThrough)
{
    // The input must come back bit-identical over three blocks that alternate the channel, change
    // the frequency between blocks and carry a right-side modulation offset.
    for (int type : { 0, 2, 6, 9 })
    {
        SCOPED_TRACE (type);
        StereoBiquad f (type);
        f.setFrequency (300.0f);
        f.setQ (4.0f);
        f.setGain (8.0f);
        f.frequencyMod[1] = 0.3f;
        f.prepare (specAt (48000.0));
        for (int block = 0; block < 3; ++block)
        {
            const auto x = noise (1024, 100 + static_cast<std::uint64_t> (block));
            auto y = x;
            run (f, y, block % 2);
            ASSERT_EQ (y, x);
            f.setFrequency (40.0f + 100.0f * static_cast<float> (block));
        }
    }
}

TEST (StereoBiquadTest, ChannelRoutingMonoAndExtraChannels)
{
    const double fs = 48000.0;
    auto makeFilter = [fs]
    {
        auto f = std::make_unique<StereoBiquad> (StereoBiquad::LowPass);
        // 500 Hz on the left and 5 kHz on the right; prepared for three channels so the
        // three-channel buffer below is within the spec.
        f->setFrequency (500.0f, 5000.0f);
        f->prepare (specAt (fs, 3));
        return f;
    };
    const auto input = noise (2048, 3);

    // Stereo reference: left is filtered at 500 Hz, right at 5 kHz.
    auto ref = makeFilter();
    auto refLeft = input, refRight = input;
    {
        double* chans[2] = { refLeft.data(), refRight.data() };
        juce::AudioBuffer<double> b (chans, 2, 2048);
        ref->process (b);
    }
    // Guards the routing checks below: with equal sides, a swapped routing would still pass.
    ASSERT_NE (refLeft, refRight);

    // Mono: the left filter.
    auto mono = makeFilter();
    auto monoData = input;
    {
        double* chans[1] = { monoData.data() };
        juce::AudioBuffer<double> b (chans, 1, 2048);
        mono->process (b);
    }
    EXPECT_EQ (monoData, refLeft);

    // Three channels: the third is not touched.
    auto three = makeFilter();
    auto c0 = input, c1 = input, c2 = input;
    {
        double* chans[3] = { c0.data(), c1.data(), c2.data() };
        juce::AudioBuffer<double> b (chans, 3, 2048);
        three->process (b);
    }
    EXPECT_EQ (c0, refLeft);
    EXPECT_EQ (c1, refRight);
    EXPECT_EQ (c2, input);
}

TEST (StereoBiquadTest, BypassLeavesAudioAndStateAndResumesFromThem)
{
    const double fs = 48000.0;
    StereoBiquad f (StereoBiquad::Peak), ref (StereoBiquad::Peak);
    for (auto* m : { &f, &ref })
    {
        m->setFrequency (800.0f);
        m->setGain (3.0f);
        m->prepare (specAt (fs));
    }

    auto a = noise (700, 11), aRef = a;
    run (f, a);
    run (ref, aRef);
    const auto stateBefore = f.getFilter (0).getState();
    const double b0Before = f.getFilter (0).getSmoothedValue (0);

    // While bypassed the audio must pass untouched and both filter state and smoothed coefficients
    // must stay frozen.
    f.bypassed = true;
    const auto skipped = noise (500, 12);
    auto y = skipped;
    run (f, y);
    EXPECT_EQ (y, skipped);
    EXPECT_EQ (f.getFilter (0).getState(), stateBefore);
    EXPECT_EQ (f.getFilter (0).getSmoothedValue (0), b0Before);

    f.bypassed = false;
    auto b = noise (700, 13), bRef = b;
    run (f, b);
    run (ref, bRef);
    // After resuming, output matches a filter that never saw the skipped block, so bypass acts as
    // if that block did not exist.
    EXPECT_EQ (b, bRef);
}

TEST (StereoBiquadTest, UnityGainPeakAndShelvesAreFlat)
{
    for (int type : { StereoBiquad::Peak, StereoBiquad::LowShelf, StereoBiquad::HighShelf })
    {
        SCOPED_TRACE (type);
        StereoBiquad f (type);
        f.setFrequency (1200.0f);
        f.setQ (0.9f);
        f.setGain (1.0f);
        f.prepare (specAt (44100.0));
        const auto x = noise (4096, 21);
        auto y = x;
        run (f, y);
        // Unity gain must stay within 1e-12 of the input from the first sample, prepare fade
        // included.
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_NEAR (y[i], x[i], 1e-12) << "sample " << i;
    }
}

TEST (StereoBiquadTest, StereoPairIsBitIdenticalToEachChannelOnItsOwn)
{
    // Both channels run in one loop; each must give exactly what its filter gives alone, while
    // settled, while gliding after a retune, and with different settings per side.
    const auto leftIn = noise (6000, 11), rightIn = noise (6000, 12);
    for (int type : { (int) StereoBiquad::Peak, (int) StereoBiquad::LowPass, (int) StereoBiquad::HighShelf })
    {
        // A mono buffer runs the left filter, so the right side alone is a filter set to it.
        StereoBiquad stereo (type), leftOnly (type), rightOnly (type);
        for (auto* f : { &stereo, &leftOnly, &rightOnly })
        {
            const bool right = f == &rightOnly;
            // The stereo and left-only filters get different left and right settings. rightOnly
            // gets the right-side values on both sides, because a mono buffer runs only its left
            // filter.
            f->setFrequency (right ? 2500.0f : 900.0f, 2500.0f);
            f->setQ (right ? 1.3f : 0.8f, 1.3f);
            f->setGain (right ? 0.6f : 1.8f, 0.6f);
            f->prepare (specAt (48000.0));
        }
        auto l = leftIn, r = rightIn, lAlone = leftIn, rAlone = rightIn;
        for (size_t pos = 0; pos < l.size(); pos += 500)
        {
            // Only the left side is retuned, in the stereo filter and in leftOnly, so the left
            // glides while the right stays settled.
            if (pos == 3000) // retune one side only, mid-run
                for (auto* f : { &stereo, &leftOnly })
                    f->setFrequency (400.0f, 2500.0f);
            double* both[2] = { l.data() + pos, r.data() + pos };
            juce::AudioBuffer<double> b (both, 2, 500);
            stereo.process (b);
            double* one[1] = { lAlone.data() + pos };
            juce::AudioBuffer<double> bl (one, 1, 500);
            leftOnly.process (bl);
            one[0] = rAlone.data() + pos;
            juce::AudioBuffer<double> br (one, 1, 500);
            rightOnly.process (br);
        }
        for (size_t i = 0; i < l.size(); ++i)
        {
            ASSERT_EQ (l[i], lAlone[i]) << "type " << type << " left sample " << i;
            ASSERT_EQ (r[i], rAlone[i]) << "type " << type << " right sample " << i;
        }
        EXPECT_NE (l[100], leftIn[100]); // the filter does act
    }
}

TEST (StereoBiquadTest, SplitBlocksGiveTheSameOutputAsOneBlock)
{
    const double fs = 44100.0;
    const auto input = noise (8192, 5);

    auto render = [&] (const std::vector<size_t>& pattern)
    {
        StereoBiquad f (StereoBiquad::HighShelf);
        f.setFrequency (3000.0f);
        f.setGain (0.3f);
        f.setQ (0.6f);
        f.prepare (specAt (fs));
        auto left = input, right = input;
        size_t pos = 0, k = 0;
        while (pos < input.size())
        {
            if (pos == 4096) // the same retune mid-glide in every run
            {
                f.setFrequency (700.0f);
                f.setGain (2.5f);
            }
            size_t n = std::min (pattern[k++ % pattern.size()], input.size() - pos);
            // Blocks are cut so that one ends exactly at sample 4096, so the retune lands on the
            // same sample for every pattern.
            n = pos < 4096 ? std::min (n, 4096 - pos) : n;
            double* chans[2] = { left.data() + pos, right.data() + pos };
            juce::AudioBuffer<double> b (chans, 2, static_cast<int> (n));
            f.process (b);
            pos += n;
        }
        return left;
    };

    const auto whole = render ({ 4096 });
    // Pattern { 1 } processes one sample per block; the other pattern mixes odd sizes that do not
    // divide 4096.
    for (const auto& pattern : { std::vector<size_t> { 1 }, std::vector<size_t> { 3, 64, 511, 17, 256 } })
    {
        const auto split = render (pattern);
        for (size_t i = 0; i < whole.size(); ++i)
            ASSERT_NEAR (split[i], whole[i], 1e-7) << "sample " << i; // block-end flush moves at most 1e-8
    }
}

TEST (StereoBiquadTest, SettingsThatWouldRunAwayGiveSilenceInstead)
{
    struct Case
    {
        int type;
        float gain, q, frequencyMod;
    };
    const Case cases[] {
        { StereoBiquad::Peak, 0.0f, 0.7f, 0.0f },     // zero gain on a peak: NaN coefficients
        { StereoBiquad::LowPass, 1.0f, 0.0f, 0.0f },  // zero Q
        { StereoBiquad::LowPass, 1.0f, -0.5f, 0.0f }, // negative Q: poles outside the circle
        { StereoBiquad::HighPass, 1.0f, 0.7f, -1.5f }, // corner pushed below 0 Hz
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.type);
        StereoBiquad f (c.type);
        f.setFrequency (1000.0f);
        // Q, gain and modulation offset are written straight into the per-channel fields;
        // frequency still goes through setFrequency.
        f.q[0] = c.q;
        f.q[1] = c.q;
        f.gain[0] = c.gain;
        f.gain[1] = c.gain;
        f.frequencyMod[0] = c.frequencyMod;
        f.frequencyMod[1] = c.frequencyMod;
        f.prepare (specAt (48000.0));
        // Settings like these must yield the all-zero coefficient set.
        EXPECT_EQ (listOf (f.computeCoefficients (0)), std::vector<double> (5, 0.0));

        // 60000 samples of full-scale noise must come out finite and end at exactly zero.
        auto y = noise (60000, 8, 1.0);
        run (f, y);
        for (double v : y)
            ASSERT_TRUE (std::isfinite (v));
        EXPECT_EQ (y.back(), 0.0);
    }
}

//==============================================================================
// The grouped loops (in series, side by side, in branches) against the same filters run one
// after another with process(): the same bits, gliding or settled, and the right-channel
// "heard" flags of the series loop.
namespace
{
struct FilterSet
{
    std::vector<std::unique_ptr<StereoBiquad>> filters;

    // Peaks and shelves at spread frequencies; every other one retuned after a settled start so
    // it glides, one bypassed when asked.
    explicit FilterSet (int count, bool withBypassed = false)
    {
        // The five types are cycled, so a set of six repeats Peak once.
        const int types[] { StereoBiquad::Peak, StereoBiquad::LowShelf, StereoBiquad::HighShelf, StereoBiquad::LowPass, StereoBiquad::HighPass };
        for (int k = 0; k < count; ++k)
        {
            auto f = std::make_unique<StereoBiquad> (types[k % 5]);
            // Filter k sits at (k + 1) times 80 Hz on the left and (k + 1) times 95 Hz on the
            // right, so the two sides differ in every filter.
            f->setFrequency (80.0f * (float) (k + 1), 95.0f * (float) (k + 1));
            f->setQ (0.8f);
            f->setGain (1.5f);
            f->prepare ({ 48000.0, 512, 2 });
            // A snap makes every filter start settled. Odd-indexed ones are then retuned to
            // different left and right gains, so they glide from their first processed block.
            f->snapToTarget();
            if (k % 2 == 1)
                f->setGain (0.6f, 2.2f);
            // Only index 1 is bypassed, and only when asked for.
            f->bypassed = withBypassed && k == 1;
            filters.push_back (std::move (f));
        }
    }
};

juce::AudioBuffer<double> noiseBlock (int length, std::uint32_t seed, bool silentRight = false)
{
    juce::AudioBuffer<double> b (2, length);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
        {
            // Unsigned arithmetic wraps modulo 2^32, so this sequence is the same on every
            // platform.
            seed = seed * 1664525u + 1013904223u;
            // The top 24 bits, 0 to 16777215, divided by 2^23 give 0 to just under 2; subtracting
            // 1 gives values from -1 to just under 1.
            b.setSample (ch, i, silentRight && ch == 1 ? 0.0 : (double) (seed >> 8) / 8388608.0 - 1.0);
        }
    return b;
}

// memcmp compares bit patterns, so 0.0 against -0.0 counts as a difference. b must have at least
// a's channels and samples.
bool sameBits (const juce::AudioBuffer<double>& a, const juce::AudioBuffer<double>& b)
{
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (double) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}
} // namespace

TEST (StereoBiquadGroupsTest, GroupedLoopsGiveTheBitsOfOneFilterAfterAnother)
{
    for (int block : { 1, 31, 32, 33, 512, 700 })
    {
        // In series, with and without glides, over enough blocks (but at most 2000) for the
        // glides to reach their end test and end.
        FilterSet grouped (6), alone (6);
        // Block 1 gets 2000 rounds, block 31 gets 1290, and block 512 gets 78, which is 39936
        // samples, enough for the glides to end.
        const int rounds = std::min (2000, std::max (12, 40000 / block));
        for (int round = 0; round < rounds; ++round)
        {
            auto a = noiseBlock (block, (std::uint32_t) (round + 1));
            auto b = a;
            std::vector<StereoBiquad*> list;
            for (auto& f : grouped.filters)
                list.push_back (f.get());
            StereoBiquad::processInSeries (list.data(), list.size(), a);
            for (auto& f : alone.filters)
                f->process (b);
            ASSERT_TRUE (sameBits (a, b)) << "series, block " << block << ", round " << round;

            auto c = noiseBlock (block, (std::uint32_t) (round + 100));
            auto d = c;
            // The flags array holds one more entry than there are filters, as in the three-filter
            // call further down.
            bool heard[7] {};
            ASSERT_TRUE (StereoBiquad::processInSeriesTogether (list.data(), list.size(), c, heard));
            for (auto& f : alone.filters)
                f->process (d);
            ASSERT_TRUE (sameBits (c, d)) << "series together, block " << block << ", round " << round;
        }

        // Side by side, each on its own buffer; eleven with one bypassed, more than one loop takes.
        constexpr int sideCount = 11;
        FilterSet sideBySide (sideCount, true), single (sideCount, true);
        for (int round = 0; round < 4; ++round)
        {
            std::vector<juce::AudioBuffer<double>> mine, theirs;
            for (int k = 0; k < sideCount; ++k)
                mine.push_back (noiseBlock (block, (std::uint32_t) (7 * k + round)));
            theirs = mine;
            StereoBiquad* filters[sideCount];
            juce::AudioBuffer<double>* buffers[sideCount];
            for (int k = 0; k < sideCount; ++k)
            {
                filters[k] = sideBySide.filters[(size_t) k].get();
                buffers[k] = &mine[(size_t) k];
                single.filters[(size_t) k]->process (theirs[(size_t) k]);
            }
            // Each filter processes only its own buffer, and the bypassed one must leave its
            // buffer unchanged, as its single counterpart does.
            StereoBiquad::processTogether (filters, buffers, sideCount);
            for (int k = 0; k < sideCount; ++k)
                ASSERT_TRUE (sameBits (mine[(size_t) k], theirs[(size_t) k])) << "side by side " << k << ", block " << block;
        }
    }
}

TEST (StereoBiquadGroupsTest, BranchesAndHeardFlags)
{
    // Five branches of two settled filters, each from a copy of the same input (four at a time in
    // AVX-512 registers where the processor has them).
    FilterSet firsts (5), seconds (5), firstsAlone (5), secondsAlone (5);
    // Snapping again ends the glides FilterSet started, so every branch filter is settled.
    for (auto* set : { &firsts, &seconds, &firstsAlone, &secondsAlone })
        for (auto& f : set->filters)
            f->snapToTarget();
    const auto input = noiseBlock (300, 9);
    std::vector<juce::AudioBuffer<double>> outputs (5, juce::AudioBuffer<double> (2, 300));
    StereoBiquad* f1[5];
    StereoBiquad* f2[5];
    juce::AudioBuffer<double>* outs[5];
    for (int b = 0; b < 5; ++b)
    {
        f1[b] = firsts.filters[(size_t) b].get();
        f2[b] = seconds.filters[(size_t) b].get();
        outs[b] = &outputs[(size_t) b];
    }
    // Two blocks, so the state handed back after the first is checked too.
    for (const auto& block : { input, noiseBlock (300, 10) })
    {
        // The shared block is only read. Each branch's two filters write into that branch's own
        // output buffer.
        StereoBiquad::processBranches (f1, f2, 5, block, outs);
        for (int b = 0; b < 5; ++b)
        {
            auto expected = block;
            // The expected result for a branch is a copy of the block run through its first filter
            // and then its second.
            firstsAlone.filters[(size_t) b]->process (expected);
            secondsAlone.filters[(size_t) b]->process (expected);
            ASSERT_TRUE (sameBits (outputs[(size_t) b], expected)) << "branch " << b;
        }
    }

    // A silent right channel stays unheard all the way through; a bypassed filter is refused.
    FilterSet chain (3);
    std::vector<StereoBiquad*> list;
    for (auto& f : chain.filters)
        list.push_back (f.get());
    auto silentRight = noiseBlock (64, 3, true);
    // Flags start true, so the call must clear them itself for a silent right channel.
    bool heard[4] { true, true, true, true };
    ASSERT_TRUE (StereoBiquad::processInSeriesTogether (list.data(), list.size(), silentRight, heard));
    for (bool h : heard)
        EXPECT_FALSE (h);
    auto loud = noiseBlock (64, 4);
    // The same filters and flags with noise on the right must set every flag.
    ASSERT_TRUE (StereoBiquad::processInSeriesTogether (list.data(), list.size(), loud, heard));
    for (bool h : heard)
        EXPECT_TRUE (h);

    FilterSet withBypassed (3, true);
    std::vector<StereoBiquad*> bypassedList;
    for (auto& f : withBypassed.filters)
        bypassedList.push_back (f.get());
    EXPECT_FALSE (StereoBiquad::processInSeriesTogether (bypassedList.data(), bypassedList.size(), loud, heard));
}

// The mid/side colour and crosstalk high-passes were the library's state-variable filter, one call
// per sample; the run-at-a-time copy must keep its bits, state carried across runs included.
TEST (TptHighPassTest, MatchesTheLibraryFilterBitForBit)
{
    struct Case { double rate, cutoff, resonance; };
    // The middle case uses 1/sqrt(2) resonance at 48 kHz. The others use one cutoff and resonance
    // pair at two very different rates.
    for (const auto& c : { Case { 44100.0, 38.52, 0.55 }, Case { 48000.0, 60.0, 1.0 / std::sqrt (2.0) }, Case { 192000.0, 38.52, 0.55 } })
    {
        SCOPED_TRACE (c.rate);
        juce::dsp::StateVariableTPTFilter<double> library;
        library.setType (juce::dsp::StateVariableTPTFilterType::highpass);
        library.setCutoffFrequency (c.cutoff);
        library.setResonance (c.resonance);
        library.prepare ({ c.rate, 512, 2 });
        TptHighPass copy;
        copy.setCutoffFrequency (c.cutoff);
        copy.setResonance (c.resonance);
        copy.prepare (c.rate);

        k340::Random random (5);
        // Runs of 1, 17, 512 and 300 samples alternate over both channels and draw from one
        // generator, so each channel's state must carry across runs of uneven length.
        for (int run : { 1, 17, 512, 300 })
            for (int ch = 0; ch < 2; ++ch)
            {
                std::vector<double> x ((size_t) run);
                for (auto& v : x)
                    v = 2.0 * random.nextDouble() - 1.0;
                auto y = x;
                copy.process (y.data(), run, ch);
                for (int i = 0; i < run; ++i)
                {
                    // The library filter is fed one sample per call with the same input the copy
                    // got as a run, and memcmp requires identical bits.
                    const double expected = library.processSample (ch, x[(size_t) i]);
                    ASSERT_EQ (std::memcmp (&expected, &y[(size_t) i], sizeof expected), 0) << "channel " << ch << " sample " << i;
                }
            }
    }
}
