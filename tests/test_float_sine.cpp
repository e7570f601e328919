#include <gtest/gtest.h>

#include "dsp/primitives/FloatSine.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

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
