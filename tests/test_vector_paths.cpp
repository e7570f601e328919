#include <gtest/gtest.h>

#include "dsp/CoefficientGlide.h"
#include "dsp/DynamicEqDetector.h"
#include "dsp/SaturatorShapes.h"
#include "dsp/primitives/FloatLog.h"
#include "dsp/primitives/FloatSine.h"
#include "dsp/primitives/ProcessorFeatures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
std::uint32_t bitsOf (float v)
{
    std::uint32_t b;
    std::memcpy (&b, &v, sizeof b);
    return b;
}

float floatOf (std::uint32_t b)
{
    float v;
    std::memcpy (&v, &b, sizeof v);
    return v;
}

// Both lanes against the library; NaN only has to stay NaN.
void expectLikeLibrary (float a, float b)
{
    alignas (16) float out[4];
    _mm_store_ps (out, floatsine::sinePair (_mm_set_pd ((double) b, (double) a)));
    for (auto [in, got] : { std::pair { a, out[0] }, std::pair { b, out[1] } })
    {
        const float expected = std::sin (in);
        if (std::isnan (expected))
            EXPECT_TRUE (std::isnan (got)) << in;
        else
            ASSERT_EQ (bitsOf (expected), bitsOf (got)) << std::hexfloat << "sin (" << in << ")";
    }
}
} // namespace

// The saturators' cascades rely on these sines matching the library's bit for bit.
TEST (FloatSineTest, MatchesTheLibraryOnASweepOfEveryMagnitudeBelowTheLimit)
{
    // Every 61st bit pattern up to the limit (all exponents, mantissas well spread), both signs.
    const std::uint32_t end = bitsOf (floatsine::limit);
    for (std::uint32_t b = 0; b < end; b += 61)
        expectLikeLibrary (floatOf (b), -floatOf (b));
}

TEST (FloatSineTest, EdgeValuesMatchTheLibrary)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float cases[][2] {
        { 0.0f, -0.0f }, { 1.0e-40f, -1.0e-40f }, { 0x1p-12f, -0x1p-13f }, { 0.75f, 0.7853982f },
        { 1.5707964f, 3.1415927f }, { 4.712389f, 6.2831855f }, { 31.999998f, -31.999998f },
        { 32.0f, 0.5f }, { 0.5f, 53.41f }, { 1.0e6f, -1.0e30f }, { inf, 0.25f },
        { -inf, std::numeric_limits<float>::quiet_NaN() },
    };
    for (const auto& c : cases)
        expectLikeLibrary (c[0], c[1]);
}

// Values that the plain and the fused multiply-add builds of the library round differently:
// above the limit they go to the library itself.
TEST (FloatSineTest, LargeCancellingArgumentsComeFromTheLibrary)
{
    expectLikeLibrary (0x1.ab6152p+5f, 0x1.46b80ep+6f);
    expectLikeLibrary (-0x1.46ba88p+6f, 0x1.46b80ep+6f);
}

//==============================================================================
// The saturators' shapers over runs: every path the processor has gives the scalar bits.
namespace
{
struct ShaperInput
{
    std::vector<double> samples;
    std::vector<float> volumes;
};

// Quiet and loud stretches (the clip's fast division applies only to small values), volumes
// from 0 to 1 and ramps, odd lengths for the tails, and values past the sine's fast range.
ShaperInput makeShaperInput()
{
    ShaperInput in;
    std::uint32_t seed = 12345;
    auto next = [&seed] { seed = seed * 1664525u + 1013904223u; return (double) (seed >> 8) / 16777216.0; };
    for (int i = 0; i < 4099; ++i)
    {
        const double scale = (i / 512) % 3 == 0 ? 0.05 : ((i / 512) % 3 == 1 ? 1.5 : 60.0);
        in.samples.push_back (scale * (2.0 * next() - 1.0));
        in.volumes.push_back (i % 700 < 350 ? (float) next() : (float) (i % 700) / 700.0f);
    }
    in.samples[17] = 0.0;
    in.samples[18] = -0.0;
    in.samples[19] = 1.0e-300;
    return in;
}
} // namespace

TEST (SaturatorShapesTest, EveryPathGivesTheScalarBits)
{
    using saturatorshapes::Path;
    const auto in = makeShaperInput();
    const int n = (int) in.samples.size();

    auto clipped = [&] (Path path)
    {
        auto x = in.samples;
        saturatorshapes::shapeClipRun (x.data(), in.volumes.data(), n, path);
        return x;
    };
    auto cascaded = [&] (Path path)
    {
        std::vector<float> e ((size_t) n);
        saturatorshapes::stageCascadeRun (in.samples.data(), in.volumes.data(), e.data(), n, path);
        return e;
    };

    const auto clipReference = clipped (Path::scalar);
    const auto stageReference = cascaded (Path::scalar);
    for (int i = 0; i < n; i += 97)
        ASSERT_EQ (clipReference[(size_t) i], saturatorshapes::shapeClip (in.samples[(size_t) i], in.volumes[(size_t) i]));

    for (auto path : { Path::sse2, Path::avx, Path::avx512, Path::best })
    {
        const auto c = clipped (path);
        const auto s = cascaded (path);
        ASSERT_EQ (0, std::memcmp (c.data(), clipReference.data(), c.size() * sizeof (double))) << (int) path;
        ASSERT_EQ (0, std::memcmp (s.data(), stageReference.data(), s.size() * sizeof (float))) << (int) path;
    }

    if (! processorfeatures::hasAvx512())
        GTEST_SKIP() << "no AVX-512 here: only the narrower paths were compared";
}

//==============================================================================
// log10 in lanes against the library, over positive normal floats.
TEST (FloatLogTest, MatchesTheLibraryOnASweepOfPositiveNormalFloats)
{
    auto check = [] (float a, float b, float c, float d)
    {
        alignas (16) float out[4];
        _mm_store_ps (out, floatlog::log10Quad (_mm_set_ps (d, c, b, a)));
        const float in[4] { a, b, c, d };
        for (int j = 0; j < 4; ++j)
            ASSERT_EQ (bitsOf (std::log10 (in[j])), bitsOf (out[j])) << std::hexfloat << "log10 (" << in[j] << ")";
    };
    const std::uint32_t first = bitsOf (std::numeric_limits<float>::min());
    const std::uint32_t last = bitsOf (std::numeric_limits<float>::max());
    for (std::uint32_t b = first; b + 3 * 53 <= last; b += 4 * 53)
        check (floatOf (b), floatOf (b + 53), floatOf (b + 2 * 53), floatOf (b + 3 * 53));
    check (std::numeric_limits<float>::min(), 1.0f, std::numeric_limits<float>::max(), 0.99999994f);
    check (0.5f, 2.0f, 1.0000001f, 10.0f);
}

// The band detectors run four to an SSE lane group, or all in one AVX-512 register where the
// processor has it; on either path every sum, envelope and last gain must be what each detector
// gives on its own, for settings that exercise every branch of the law.
TEST (DetectorLanesTest, TogetherGivesEachDetectorsOwnBits)
{
    for (auto [widest, used] : { std::pair { false, 10 }, std::pair { true, 10 }, std::pair { true, 3 } })
    {
        SCOPED_TRACE (testing::Message() << (widest ? "widest, " : "sse, ") << used << " detectors");
        using Detector = DynamicEqDetector<double>;
        constexpr int count = 10;
        const double thresholds[count] { -30, -20, -10, 0, -40, -25, -15, -35, -5, -60 };
        const double knees[count] { 0, 6, 12, 3, 0.5, 0, 10, 2, 4, 0 };
        const double ratios[count] { 4, 2, 1, 8, 0, 1.5, 3, 20, 2.5, 4 };

        Detector together[count], alone[count];
        std::vector<std::vector<double>> inputs (count);
        std::uint32_t seed = 77;
        for (int k = 0; k < count; ++k)
        {
            for (auto* d : { &together[k], &alone[k] })
            {
                d->prepare ({ 48000.0, 512, 1 });
                d->threshold = thresholds[k];
                d->kneeWidth = knees[k];
                d->ratio = ratios[k];
                d->attack = 0.5 + k;
                d->release = 20.0 + 10 * k;
                d->updateTimes();
            }
            // Silence, quiet noise and loud bursts, so envelopes cross the quiet bound both ways.
            for (int i = 0; i < 3000; ++i)
            {
                seed = seed * 1664525u + 1013904223u;
                const double noise = (double) (seed >> 8) / 8388608.0 - 1.0;
                const double level = i < 200 ? 0.0 : ((i / 400 + k) % 3 == 0 ? 1.5 : ((i / 400 + k) % 3 == 1 ? 0.02 : 0.3));
                inputs[(size_t) k].push_back (level * noise);
            }
        }

        double sumsTogether[count] {}, sumsAlone[count] {};
        for (int start = 0; start < 3000; start += 700)
        {
            const int n = std::min (700, 3000 - start);
            Detector* list[count];
            const double* in[count];
            double* sums[count];
            for (int k = 0; k < used; ++k)
            {
                list[k] = &together[k];
                in[k] = inputs[(size_t) k].data() + start;
                sums[k] = &sumsTogether[k];
                alone[k].accumulateGainDb (in[k], n, sumsAlone[k]);
            }
            Detector::accumulateGainDbTogether (list, in, sums, used, n, widest);
            for (int k = 0; k < used; ++k)
            {
                ASSERT_EQ (sumsTogether[k], sumsAlone[k]) << "detector " << k << " at " << start;
                ASSERT_EQ (bitsOf (together[k].getEnvelope()), bitsOf (alone[k].getEnvelope())) << k;
                ASSERT_EQ (bitsOf (together[k].gainChange), bitsOf (alone[k].gainChange)) << k;
            }
        }
        // The loud bursts really were compressed somewhere.
        EXPECT_LT (*std::min_element (std::begin (sumsAlone), std::end (sumsAlone)), -100.0);
    }
}

// The biquad pairs' coefficient glide: the AVX-512 path must give the SSE pairs' bits, the snap
// to the targets included (one lane arriving well before the other).
TEST (CoefficientGlideTest, WidePathGivesThePairsBits)
{
    if (! processorfeatures::hasAvx512())
        GTEST_SKIP() << "no AVX-512 here";
    for (bool checked : { false, true })
    {
        SCOPED_TRACE (checked);
        __m128d current[2][5], target[5], coefficient[5];
        for (int j = 0; j < 5; ++j)
        {
            // Left lane starts within a few steps of its targets, right lane far away.
            const double t = 0.3 * j - 0.7;
            target[j] = _mm_set_pd (-t, t);
            current[0][j] = current[1][j] = _mm_set_pd (-t + 0.5 + j, t + 3.0e-6 * (j + 1));
            coefficient[j] = _mm_set_pd (0.01, 0.25);
        }
        __m128d outPairs[32][5], outWide[32][5];
        for (int run = 0; run < 4; ++run)
        {
            coefficientglide::runInPairs (current[0], target, coefficient, checked, outPairs, 32);
            coefficientglide::runWide (current[1], target, coefficient, checked, outWide, 32);
            ASSERT_EQ (std::memcmp (outPairs, outWide, sizeof outPairs), 0) << "run " << run;
            ASSERT_EQ (std::memcmp (current[0], current[1], sizeof current[0]), 0) << "run " << run;
        }
        // With the check on, the left lane snapped exactly onto its targets; the right is gliding still.
        alignas (16) double v[2];
        _mm_store_pd (v, current[0][2]);
        if (checked)
        {
            EXPECT_EQ (v[0], 0.3 * 2 - 0.7);
        }
        EXPECT_GT (std::abs (v[1] + (0.3 * 2 - 0.7)), 0.1);
    }
}
