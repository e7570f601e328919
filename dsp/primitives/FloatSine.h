#pragma once

#include <emmintrin.h>

#include <cmath>

// Sine of two single-precision values at once, bit for bit what glibc's sinf gives (2.28 and
// later) for |x| < limit: its range reduction and polynomials, evaluated in double precision
// and rounded once. Checked against every float below the limit, against both the library's
// plain and its fused multiply-add builds (they agree there; above about 50 they do not).
// Other values go to std::sin lane by lane.
namespace floatsine
{
constexpr float limit = 32.0f;

// The library's constants: 2 / pi scaled by 2^24, pi / 2, and the polynomials' coefficients.
constexpr double halfPiInverseScaled = 0x1.45F306DC9C883p+23, halfPi = 0x1.921FB54442D18p0;
constexpr double s1 = -0x1.555545995a603p-3, s2 = 0x1.1107605230bc4p-7, s3 = -0x1.994eb3774cf24p-13;
constexpr double c1 = -0x1.ffffffd0c621cp-2, c2 = 0x1.55553e1068f19p-5, c3 = -0x1.6c087e89a359dp-10, c4 = 0x1.99343027bf8c3p-16;

// The library's sine polynomial of r (|r| <= pi / 4, r2 = r * r).
inline __m128d sinePolynomial (__m128d r, __m128d r2) noexcept
{
    const __m128d r3 = _mm_mul_pd (r, r2);
    const __m128d tail = _mm_add_pd (_mm_set1_pd (s2), _mm_mul_pd (r2, _mm_set1_pd (s3)));
    const __m128d r7 = _mm_mul_pd (r3, r2);
    const __m128d head = _mm_add_pd (r, _mm_mul_pd (r3, _mm_set1_pd (s1)));
    return _mm_add_pd (head, _mm_mul_pd (r7, tail));
}

// The library's cosine polynomial of r2 = r * r.
inline __m128d cosinePolynomial (__m128d r2) noexcept
{
    const __m128d r4 = _mm_mul_pd (r2, r2);
    const __m128d tail = _mm_add_pd (_mm_set1_pd (c3), _mm_mul_pd (r2, _mm_set1_pd (c4)));
    const __m128d head = _mm_add_pd (_mm_set1_pd (1.0), _mm_mul_pd (r2, _mm_set1_pd (c1)));
    const __m128d r6 = _mm_mul_pd (r4, r2);
    const __m128d mid = _mm_add_pd (head, _mm_mul_pd (r4, _mm_set1_pd (c2)));
    return _mm_add_pd (mid, _mm_mul_pd (r6, tail));
}

// Lanes 0 and 1 of x (single-precision values widened to double); returns their sines,
// rounded to single precision, in lanes 0 and 1.
inline __m128 sinePair (__m128d x) noexcept
{
    const __m128d absX = _mm_andnot_pd (_mm_set1_pd (-0.0), x);
    const __m128d tiny = _mm_cmplt_pd (absX, _mm_set1_pd (0x1p-12));
    // Tiny values are their own sine.
    auto withTiny = [&] (__m128d result) { return _mm_cvtpd_ps (_mm_or_pd (_mm_and_pd (tiny, x), _mm_andnot_pd (tiny, result))); };

    // Below 0.75 the library uses the polynomial directly (and at 0.75 up to pi / 4 its
    // reduction is by zero quadrants, which changes nothing).
    if (_mm_movemask_pd (_mm_cmplt_pd (absX, _mm_set1_pd (0.75))) == 3)
        return withTiny (sinePolynomial (x, _mm_mul_pd (x, x)));

    if (_mm_movemask_pd (_mm_cmplt_pd (absX, _mm_set1_pd (limit))) != 3)
    {
        alignas (16) double v[2];
        _mm_store_pd (v, x);
        return _mm_set_ps (0.0f, 0.0f, std::sin (static_cast<float> (v[1])), std::sin (static_cast<float> (v[0])));
    }

    // Quadrant: 2 / pi scaled by 2^24, truncated, rounded by adding half a quadrant.
    const __m128i scaled = _mm_cvttpd_epi32 (_mm_mul_pd (x, _mm_set1_pd (halfPiInverseScaled)));
    const __m128i n = _mm_srai_epi32 (_mm_add_epi32 (scaled, _mm_set1_epi32 (0x800000)), 24);
    const __m128d r = _mm_sub_pd (x, _mm_mul_pd (_mm_cvtepi32_pd (n), _mm_set1_pd (halfPi)));
    const __m128d r2 = _mm_mul_pd (r, r);

    // Odd quadrants take the cosine; quadrants 2 and 3 negate (exact, as the library's negated tables).
    const __m128i n64 = _mm_unpacklo_epi32 (n, n);
    const __m128d odd = _mm_castsi128_pd (_mm_cmpeq_epi32 (_mm_and_si128 (n64, _mm_set1_epi32 (1)), _mm_set1_epi32 (1)));
    const __m128d flip = _mm_castsi128_pd (_mm_slli_epi64 (_mm_and_si128 (n64, _mm_set_epi32 (0, 2, 0, 2)), 62));
    const __m128d result = _mm_or_pd (_mm_and_pd (odd, cosinePolynomial (r2)), _mm_andnot_pd (odd, sinePolynomial (r, r2)));
    return withTiny (_mm_xor_pd (result, flip));
}
} // namespace floatsine
