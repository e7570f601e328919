/*
 * Runs the joint accumulation loop of DynamicEqDetector on AVX-512, with every detector in its own
 * lane. accumulateInSixteen copies each detector's envelope, coefficients, quiet bound,
 * single-precision law settings, running sum and input pointer into a LaneSetup. accumulateSixteen
 * loads these into sixteen-lane registers, advances every envelope in stretches of samples,
 * applies the soft-knee law using a vectorised base-10 logarithm, and adds each floored gain to a
 * double sum. Lanes whose level is zero, subnormal or not finite fall back to the detector's own
 * gainForEnvelope through a plain function pointer.
 */
#include "dsp/DynamicEqDetector.h"

#if JUCE_USE_SSE_INTRINSICS
 #include <immintrin.h>

namespace
{
// Enables AVX-512 instructions per function, so only code reached after the processor check in
// accumulateGainDbTogether needs them.
#define K340_AVX512 __attribute__ ((target ("avx512f,avx512dq")))

// One lane's settings and state, as accumulateInLanes forms them.
struct LaneSetup
{
    // Mirrors the settings of accumulateInLanes: halfKnee is kneeWidth / 2, slope is 1 / ratio -
    // 1, and quiet is the envelope power below which the gain is 0 dB.
    float envelope, attack, release, quiet, last, threshold, kneeWidth, halfKnee, slope;
    double sum;
    // Advanced by one double per sample through the gather addresses.
    const double* input;
};

// The scalar law for lanes whose level is not a positive normal float.
using ScalarLaw = float (*) (const void* detector, float envelope);

// Lanes 0 to 7 come from low and lanes 8 to 15 from high.
K340_AVX512 __m512 joinHalves (__m256 low, __m256 high) noexcept
{
    return _mm512_insertf32x8 (_mm512_castps256_ps512 (low), high, 1);
}

// The logf table split into its two columns, each two registers wide.
struct LogfColumns
{
    alignas (64) double invc[16];
    alignas (64) double logc[16];
};

// Built at compile time, so each sixteen-entry column fills exactly two eight-double registers for
// the two-source permutes.
constexpr LogfColumns logfColumns = []
{
    LogfColumns c {};
    for (int j = 0; j < 16; ++j)
    {
        c.invc[j] = floatlog::logfTable[j].invc;
        c.logc[j] = floatlog::logfTable[j].logc;
    }
    return c;
}();

// Eight lanes of floatlog::logfPairs, the table read by permutes.
K340_AVX512 __m256 logfEight (__m256i index, __m256 mantissa, __m256i exponent) noexcept
{
    // Widened to 64-bit because the double permute selects by 64-bit lanes: bit 3 of an index
    // picks the second register, so indices 8 to 15 reach t.invc + 8.
    const __m512i idx = _mm512_cvtepi32_epi64 (index);
    const auto& t = logfColumns;
    const __m512d c = _mm512_permutex2var_pd (_mm512_load_pd (t.invc), idx, _mm512_load_pd (t.invc + 8));
    const __m512d lc = _mm512_permutex2var_pd (_mm512_load_pd (t.logc), idx, _mm512_load_pd (t.logc + 8));
    const __m512d z = _mm512_cvtps_pd (mantissa);
    const __m512d kd = _mm512_cvtepi32_pd (exponent);
    // The reduced argument r is formed in double, so the polynomial's rounding stays below float
    // precision.
    const __m512d r = _mm512_sub_pd (_mm512_mul_pd (z, c), _mm512_set1_pd (1.0));
    const __m512d y0 = _mm512_add_pd (lc, _mm512_mul_pd (kd, _mm512_set1_pd (floatlog::ln2)));
    const __m512d r2 = _mm512_mul_pd (r, r);
    // Computes y0 + r + r² (poly2 + poly1 r + poly0 r²) and rounds it to float only once, at the
    // end.
    __m512d y = _mm512_add_pd (_mm512_mul_pd (_mm512_set1_pd (floatlog::poly1), r), _mm512_set1_pd (floatlog::poly2));
    y = _mm512_add_pd (_mm512_mul_pd (_mm512_set1_pd (floatlog::poly0), r2), y);
    y = _mm512_add_pd (_mm512_mul_pd (y, r2), _mm512_add_pd (y0, r));
    return _mm512_cvtpd_ps (y);
}

// floatlog::log10Quad in sixteen lanes.
K340_AVX512 __m512 log10Sixteen (__m512 x) noexcept
{
    // Writes x as m · 2^y with m in [0.5, 2). For x = 3, the exponent is 1, so m = 1.5 and y = 1.
    // For x = 0.75, the exponent is -1, so negative = 1, m = 0.75 and y = 0.
    const __m512i hx = _mm512_castps_si512 (x);
    const __m512i k = _mm512_sub_epi32 (_mm512_srli_epi32 (hx, 23), _mm512_set1_epi32 (127));
    const __m512i negative = _mm512_srli_epi32 (k, 31);
    const __m512i mantissa = _mm512_or_si512 (_mm512_and_si512 (hx, _mm512_set1_epi32 (0x007fffff)),
                                              _mm512_slli_epi32 (_mm512_sub_epi32 (_mm512_set1_epi32 (0x7f), negative), 23));
    const __m512 y = _mm512_cvtepi32_ps (_mm512_add_epi32 (k, negative));

    // logf of the mantissa: its reduction, then the table and polynomial eight lanes at a time.
    const __m512i tmp = _mm512_sub_epi32 (mantissa, _mm512_set1_epi32 (0x3f330000));
    // Four bits of tmp pick one of sixteen table entries. e is tmp's whole-power part, and z keeps
    // the mantissa bits with tmp's exponent field removed.
    const __m512i index = _mm512_and_si512 (_mm512_srli_epi32 (tmp, 19), _mm512_set1_epi32 (15));
    const __m512i e = _mm512_srai_epi32 (tmp, 23);
    const __m512 z = _mm512_castsi512_ps (_mm512_sub_epi32 (mantissa, _mm512_and_si512 (tmp, _mm512_set1_epi32 ((int) 0xff800000u))));
    // Split in two because the double-precision table arithmetic holds only eight lanes per
    // register.
    const __m512 logf = joinHalves (
        logfEight (_mm512_castsi512_si256 (index), _mm512_castps512_ps256 (z), _mm512_castsi512_si256 (e)),
        logfEight (_mm512_extracti64x4_epi64 (index, 1), _mm512_extractf32x8_ps (z, 1), _mm512_extracti64x4_epi64 (e, 1)));

    // Computes log10 = y · log10(2) + ln(m) / ln(10), with log10(2) held in two parts: the small
    // product is summed first and the large one is added last.
    const __m512 log10TwoLow = _mm512_castsi512_ps (_mm512_set1_epi32 (0x355427db));
    const __m512 inverseLn10 = _mm512_castsi512_ps (_mm512_set1_epi32 (0x3ede5bd9));
    const __m512 log10TwoHigh = _mm512_castsi512_ps (_mm512_set1_epi32 (0x3e9a2080));
    const __m512 sum = _mm512_add_ps (_mm512_mul_ps (y, log10TwoLow), _mm512_mul_ps (inverseLn10, logf));
    return _mm512_add_ps (sum, _mm512_mul_ps (y, log10TwoHigh));
}

// count must be at least 1. Padding lanes repeat the last real lane; they are kept out of the
// scalar law and are never written back.
K340_AVX512 void accumulateSixteen (LaneSetup* lanes, const void* const* detectors, ScalarLaw scalarLaw, int count,
                                    int numSamples) noexcept
{
    alignas (64) float e[16], a[16], r[16], q[16], l[16], t[16], w[16], h[16], sl[16];
    alignas (64) double s[16];
    alignas (64) long long address[16];
    for (int j = 0; j < 16; ++j)
    {
        const auto& lane = lanes[juce::jmin (j, count - 1)];
        e[j] = lane.envelope;
        a[j] = lane.attack;
        r[j] = lane.release;
        q[j] = lane.quiet;
        l[j] = lane.last;
        t[j] = lane.threshold;
        w[j] = lane.kneeWidth;
        h[j] = lane.halfKnee;
        sl[j] = lane.slope;
        s[j] = lane.sum;
        // Stored as a 64-bit integer, so the gather can use it as an absolute address with a null
        // base and a scale of 1.
        address[j] = reinterpret_cast<long long> (lane.input);
    }
    __m512 env = _mm512_load_ps (e), last = _mm512_load_ps (l);
    const __m512 att = _mm512_load_ps (a), rel = _mm512_load_ps (r), below = _mm512_load_ps (q);
    const __m512 threshold = _mm512_load_ps (t), kneeWidth = _mm512_load_ps (w), halfKnee = _mm512_load_ps (h);
    const __m512 slope = _mm512_load_ps (sl);
    __m512d sumLow = _mm512_load_pd (s), sumHigh = _mm512_load_pd (s + 8);
    __m512i addressLow = _mm512_load_si512 (address), addressHigh = _mm512_load_si512 (address + 8);

    const __m512 infinity = _mm512_set1_ps (std::numeric_limits<float>::infinity());
    const __m512 minNormal = _mm512_set1_ps (std::numeric_limits<float>::min());
    const __m512 floorDb = _mm512_set1_ps (-100.0f);
    const __m512d floorDbWide = _mm512_set1_pd (-100.0);
    const __m512 signBit = _mm512_set1_ps (-0.0f);
    const __m512i step = _mm512_set1_epi64 (static_cast<long long> (sizeof (double)));
    // For count = 10 this is 0x3FF.
    const auto realLanes = static_cast<__mmask16> ((1u << count) - 1u);

    // The envelopes of a stretch first: only they depend on the sample before, so the law for
    // the stretch's samples can then be worked on side by side.
    constexpr int stretch = 32;
    __m512 envelopes[stretch];
    for (int start = 0; start < numSamples; start += stretch)
    {
        // The last stretch may be short: 70 samples run as 32, 32 and 6.
        const int n = std::min (stretch, numSamples - start);
        for (int i = 0; i < n; ++i)
        {
            const __m512d xLow = _mm512_i64gather_pd (addressLow, nullptr, 1);
            const __m512d xHigh = _mm512_i64gather_pd (addressHigh, nullptr, 1);
            addressLow = _mm512_add_epi64 (addressLow, step);
            addressHigh = _mm512_add_epi64 (addressHigh, step);
            // Squared in double and then rounded to float, which is the same order as
            // nextEnvelope.
            const __m512 x2 = joinHalves (_mm512_cvtpd_ps (_mm512_mul_pd (xLow, xLow)), _mm512_cvtpd_ps (_mm512_mul_pd (xHigh, xHigh)));
            // The ordered compare is false for NaN, so such lanes take the release coefficient, as
            // the scalar test does.
            const __mmask16 rising = _mm512_cmp_ps_mask (x2, env, _CMP_GT_OQ);
            const __m512 c = _mm512_mask_blend_ps (rising, rel, att);
            // With c = 0, the envelope jumps straight to x2.
            const __m512 en = _mm512_add_ps (_mm512_mul_ps (_mm512_sub_ps (env, x2), c), x2);
            env = _mm512_maskz_mov_ps (_mm512_cmp_ps_mask (_mm512_abs_ps (en), infinity, _CMP_LT_OQ), en); // non-finite: 0
            envelopes[i] = env;
        }

        for (int i = 0; i < n; ++i)
        {
            const __m512 en = envelopes[i];
            __m512 gains = _mm512_setzero_ps();
            const __mmask16 quietLanes = _mm512_cmp_ps_mask (en, below, _CMP_LT_OQ);
            // When every real lane is quiet, the square root and logarithm are skipped entirely;
            // padding lanes do not count.
            if ((quietLanes & realLanes) != realLanes)
            {
                // The law in lanes where the level is a positive normal float, the scalar law for
                // any other lane above its bound.
                const __m512 level = _mm512_sqrt_ps (en);
                // Zero, subnormal, infinite and NaN levels fail these compares.
                const __mmask16 normal = static_cast<__mmask16> (_mm512_cmp_ps_mask (level, minNormal, _CMP_GE_OQ)
                                                                 & _mm512_cmp_ps_mask (level, infinity, _CMP_LT_OQ));
                // Lanes that are not normal feed 0 to the logarithm; they come out floored at -100
                // and are replaced later if they are not quiet.
                const __m512 levelDb = _mm512_max_ps (_mm512_mul_ps (_mm512_set1_ps (20.0f), log10Sixteen (_mm512_maskz_mov_ps (normal, level))), floorDb);
                const __m512 d = _mm512_sub_ps (levelDb, threshold);
                const __mmask16 aboveKnee = _mm512_cmp_ps_mask (d, halfKnee, _CMP_GT_OQ);
                // The knee is -h < d ≤ h. Take threshold -20, knee 6, ratio 4 and a level of -19
                // dB: then d = 1, h = 3, slope = -0.75, and the gain is 16 · (-0.375) / 6 = -1 dB.
                const auto inKnee = static_cast<__mmask16> (~aboveKnee & _mm512_cmp_ps_mask (d, _mm512_xor_ps (halfKnee, signBit), _CMP_GT_OQ));
                __m512 law = _mm512_maskz_mul_ps (aboveKnee, slope, d);
                // The division is skipped when no lane lies in the knee.
                if (inKnee != 0)
                {
                    const __m512 hd = _mm512_add_ps (halfKnee, d);
                    const __m512 knee = _mm512_div_ps (_mm512_mul_ps (_mm512_mul_ps (hd, hd), _mm512_mul_ps (_mm512_set1_ps (0.5f), slope)), kneeWidth);
                    law = _mm512_mask_mov_ps (law, inKnee, knee);
                }
                law = _mm512_maskz_mov_ps (_mm512_cmp_ps_mask (_mm512_abs_ps (law), infinity, _CMP_LT_OQ), law); // not finite: 0
                // Quiet lanes are forced to 0 dB, whatever the law gave.
                gains = _mm512_maskz_mov_ps (static_cast<__mmask16> (~quietLanes), law);

                const auto scalarLanes = static_cast<unsigned> (~normal & ~quietLanes & realLanes);
                if (scalarLanes != 0)
                {
                    alignas (64) float ev[16], gv[16];
                    _mm512_store_ps (ev, en);
                    _mm512_store_ps (gv, gains);
                    // Runs only up to count, so a padding lane never calls through detectors.
                    for (int j = 0; j < count; ++j)
                        if ((scalarLanes & (1u << j)) != 0)
                            gv[j] = scalarLaw (detectors[j], ev[j]);
                    gains = _mm512_load_ps (gv);
                }
            }
            // Holds the most recent gain per lane; the caller stores it as gainChange.
            last = gains;

            // sum += g > -100 ? g : -100, in double.
            const __mmask16 aboveFloor = _mm512_cmp_ps_mask (gains, floorDb, _CMP_GT_OQ);
            const __m512d gLow = _mm512_cvtps_pd (_mm512_castps512_ps256 (gains));
            const __m512d gHigh = _mm512_cvtps_pd (_mm512_extractf32x8_ps (gains, 1));
            // Mask bits 0 to 7 belong to the low half and bits 8 to 15 to the high half. Lanes at
            // or below -100 dB add exactly -100.
            sumLow = _mm512_add_pd (sumLow, _mm512_mask_mov_pd (floorDbWide, static_cast<__mmask8> (aboveFloor), gLow));
            sumHigh = _mm512_add_pd (sumHigh, _mm512_mask_mov_pd (floorDbWide, static_cast<__mmask8> (aboveFloor >> 8), gHigh));
        }
    }

    _mm512_store_ps (e, env);
    _mm512_store_ps (l, last);
    _mm512_store_pd (s, sumLow);
    _mm512_store_pd (s + 8, sumHigh);
    // Clears the upper register halves, which avoids the AVX/SSE transition penalty in the scalar
    // code that follows.
    _mm256_zeroupper();
    // Only real lanes are copied back.
    for (int j = 0; j < count; ++j)
    {
        lanes[j].envelope = e[j];
        lanes[j].last = l[j];
        lanes[j].sum = s[j];
    }
}

#undef K340_AVX512
} // namespace

// Forms the lane settings in single precision, exactly as accumulateInLanes does, so both paths
// give the same bits. Detectors are passed as void pointers, so the lane code needs no template.
template <typename SampleType>
void DynamicEqDetector<SampleType>::accumulateInSixteen (DynamicEqDetector* const* detectors, const double* const* inputs, int count,
                                                     int numSamples, float* envelope, const float* quiet, float* gain,
                                                     double* sum) noexcept
{
    // maxTogether (10) fits within the sixteen lanes.
    LaneSetup lanes[maxTogether];
    const void* owners[maxTogether];
    for (int k = 0; k < count; ++k)
    {
        // The scalar law's single-precision settings, formed the same way.
        const auto& d = *detectors[k];
        const float width = static_cast<float> (d.kneeWidth);
        lanes[k] = { envelope[k], d.attackCoefficient, d.releaseCoefficient, quiet[k], gain[k],
                     static_cast<float> (d.threshold), width, width * 0.5f, 1.0f / static_cast<float> (d.ratio) - 1.0f,
                     sum[k], inputs[k] };
        owners[k] = &d;
    }
    // The lambda has no captures, so it converts to the plain function pointer ScalarLaw.
    const ScalarLaw law = [] (const void* d, float env) { return static_cast<const DynamicEqDetector*> (d)->gainForEnvelope (env); };
    accumulateSixteen (lanes, owners, law, count, numSamples);
    for (int k = 0; k < count; ++k)
    {
        envelope[k] = lanes[k].envelope;
        gain[k] = lanes[k].last;
        sum[k] = lanes[k].sum;
    }
}
#endif

// Pairs with the extern template in the header; only double takes the vector paths.
template class DynamicEqDetector<double>;
