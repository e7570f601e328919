#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#if JUCE_USE_SSE_INTRINSICS
 #include <emmintrin.h>

#include <cstddef>

// The exponential glide of a biquad pair's five coefficients (b0, b1, b2, a1, a2; lane 0 the
// left filter's value, lane 1 the right one's) over a run of samples, ahead of the filtering:
// each value steps c += (target - c) * coefficient, and out[i] gets the values sample i filters
// with. With `checked`, a lane whose five values have all come within snapDistance of their
// targets jumps to them, from the next sample on. Every path gives the same bits.
namespace coefficientglide
{
constexpr double snapDistance = static_cast<double> (1.0e-6f);

// std::abs on a double clears the sign bit, NaN included; so does this.
inline __m128d absOf (__m128d v) noexcept { return _mm_andnot_pd (_mm_set1_pd (-0.0), v); }
inline __m128d choose (__m128d mask, __m128d ifSet, __m128d otherwise) noexcept
{
    return _mm_or_pd (_mm_and_pd (mask, ifSet), _mm_andnot_pd (mask, otherwise));
}

// The widest path the processor has.
void run (__m128d* current, const __m128d* target, const __m128d* coefficient, bool checked, __m128d (*out)[5],
          std::size_t numSamples) noexcept;
// SSE2 pairs, and the AVX-512 path (only where the processor has it).
void runInPairs (__m128d* current, const __m128d* target, const __m128d* coefficient, bool checked, __m128d (*out)[5],
                 std::size_t numSamples) noexcept;
void runWide (__m128d* current, const __m128d* target, const __m128d* coefficient, bool checked, __m128d (*out)[5],
              std::size_t numSamples) noexcept;
} // namespace coefficientglide
#endif
