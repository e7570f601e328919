/*
 * Moves five pairs of doubles toward their targets one sample at a time with a one-pole step, and
 * writes every step's ten values to out. Lane 0 of each pair is the left channel and lane 1 the
 * right. When checking is on, a channel snaps all five of its values to their targets once every
 * one of them is within snapDistance. run picks the AVX-512 path or the SSE pair path at each
 * call.
 */
#include "dsp/CoefficientGlide.h"

#if JUCE_USE_SSE_INTRINSICS
 #include "dsp/primitives/ProcessorFeatures.h"

 #include <immintrin.h>

namespace coefficientglide
{
void runInPairs (__m128d* current, const __m128d* target, const __m128d* coefficient, bool checked, __m128d (*out)[5],
                 size_t numSamples) noexcept
{
    const __m128d snap = _mm_set1_pd (snapDistance);
    for (size_t i = 0; i < numSamples; ++i)
    {
        __m128d allClose = _mm_castsi128_pd (_mm_set1_epi32 (-1));
        for (size_t j = 0; j < 5; ++j)
        {
            // c += (t - c) * k. With c = 0, t = 1 and k = 0.1, the steps are 0.1, 0.19, 0.271.
            const __m128d c = _mm_add_pd (current[j], _mm_mul_pd (_mm_sub_pd (target[j], current[j]), coefficient[j]));
            current[j] = out[i][j] = c;
            if (checked)
                allClose = _mm_and_pd (allClose, _mm_cmplt_pd (absOf (_mm_sub_pd (target[j], c)), snap));
        }
        if (checked)
            for (size_t j = 0; j < 5; ++j)
                current[j] = choose (allClose, target[j], current[j]);
    }
}

// runInPairs with the ten values in one AVX-512 register and one SSE register.
__attribute__ ((target ("avx512f,avx512vl")))
void runWide (__m128d* current, const __m128d* target, const __m128d* coefficient, bool checked, __m128d (*out)[5],
              size_t numSamples) noexcept
{
    // Doubles 0..7 (pairs 0..3) fill the 512-bit register and pair 4 stays in an SSE register.
    // Even indices are the left lane.
    auto* c = reinterpret_cast<double*> (current);
    const auto* t = reinterpret_cast<const double*> (target);
    const auto* k = reinterpret_cast<const double*> (coefficient);
    __m512d cw = _mm512_loadu_pd (c);
    const __m512d tw = _mm512_loadu_pd (t), kw = _mm512_loadu_pd (k);
    __m128d cn = current[4];
    const __m128d tn = target[4], kn = coefficient[4];
    const __m512d snapWide = _mm512_set1_pd (snapDistance);
    const __m128d snapNarrow = _mm_set1_pd (snapDistance);
    for (size_t i = 0; i < numSamples; ++i)
    {
        cw = _mm512_add_pd (cw, _mm512_mul_pd (_mm512_sub_pd (tw, cw), kw));
        cn = _mm_add_pd (cn, _mm_mul_pd (_mm_sub_pd (tn, cn), kn));
        auto* o = reinterpret_cast<double*> (out[i]);
        _mm512_storeu_pd (o, cw);
        out[i][4] = cn;
        if (checked)
        {
            // Bits 0, 2, 4, 6 of the wide mask and bit 0 of the narrow one are the left lane's.
            const auto closeWide = static_cast<unsigned> (_mm512_cmp_pd_mask (_mm512_abs_pd (_mm512_sub_pd (tw, cw)), snapWide, _CMP_LT_OQ));
            const auto closeNarrow = static_cast<unsigned> (_mm_movemask_pd (_mm_cmplt_pd (absOf (_mm_sub_pd (tn, cn)), snapNarrow)));
            // Both registers must agree for a channel to snap, which matches the per-channel rule
            // in runInPairs.
            const bool left = (closeWide & 0x55u) == 0x55u && (closeNarrow & 1u) != 0;
            const bool right = (closeWide & 0xaau) == 0xaau && (closeNarrow & 2u) != 0;
            const auto snapWideMask = static_cast<__mmask8> ((left ? 0x55u : 0u) | (right ? 0xaau : 0u));
            cw = _mm512_mask_mov_pd (cw, snapWideMask, tw);
            // _mm_set_epi64x takes its high element first, so the second argument is the left
            // lane's mask.
            cn = choose (_mm_castsi128_pd (_mm_set_epi64x (right ? -1 : 0, left ? -1 : 0)), tn, cn);
        }
    }
    // The state stays in registers for the whole loop and is written back only here.
    _mm512_storeu_pd (c, cw);
    current[4] = cn;
    // Clears the upper vector state after 512-bit work before control returns to SSE code.
    _mm256_zeroupper();
}

void run (__m128d* current, const __m128d* target, const __m128d* coefficient, bool checked, __m128d (*out)[5],
               size_t numSamples) noexcept
{
    if (processorfeatures::hasAvx512())
        runWide (current, target, coefficient, checked, out, numSamples);
    else
        runInPairs (current, target, coefficient, checked, out, numSamples);
}
} // namespace coefficientglide
#endif
