#pragma once

#include <emmintrin.h>

#include <cstdint>

// log10 of four single-precision values at once, bit for bit what glibc's log10f gives (2.28 and
// later) for positive normal inputs: its split into exponent and mantissa, its logf (table of 16
// and a third-order polynomial, evaluated in double precision) and its final single-precision
// sum. Checked against every positive normal float, against both the library's plain and its
// fused multiply-add builds of logf. Other inputs are the caller's to avoid.
namespace floatlog
{
struct LogfEntry
{
    double invc, logc;
};

inline constexpr LogfEntry logfTable[16] {
    { 0x1.661ec79f8f3bep+0, -0x1.57bf7808caadep-2 }, { 0x1.571ed4aaf883dp+0, -0x1.2bef0a7c06ddbp-2 },
    { 0x1.49539f0f010bp+0, -0x1.01eae7f513a67p-2 },  { 0x1.3c995b0b80385p+0, -0x1.b31d8a68224e9p-3 },
    { 0x1.30d190c8864a5p+0, -0x1.6574f0ac07758p-3 }, { 0x1.25e227b0b8eap+0, -0x1.1aa2bc79c81p-3 },
    { 0x1.1bb4a4a1a343fp+0, -0x1.a4e76ce8c0e5ep-4 }, { 0x1.12358f08ae5bap+0, -0x1.1973c5a611cccp-4 },
    { 0x1.0953f419900a7p+0, -0x1.252f438e10c1ep-5 }, { 0x1p+0, 0x0p+0 },
    { 0x1.e608cfd9a47acp-1, 0x1.aa5aa5df25984p-5 },  { 0x1.ca4b31f026aap-1, 0x1.c5e53aa362eb4p-4 },
    { 0x1.b2036576afce6p-1, 0x1.526e57720db08p-3 },  { 0x1.9c2d163a1aa2dp-1, 0x1.bc2860d22477p-3 },
    { 0x1.886e6037841edp-1, 0x1.1058bc8a07ee1p-2 },  { 0x1.767dcf5534862p-1, 0x1.4043057b6ee09p-2 },
};
constexpr double ln2 = 0x1.62e42fefa39efp-1;
constexpr double poly0 = -0x1.00ea348b88334p-2, poly1 = 0x1.5575b0be00b6ap-2, poly2 = -0x1.ffffef20a4123p-2;

// Two lanes of the logf evaluation: z the reduced mantissa, k the exponent, i the table index.
inline __m128 logfPairs (__m128i ix) noexcept
{
    const __m128i tmp = _mm_sub_epi32 (ix, _mm_set1_epi32 (0x3f330000));
    const __m128i index = _mm_and_si128 (_mm_srli_epi32 (tmp, 19), _mm_set1_epi32 (15));
    const __m128i k = _mm_srai_epi32 (tmp, 23);
    const __m128i iz = _mm_sub_epi32 (ix, _mm_and_si128 (tmp, _mm_set1_epi32 ((int) 0xff800000u)));

    alignas (16) std::int32_t idx[4];
    _mm_store_si128 (reinterpret_cast<__m128i*> (idx), index);
    const __m128d invcLow = _mm_set_pd (logfTable[idx[1]].invc, logfTable[idx[0]].invc);
    const __m128d invcHigh = _mm_set_pd (logfTable[idx[3]].invc, logfTable[idx[2]].invc);
    const __m128d logcLow = _mm_set_pd (logfTable[idx[1]].logc, logfTable[idx[0]].logc);
    const __m128d logcHigh = _mm_set_pd (logfTable[idx[3]].logc, logfTable[idx[2]].logc);

    const __m128 zf = _mm_castsi128_ps (iz);
    auto half = [] (__m128d z, __m128d invc, __m128d logc, __m128d kd)
    {
        const __m128d r = _mm_sub_pd (_mm_mul_pd (z, invc), _mm_set1_pd (1.0));
        const __m128d y0 = _mm_add_pd (logc, _mm_mul_pd (kd, _mm_set1_pd (ln2)));
        const __m128d r2 = _mm_mul_pd (r, r);
        __m128d y = _mm_add_pd (_mm_mul_pd (_mm_set1_pd (poly1), r), _mm_set1_pd (poly2));
        y = _mm_add_pd (_mm_mul_pd (_mm_set1_pd (poly0), r2), y);
        y = _mm_add_pd (_mm_mul_pd (y, r2), _mm_add_pd (y0, r));
        return _mm_cvtpd_ps (y);
    };
    const __m128 low = half (_mm_cvtps_pd (zf), invcLow, logcLow, _mm_cvtepi32_pd (k));
    const __m128 high = half (_mm_cvtps_pd (_mm_movehl_ps (zf, zf)), invcHigh, logcHigh,
                              _mm_cvtepi32_pd (_mm_shuffle_epi32 (k, _MM_SHUFFLE (3, 2, 3, 2))));
    return _mm_movelh_ps (low, high);
}

// log10f of four positive normal floats.
inline __m128 log10Quad (__m128 x) noexcept
{
    const __m128i hx = _mm_castps_si128 (x);
    const __m128i k = _mm_sub_epi32 (_mm_srli_epi32 (hx, 23), _mm_set1_epi32 (127));
    const __m128i negative = _mm_srli_epi32 (k, 31);
    const __m128i mantissa = _mm_or_si128 (_mm_and_si128 (hx, _mm_set1_epi32 (0x007fffff)),
                                           _mm_slli_epi32 (_mm_sub_epi32 (_mm_set1_epi32 (0x7f), negative), 23));
    const __m128 y = _mm_cvtepi32_ps (_mm_add_epi32 (k, negative));
    // log10 (2) in two parts and 1 / ln (10), exactly as the library's single-precision constants.
    const __m128 log10TwoLow = _mm_castsi128_ps (_mm_set1_epi32 (0x355427db));
    const __m128 inverseLn10 = _mm_castsi128_ps (_mm_set1_epi32 (0x3ede5bd9));
    const __m128 log10TwoHigh = _mm_castsi128_ps (_mm_set1_epi32 (0x3e9a2080));
    const __m128 z = _mm_add_ps (_mm_mul_ps (y, log10TwoLow), _mm_mul_ps (inverseLn10, logfPairs (mantissa)));
    return _mm_add_ps (z, _mm_mul_ps (y, log10TwoHigh));
}
} // namespace floatlog
