/*
 * Computes two saturation shapes over runs of double samples with per-sample float volumes: a clip
 * that blends the dry sample with a three-stage cubic cascade, and a three-sine cascade that
 * writes float results to a separate array. Each shape has a scalar form and, when SSE2 is
 * compiled in, forms that take 2, 4 or 8 samples per step in the scalar order of operations,
 * finishing any remainder with the scalar form. shapeClipRun and stageCascadeRun choose among them
 * from the processor's features and the requested Path.
 */
#include "dsp/SaturatorShapes.h"

#include "dsp/primitives/ProcessorFeatures.h"

#include <algorithm>
#include <cmath>

#if defined (__SSE2__)
 #include "dsp/primitives/FloatSine.h"
 #include <immintrin.h>
#endif

namespace saturatorshapes
{
// clipGain is 10^(−0.2) ≈ 0.631 and stageGain is 10^(0.2) ≈ 1.585, a −4 dB and +4 dB pair.
const float clipGain = std::pow (10.0f, -0.2f);
const float stageGain = std::pow (10.0f, 0.2f);

float clipCascade (double t) noexcept
{
    // The input is clamped to [−1, 1], then a ← 1.5a(1 − a²/3) runs three times, rounding to float
    // at each stage. ±1 is a fixed point, so full scale gives ±clipGain. For 0.5 the stages give
    // 0.6875, 0.8688 and 0.9753, then about 0.615 after clipGain.
    float a = std::clamp (static_cast<float> (t), -1.0f, 1.0f);
    for (int i = 0; i < 3; ++i)
    {
        const float square = a * a;
        a = static_cast<float> ((1.0 - static_cast<double> (square) / 3.0) * (static_cast<double> (a) * 3.0 * 0.5));
    }
    return a * clipGain;
}

double shapeClip (double sample, float r) noexcept
{
    // The drive r scales the sample, rounded to float, into the cascade, while 1 − r keeps that
    // share of the dry sample: r = 0 returns the sample unchanged and r = 1 returns only the
    // clipped value.
    const double t = static_cast<float> (static_cast<double> (r) * sample);
    const double y = clipCascade (t);
    return static_cast<double> (1.0f - r) * sample + y;
}

float unblockedStageCascade (float t) noexcept
{
    // Three sines run in series; each stage adds an even power of the previous value (b⁸, then c⁴)
    // and subtracts 0.1, and the result is |d²| + d − 0.1. The output is offset from zero: input 0
    // gives c = sin(−0.1), d ≈ −0.198 and an output of about −0.259.
    const float b = std::sin (t);
    const float b8 = b * b * b * b * b * b * b * b;
    const float c = std::sin (b + std::abs (b8) - 0.1f);
    const float c4 = c * c * c * c;
    const float d = std::sin (c + std::abs (c4) - 0.1f);
    return std::abs (d * d) + d - 0.1f;
}

#if defined (__SSE2__)
namespace
{
// Up to this magnitude the clip cascade's division by 3 may be a multiplication by 1/3: the
// three stages then give the same float for every input (checked over all floats up to it).
constexpr float multiplyBelow = 0.3f;

//==============================================================================
// SSE2: two samples per step.

template <bool ByMultiply>
__m128 clipStagesPair (__m128 a) noexcept
{
    // Mirrors clipCascade on the two low lanes: the square is taken in float, 3a·0.5 and 1 − q in
    // double, and each stage rounds back to float, so the rounding points match the scalar form.
    // ByMultiply replaces the division by 3 with a multiplication by 1/3.
    const __m128d one = _mm_set1_pd (1.0), three = _mm_set1_pd (3.0), half = _mm_set1_pd (0.5), third = _mm_set1_pd (1.0 / 3.0);
    for (int i = 0; i < 3; ++i)
    {
        const __m128d square = _mm_cvtps_pd (_mm_mul_ps (a, a));
        const __m128d scaled = _mm_mul_pd (_mm_mul_pd (_mm_cvtps_pd (a), three), half);
        const __m128d q = ByMultiply ? _mm_mul_pd (square, third) : _mm_div_pd (square, three);
        a = _mm_cvtpd_ps (_mm_mul_pd (_mm_sub_pd (one, q), scaled));
    }
    return a;
}

void shapeClipPair (double* samples, const float* volumes) noexcept
{
    const __m128d x = _mm_loadu_pd (samples);
    // The two float volumes arrive as one 64-bit load that zeroes the upper lanes. Only the low
    // two lanes matter, which is why the mask keeps bits 0 and 1.
    const __m128 r = _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (volumes)));

    __m128 a = _mm_cvtpd_ps (_mm_mul_pd (_mm_cvtps_pd (r), x));
    // max (lo, a) then min (hi, .) is std::clamp's exact choice, NaN included.
    a = _mm_min_ps (_mm_set1_ps (1.0f), _mm_max_ps (_mm_set1_ps (-1.0f), a));
    // Multiplication is used only when both clamped values are within multiplyBelow; a NaN
    // compares false and forces the division.
    const bool small = (_mm_movemask_ps (_mm_cmple_ps (_mm_andnot_ps (_mm_set1_ps (-0.0f), a), _mm_set1_ps (multiplyBelow))) & 3) == 3;
    a = small ? clipStagesPair<true> (a) : clipStagesPair<false> (a);
    const __m128d y = _mm_cvtps_pd (_mm_mul_ps (a, _mm_set1_ps (clipGain)));
    // 1 − r is computed in float before widening, as in shapeClip.
    const __m128d dry = _mm_cvtps_pd (_mm_sub_ps (_mm_set1_ps (1.0f), r));
    _mm_storeu_pd (samples, _mm_add_pd (_mm_mul_pd (dry, x), y));
}

__m128 stageCascadePair (__m128 t) noexcept
{
    // Follows unblockedStageCascade on two lanes, with floatsine::sinePair in place of std::sin;
    // b⁸ is b² multiplied by b six more times.
    const __m128 signBit = _mm_set1_ps (-0.0f), tenth = _mm_set1_ps (0.1f);
    auto absOf = [signBit] (__m128 v) { return _mm_andnot_ps (signBit, v); };

    const __m128 b = floatsine::sinePair (_mm_cvtps_pd (t));
    __m128 b8 = _mm_mul_ps (b, b);
    for (int k = 0; k < 6; ++k)
        b8 = _mm_mul_ps (b8, b);
    const __m128 c = floatsine::sinePair (_mm_cvtps_pd (_mm_sub_ps (_mm_add_ps (b, absOf (b8)), tenth)));
    const __m128 c4 = _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (c, c), c), c);
    const __m128 d = floatsine::sinePair (_mm_cvtps_pd (_mm_sub_ps (_mm_add_ps (c, absOf (c4)), tenth)));
    return _mm_sub_ps (_mm_add_ps (absOf (_mm_mul_ps (d, d)), d), tenth);
}

void stageCascadePairs (const double* samples, const float* volumes, float* cascaded, int numSamples) noexcept
{
    int i = 0;
    for (; i + 1 < numSamples; i += 2)
    {
        // Volumes and results move as float pairs through 64-bit loads and stores; an odd last
        // sample goes through the scalar form.
        const __m128d r = _mm_cvtps_pd (_mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (volumes + i))));
        const __m128 t = _mm_cvtpd_ps (_mm_mul_pd (r, _mm_loadu_pd (samples + i)));
        _mm_store_sd (reinterpret_cast<double*> (cascaded + i), _mm_castps_pd (stageCascadePair (t)));
    }
    for (; i < numSamples; ++i)
        cascaded[i] = unblockedStageCascade (static_cast<float> (static_cast<double> (volumes[i]) * samples[i]));
}

void shapeClipPairs (double* samples, const float* volumes, int numSamples) noexcept
{
    int i = 0;
    for (; i + 1 < numSamples; i += 2)
        shapeClipPair (samples + i, volumes + i);
    for (; i < numSamples; ++i)
        samples[i] = shapeClip (samples[i], volumes[i]);
}

//==============================================================================
// AVX: four samples per step, the same operations.

#define K340_AVX __attribute__ ((target ("avx")))

template <bool ByMultiply>
K340_AVX __m128 clipStagesQuad (__m128 a) noexcept
{
    const __m256d one = _mm256_set1_pd (1.0), three = _mm256_set1_pd (3.0), half = _mm256_set1_pd (0.5), third = _mm256_set1_pd (1.0 / 3.0);
    for (int i = 0; i < 3; ++i)
    {
        // Four-lane form of clipStagesPair, with the floats in a 128-bit register and the doubles
        // in a 256-bit one.
        const __m256d square = _mm256_cvtps_pd (_mm_mul_ps (a, a));
        const __m256d scaled = _mm256_mul_pd (_mm256_mul_pd (_mm256_cvtps_pd (a), three), half);
        const __m256d q = ByMultiply ? _mm256_mul_pd (square, third) : _mm256_div_pd (square, three);
        a = _mm256_cvtpd_ps (_mm256_mul_pd (_mm256_sub_pd (one, q), scaled));
    }
    return a;
}

K340_AVX void shapeClipQuads (double* samples, const float* volumes, int numSamples) noexcept
{
    int i = 0;
    for (; i + 3 < numSamples; i += 4)
    {
        const __m256d x = _mm256_loadu_pd (samples + i);
        const __m128 r = _mm_loadu_ps (volumes + i);
        __m128 a = _mm256_cvtpd_ps (_mm256_mul_pd (_mm256_cvtps_pd (r), x));
        a = _mm_min_ps (_mm_set1_ps (1.0f), _mm_max_ps (_mm_set1_ps (-1.0f), a));
        // All four lanes must be within multiplyBelow (mask 15) for the multiplication path.
        const bool small = _mm_movemask_ps (_mm_cmple_ps (_mm_andnot_ps (_mm_set1_ps (-0.0f), a), _mm_set1_ps (multiplyBelow))) == 15;
        a = small ? clipStagesQuad<true> (a) : clipStagesQuad<false> (a);
        const __m256d y = _mm256_cvtps_pd (_mm_mul_ps (a, _mm_set1_ps (clipGain)));
        const __m256d dry = _mm256_cvtps_pd (_mm_sub_ps (_mm_set1_ps (1.0f), r));
        _mm256_storeu_pd (samples + i, _mm256_add_pd (_mm256_mul_pd (dry, x), y));
    }
    // Leave no upper halves dirty for the SSE code that follows.
    _mm256_zeroupper();
    for (; i < numSamples; ++i)
        samples[i] = shapeClip (samples[i], volumes[i]);
}

K340_AVX __m256d sinePolynomialQuad (__m256d r, __m256d r2) noexcept
{
    // Evaluates r + s1·r³ + r⁷·(s2 + s3·r²) with separate multiplies and adds.
    const __m256d r3 = _mm256_mul_pd (r, r2);
    const __m256d tail = _mm256_add_pd (_mm256_set1_pd (floatsine::s2), _mm256_mul_pd (r2, _mm256_set1_pd (floatsine::s3)));
    const __m256d r7 = _mm256_mul_pd (r3, r2);
    const __m256d head = _mm256_add_pd (r, _mm256_mul_pd (r3, _mm256_set1_pd (floatsine::s1)));
    return _mm256_add_pd (head, _mm256_mul_pd (r7, tail));
}

K340_AVX __m256d cosinePolynomialQuad (__m256d r2) noexcept
{
    // Evaluates 1 + c1·r² + c2·r⁴ + r⁶·(c3 + c4·r²).
    const __m256d r4 = _mm256_mul_pd (r2, r2);
    const __m256d tail = _mm256_add_pd (_mm256_set1_pd (floatsine::c3), _mm256_mul_pd (r2, _mm256_set1_pd (floatsine::c4)));
    const __m256d head = _mm256_add_pd (_mm256_set1_pd (1.0), _mm256_mul_pd (r2, _mm256_set1_pd (floatsine::c1)));
    const __m256d r6 = _mm256_mul_pd (r4, r2);
    const __m256d mid = _mm256_add_pd (head, _mm256_mul_pd (r4, _mm256_set1_pd (floatsine::c2)));
    return _mm256_add_pd (mid, _mm256_mul_pd (r6, tail));
}

// floatsine::sinePair on four values.
K340_AVX __m128 sineQuad (__m256d x) noexcept
{
    // Lanes below 2^−12 in magnitude return x itself. If all four are under 0.75, the sine
    // polynomial runs without reduction. If any lane reaches floatsine::limit or is NaN, all four
    // fall back to std::sin on floats. Otherwise each lane is reduced by its nearest multiple n of
    // halfPi.
    const __m256d absX = _mm256_andnot_pd (_mm256_set1_pd (-0.0), x);
    const __m256d tiny = _mm256_cmp_pd (absX, _mm256_set1_pd (0x1p-12), _CMP_LT_OQ);
    auto withTiny = [&] (__m256d result) K340_AVX { return _mm256_cvtpd_ps (_mm256_blendv_pd (result, x, tiny)); };

    if (_mm256_movemask_pd (_mm256_cmp_pd (absX, _mm256_set1_pd (0.75), _CMP_LT_OQ)) == 15)
        return withTiny (sinePolynomialQuad (x, _mm256_mul_pd (x, x)));

    if (_mm256_movemask_pd (_mm256_cmp_pd (absX, _mm256_set1_pd (floatsine::limit), _CMP_LT_OQ)) != 15)
    {
        alignas (32) double v[4];
        _mm256_store_pd (v, x);
        return _mm_set_ps (std::sin (static_cast<float> (v[3])), std::sin (static_cast<float> (v[2])),
                           std::sin (static_cast<float> (v[1])), std::sin (static_cast<float> (v[0])));
    }

    const __m128i scaled = _mm256_cvttpd_epi32 (_mm256_mul_pd (x, _mm256_set1_pd (floatsine::halfPiInverseScaled)));
    // Adding 2^23 before the arithmetic shift by 24 rounds scaled/2^24 to the nearest integer,
    // ties upward, instead of flooring it.
    const __m128i n = _mm_srai_epi32 (_mm_add_epi32 (scaled, _mm_set1_epi32 (0x800000)), 24);
    const __m256d r = _mm256_sub_pd (x, _mm256_mul_pd (_mm256_cvtepi32_pd (n), _mm256_set1_pd (floatsine::halfPi)));
    const __m256d r2 = _mm256_mul_pd (r, r);

    // Per 64-bit lane: all ones for an odd quadrant, the sign bit for quadrants 2 and 3.
    const __m128i oddMask = _mm_cmpeq_epi32 (_mm_and_si128 (n, _mm_set1_epi32 (1)), _mm_set1_epi32 (1));
    const __m128i flipBit = _mm_slli_epi32 (_mm_and_si128 (n, _mm_set1_epi32 (2)), 30);
    // The 32-bit masks are widened to 64-bit lanes: duplicating oddMask fills a whole lane for
    // blendv, and pairing a zero low half with flipBit moves bit 31 to bit 63, a double's sign
    // bit.
    const __m256d odd = _mm256_castsi256_pd (_mm256_set_m128i (_mm_unpackhi_epi32 (oddMask, oddMask), _mm_unpacklo_epi32 (oddMask, oddMask)));
    const __m256d flip = _mm256_castsi256_pd (_mm256_set_m128i (_mm_unpackhi_epi32 (_mm_setzero_si128(), flipBit),
                                                                _mm_unpacklo_epi32 (_mm_setzero_si128(), flipBit)));
    const __m256d result = _mm256_blendv_pd (sinePolynomialQuad (r, r2), cosinePolynomialQuad (r2), odd);
    return withTiny (_mm256_xor_pd (result, flip));
}

K340_AVX void stageCascadeQuads (const double* samples, const float* volumes, float* cascaded, int numSamples) noexcept
{
    const __m128 signBit = _mm_set1_ps (-0.0f), tenth = _mm_set1_ps (0.1f);
    auto absOf = [signBit] (__m128 v) K340_AVX { return _mm_andnot_ps (signBit, v); };

    int i = 0;
    for (; i + 3 < numSamples; i += 4)
    {
        // Four-lane form of the pair cascade; t is rounded to float before the first sine, as in
        // the scalar form.
        const __m128 t = _mm256_cvtpd_ps (_mm256_mul_pd (_mm256_cvtps_pd (_mm_loadu_ps (volumes + i)), _mm256_loadu_pd (samples + i)));
        const __m128 b = sineQuad (_mm256_cvtps_pd (t));
        __m128 b8 = _mm_mul_ps (b, b);
        for (int k = 0; k < 6; ++k)
            b8 = _mm_mul_ps (b8, b);
        const __m128 c = sineQuad (_mm256_cvtps_pd (_mm_sub_ps (_mm_add_ps (b, absOf (b8)), tenth)));
        const __m128 c4 = _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (c, c), c), c);
        const __m128 d = sineQuad (_mm256_cvtps_pd (_mm_sub_ps (_mm_add_ps (c, absOf (c4)), tenth)));
        _mm_storeu_ps (cascaded + i, _mm_sub_ps (_mm_add_ps (absOf (_mm_mul_ps (d, d)), d), tenth));
    }
    _mm256_zeroupper();
    for (; i < numSamples; ++i)
        cascaded[i] = unblockedStageCascade (static_cast<float> (static_cast<double> (volumes[i]) * samples[i]));
}

#undef K340_AVX

//==============================================================================
// AVX-512: eight samples per step, the same operations (no fused multiply-adds: the project
// builds with -ffp-contract=off).

#define K340_AVX512 __attribute__ ((target ("avx512f,avx512dq,avx512vl")))

template <bool ByMultiply>
K340_AVX512 __m256 clipStagesOct (__m256 a) noexcept
{
    const __m512d one = _mm512_set1_pd (1.0), three = _mm512_set1_pd (3.0), half = _mm512_set1_pd (0.5), third = _mm512_set1_pd (1.0 / 3.0);
    for (int i = 0; i < 3; ++i)
    {
        const __m512d square = _mm512_cvtps_pd (_mm256_mul_ps (a, a));
        const __m512d scaled = _mm512_mul_pd (_mm512_mul_pd (_mm512_cvtps_pd (a), three), half);
        const __m512d q = ByMultiply ? _mm512_mul_pd (square, third) : _mm512_div_pd (square, three);
        a = _mm512_cvtpd_ps (_mm512_mul_pd (_mm512_sub_pd (one, q), scaled));
    }
    return a;
}

K340_AVX512 void shapeClipOcts (double* samples, const float* volumes, int numSamples) noexcept
{
    int i = 0;
    for (; i + 7 < numSamples; i += 8)
    {
        const __m512d x = _mm512_loadu_pd (samples + i);
        const __m256 r = _mm256_loadu_ps (volumes + i);
        __m256 a = _mm512_cvtpd_ps (_mm512_mul_pd (_mm512_cvtps_pd (r), x));
        a = _mm256_min_ps (_mm256_set1_ps (1.0f), _mm256_max_ps (_mm256_set1_ps (-1.0f), a));
        // All eight lanes (mask 255) must be within multiplyBelow for the multiplication path.
        const bool small = _mm256_movemask_ps (_mm256_cmp_ps (_mm256_andnot_ps (_mm256_set1_ps (-0.0f), a), _mm256_set1_ps (multiplyBelow), _CMP_LE_OQ)) == 255;
        a = small ? clipStagesOct<true> (a) : clipStagesOct<false> (a);
        const __m512d y = _mm512_cvtps_pd (_mm256_mul_ps (a, _mm256_set1_ps (clipGain)));
        const __m512d dry = _mm512_cvtps_pd (_mm256_sub_ps (_mm256_set1_ps (1.0f), r));
        _mm512_storeu_pd (samples + i, _mm512_add_pd (_mm512_mul_pd (dry, x), y));
    }
    _mm256_zeroupper();
    for (; i < numSamples; ++i)
        samples[i] = shapeClip (samples[i], volumes[i]);
}

K340_AVX512 __m512d sinePolynomialOct (__m512d r, __m512d r2) noexcept
{
    const __m512d r3 = _mm512_mul_pd (r, r2);
    const __m512d tail = _mm512_add_pd (_mm512_set1_pd (floatsine::s2), _mm512_mul_pd (r2, _mm512_set1_pd (floatsine::s3)));
    const __m512d r7 = _mm512_mul_pd (r3, r2);
    const __m512d head = _mm512_add_pd (r, _mm512_mul_pd (r3, _mm512_set1_pd (floatsine::s1)));
    return _mm512_add_pd (head, _mm512_mul_pd (r7, tail));
}

K340_AVX512 __m512d cosinePolynomialOct (__m512d r2) noexcept
{
    const __m512d r4 = _mm512_mul_pd (r2, r2);
    const __m512d tail = _mm512_add_pd (_mm512_set1_pd (floatsine::c3), _mm512_mul_pd (r2, _mm512_set1_pd (floatsine::c4)));
    const __m512d head = _mm512_add_pd (_mm512_set1_pd (1.0), _mm512_mul_pd (r2, _mm512_set1_pd (floatsine::c1)));
    const __m512d r6 = _mm512_mul_pd (r4, r2);
    const __m512d mid = _mm512_add_pd (head, _mm512_mul_pd (r4, _mm512_set1_pd (floatsine::c2)));
    return _mm512_add_pd (mid, _mm512_mul_pd (r6, tail));
}

// floatsine::sinePair on eight values.
K340_AVX512 __m256 sineOct (__m512d x) noexcept
{
    // Same case split as sineQuad, using mask registers: tiny lanes pass x through, an all-small
    // group skips reduction, and any lane at or beyond limit, or NaN, sends all eight to std::sin.
    const __m512d absX = _mm512_abs_pd (x);
    const __mmask8 tiny = _mm512_cmp_pd_mask (absX, _mm512_set1_pd (0x1p-12), _CMP_LT_OQ);
    auto withTiny = [&] (__m512d result) K340_AVX512 { return _mm512_cvtpd_ps (_mm512_mask_blend_pd (tiny, result, x)); };

    if (_mm512_cmp_pd_mask (absX, _mm512_set1_pd (0.75), _CMP_LT_OQ) == 0xff)
        return withTiny (sinePolynomialOct (x, _mm512_mul_pd (x, x)));

    if (_mm512_cmp_pd_mask (absX, _mm512_set1_pd (floatsine::limit), _CMP_LT_OQ) != 0xff)
    {
        alignas (64) double v[8];
        _mm512_store_pd (v, x);
        alignas (32) float s[8];
        for (int k = 0; k < 8; ++k)
            s[k] = std::sin (static_cast<float> (v[k]));
        return _mm256_load_ps (s);
    }

    const __m256i scaled = _mm512_cvttpd_epi32 (_mm512_mul_pd (x, _mm512_set1_pd (floatsine::halfPiInverseScaled)));
    const __m256i n = _mm256_srai_epi32 (_mm256_add_epi32 (scaled, _mm256_set1_epi32 (0x800000)), 24);
    const __m512d r = _mm512_sub_pd (x, _mm512_mul_pd (_mm512_cvtepi32_pd (n), _mm512_set1_pd (floatsine::halfPi)));
    const __m512d r2 = _mm512_mul_pd (r, r);

    // Odd quadrants take the cosine; quadrants 2 and 3 flip the sign bit.
    const __m512i n64 = _mm512_cvtepi32_epi64 (n);
    // n is widened to 64 bits, so its bit 0 is tested per lane and (n & 2) shifted by 62 lands on
    // the sign bit.
    const __mmask8 odd = _mm512_test_epi64_mask (n64, _mm512_set1_epi64 (1));
    const __m512d flip = _mm512_castsi512_pd (_mm512_slli_epi64 (_mm512_and_si512 (n64, _mm512_set1_epi64 (2)), 62));
    const __m512d result = _mm512_mask_blend_pd (odd, sinePolynomialOct (r, r2), cosinePolynomialOct (r2));
    return withTiny (_mm512_castsi512_pd (_mm512_xor_si512 (_mm512_castpd_si512 (result), _mm512_castpd_si512 (flip))));
}

K340_AVX512 void stageCascadeOcts (const double* samples, const float* volumes, float* cascaded, int numSamples) noexcept
{
    const __m256 signBit = _mm256_set1_ps (-0.0f), tenth = _mm256_set1_ps (0.1f);
    auto absOf = [signBit] (__m256 v) K340_AVX512 { return _mm256_andnot_ps (signBit, v); };

    int i = 0;
    for (; i + 7 < numSamples; i += 8)
    {
        const __m256 t = _mm512_cvtpd_ps (_mm512_mul_pd (_mm512_cvtps_pd (_mm256_loadu_ps (volumes + i)), _mm512_loadu_pd (samples + i)));
        const __m256 b = sineOct (_mm512_cvtps_pd (t));
        __m256 b8 = _mm256_mul_ps (b, b);
        for (int k = 0; k < 6; ++k)
            b8 = _mm256_mul_ps (b8, b);
        const __m256 c = sineOct (_mm512_cvtps_pd (_mm256_sub_ps (_mm256_add_ps (b, absOf (b8)), tenth)));
        const __m256 c4 = _mm256_mul_ps (_mm256_mul_ps (_mm256_mul_ps (c, c), c), c);
        const __m256 d = sineOct (_mm512_cvtps_pd (_mm256_sub_ps (_mm256_add_ps (c, absOf (c4)), tenth)));
        _mm256_storeu_ps (cascaded + i, _mm256_sub_ps (_mm256_add_ps (absOf (_mm256_mul_ps (d, d)), d), tenth));
    }
    _mm256_zeroupper();
    for (; i < numSamples; ++i)
        cascaded[i] = unblockedStageCascade (static_cast<float> (static_cast<double> (volumes[i]) * samples[i]));
}

#undef K340_AVX512

} // namespace
#endif

void shapeClipRun (double* samples, const float* volumes, int numSamples, Path path) noexcept
{
    (void) path;
   #if defined (__SSE2__)
    // Path::best takes the widest unit the processor has. avx512 falls back to AVX and then SSE2,
    // avx never uses AVX-512, scalar skips every vector form, and any other path ends at SSE2.
    // Without SSE2 compiled in, path is ignored and the scalar loop runs.
    if (processorfeatures::hasAvx512() && (path == Path::best || path == Path::avx512))
        return shapeClipOcts (samples, volumes, numSamples);
    if (processorfeatures::hasAvx() && (path == Path::best || path == Path::avx || path == Path::avx512))
        return shapeClipQuads (samples, volumes, numSamples);
    if (path != Path::scalar)
        return shapeClipPairs (samples, volumes, numSamples);
   #endif
    for (int i = 0; i < numSamples; ++i)
        samples[i] = shapeClip (samples[i], volumes[i]);
}

void stageCascadeRun (const double* samples, const float* volumes, float* cascaded, int numSamples, Path path) noexcept
{
    (void) path;
   #if defined (__SSE2__)
    // Same choice as shapeClipRun, for the sine cascade; samples are only read and results go to
    // cascaded.
    if (processorfeatures::hasAvx512() && (path == Path::best || path == Path::avx512))
        return stageCascadeOcts (samples, volumes, cascaded, numSamples);
    if (processorfeatures::hasAvx() && (path == Path::best || path == Path::avx || path == Path::avx512))
        return stageCascadeQuads (samples, volumes, cascaded, numSamples);
    if (path != Path::scalar)
        return stageCascadePairs (samples, volumes, cascaded, numSamples);
   #endif
    for (int i = 0; i < numSamples; ++i)
        cascaded[i] = unblockedStageCascade (static_cast<float> (static_cast<double> (volumes[i]) * samples[i]));
}
} // namespace saturatorshapes
