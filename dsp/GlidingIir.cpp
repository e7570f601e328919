/*
 * Implements normalised IIR coefficient lists and a transposed direct form II filter whose
 * coefficients glide towards their target list sample by sample. Each GlidingIir holds its list, a
 * state vector sized to the list's order, and seven ExponentialGlide smoothers: b0..b3 sit at
 * indices 0..3 and a1..a3 at 4..6. process() goes through processInternal, which picks a settled,
 * gliding or generic recurrence and then flushes denormals. The static pair routines run stereo
 * pairs of second-order filters in SSE2 lanes, and for branches in AVX-512. They read each
 * filter's state and glide position into registers and write them back through storePairState, so
 * the members end up as scalar calls would leave them. prepare rates the smoothers and derives
 * glideDecayOverRun, which the pair routines use to skip end tests.
 */
#include "dsp/GlidingIir.h"

#include "dsp/CoefficientGlide.h"
#include "dsp/primitives/ProcessorFeatures.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <type_traits>
#include <utility>

#if JUCE_USE_SSE_INTRINSICS
 #include <immintrin.h>
#endif

namespace
{
#if JUCE_USE_SSE_INTRINSICS
// The vector glide in coefficientglide and the scalar end test here must stop at the same distance
// for the lane paths to match the scalar ones; this keeps the two constants equal.
static_assert (GlidingIir::snapDistance == coefficientglide::snapDistance);
#endif

// Room for a third-order list, so biquad updates on the audio thread never allocate.
constexpr size_t reservedValues = 2 * GlidingIir::maxSmoothedOrder + 1;

#if JUCE_USE_SSE_INTRINSICS
// Lane 0 holds the left filter's value, lane 1 the right one's.
inline __m128d pairOf (double left, double right) noexcept { return _mm_set_pd (right, left); }
using coefficientglide::absOf;
using coefficientglide::choose;

#endif
} // namespace

IirCoefficients::IirCoefficients()
{
    values.reserve (reservedValues);
    // Pass-through start: order (3 - 1) / 2 = 1, with y = 1 * x.
    values.assign ({ 1.0, 0.0, 0.0 });
}

IirCoefficients::IirCoefficients (std::initializer_list<double> normalised) : IirCoefficients()
{
    // Only odd sizes form a 2N + 1 list. For example {0.5, 0.5, -0.2} is order 1, while an empty
    // or four-value list keeps the pass-through set by the delegated constructor.
    if (normalised.size() % 2 == 1)
        values.assign (normalised.begin(), normalised.end());
}

void IirCoefficients::assignImpl (double b0, double b1, double b2, double a0, double a1, double a2) noexcept
{
    // A zero a0 gives a zero reciprocal, so every stored value becomes 0 rather than infinity or
    // NaN. a0 itself is not stored, since it is 1 after the division.
    const double a0inv = a0 == 0.0 ? 0.0 : 1.0 / a0;
    // Capacity for seven values is reserved at construction, so this resize does not allocate.
    values.resize (5);
    values[0] = b0 * a0inv;
    values[1] = b1 * a0inv;
    values[2] = b2 * a0inv;
    // Layout b0, b1, b2, a1, a2 gives order (5 - 1) / 2 = 2, and the recurrence finds a1 at c +
    // order + 1.
    values[3] = a1 * a0inv;
    values[4] = a2 * a0inv;
}

void IirCoefficients::setToZero() noexcept
{
    // The size is left as it is, so the order and the filter's state size stay valid. Once settled
    // with every value zero, the output is only the leftover state, which drains out within order
    // samples.
    std::fill (values.begin(), values.end(), 0.0);
}

//==============================================================================
GlidingIir::GlidingIir()
{
    // Capacity for the highest smoothed order, so resizeStateFor up to order 3 reuses this buffer.
    state.reserve (maxSmoothedOrder);
    // The default list is first order, so the state starts as a single zero.
    resizeStateFor (coefficients);
}

void GlidingIir::prepare (const juce::dsp::ProcessSpec& spec) noexcept
{
    for (auto& s : smoothers)
    {
        // The coefficients snap together (processGliding), never one by one: a narrow low
        // filter whose a1 lands while a2 still glides rings at every small retune.
        s.snapFactor = 0.0;
        s.prepare (spec);
        s.setCurrent (0.0);
    }
    // Together with the zeros above, this starts the glide from b0 = 1 and every other coefficient
    // 0, a pass-through. The first list then glides in from there rather than jumping.
    smoothers[0].setCurrent (1.0);
    resetState();

    double fastest = 0.0;
    for (const auto& s : smoothers)
        fastest = std::max (fastest, s.getCoefficient());
    // fastest is the largest smoother coefficient. A distance shrinks by (1 - coefficient) per
    // sample, so (1 - fastest)^32 is the smallest fraction of its distance that any coefficient
    // keeps over one run. For example, fastest 0.01 gives 0.99^32 ≈ 0.725. A coefficient of 1 or
    // more gives 0, which disables every run skip.
    glideDecayOverRun = fastest < 1.0 ? std::pow (1.0 - fastest, static_cast<double> (glideRunLength)) : 0.0;
}

void GlidingIir::snapToCoefficients() noexcept
{
    const auto order = coefficients.getFilterOrder();
    // Lists above order 3 have no smoothers, because processGeneric uses them directly, so there
    // is nothing to snap.
    if (order > maxSmoothedOrder)
        return;
    const double* c = coefficients.getRawCoefficients();
    // b0..bN go to smoothers 0..N and a1..aN to 4 onwards. For order 2, c[3] and c[4] land in
    // smoothers 4 and 5.
    for (size_t i = 0; i <= order; ++i)
        smoothers[i].setCurrent (c[i]);
    for (size_t j = 0; j < order; ++j)
        smoothers[4 + j].setCurrent (c[order + 1 + j]);
}

void GlidingIir::resizeStateFor (const IirCoefficients& list)
{
    const auto order = list.getFilterOrder();
    // At the same order the running state is kept, so a retune stays continuous; any change of
    // order zeroes it.
    if (state.size() != order)
        state.assign (order, 0.0);
}

void GlidingIir::setCoefficients (const IirCoefficients& newCoefficients)
{
    // Only the list changes. The smoothers keep their current values and glide towards the new
    // list on the next process call.
    coefficients = newCoefficients;
    resizeStateFor (coefficients);
}

void GlidingIir::assignBiquad (double b0, double b1, double b2, double a0, double a1, double a2) noexcept
{
    // This always yields a second-order list, so the state becomes two values, cleared only if the
    // previous list had another order.
    coefficients.assignImpl (b0, b1, b2, a0, a1, a2);
    // state has capacity for three values, so this never allocates
    resizeStateFor (coefficients);
}

void GlidingIir::resetState() noexcept
{
    // Clears only the recurrence memory; the smoothers' glide position stays where it is.
    std::fill (state.begin(), state.end(), 0.0);
}

void GlidingIir::flushDenormals() noexcept
{
    // Called after every block by processInternal and storePairState. Any state value smaller in
    // magnitude than 1e-8 is set to zero.
    for (auto& s : state)
        if (std::abs (s) < denormalThreshold)
            s = 0.0;
}

bool GlidingIir::isSettled() const noexcept
{
    // Exact equality works because a finished glide sets each smoother exactly to its target. The
    // smoother layout is the same as in snapToCoefficients.
    const auto order = coefficients.getFilterOrder();
    const double* c = coefficients.getRawCoefficients();
    for (size_t i = 0; i <= order; ++i)
        if (smoothers[i].getCurrentValue() != c[i])
            return false;
    for (size_t j = 0; j < order; ++j)
        if (smoothers[4 + j].getCurrentValue() != c[order + 1 + j])
            return false;
    return true;
}

bool GlidingIir::isSettledBiquad() const noexcept
{
    // The state size is checked too, because settledPairOf reads state[0] and state[1] directly.
    return ! bypass && coefficients.getFilterOrder() == 2 && state.size() == 2 && isSettled();
}

#if JUCE_USE_SSE_INTRINSICS
// One settled biquad pair in lanes: coefficients and state held for a whole run.
struct SettledPair
{
    // Each register holds the left filter's value in lane 0 and the right filter's in lane 1 (see
    // pairOf).
    __m128d b0, b1, b2, a1, a2, s0, s1;

    // The transposed direct form II step of processBiquadPair, operation for operation.
    inline __m128d step (__m128d x) noexcept
    {
        const __m128d y = _mm_add_pd (_mm_mul_pd (b0, x), s0);
        s0 = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (b1, x), _mm_mul_pd (a1, y)), s1);
        s1 = _mm_sub_pd (_mm_mul_pd (b2, x), _mm_mul_pd (a2, y));
        return y;
    }
};
#endif

#if JUCE_USE_SSE_INTRINSICS
// Calls f with std::integral_constant<size_t, count> for a count from 1 to Max, so a loop over
// that many filters can keep them in registers; any other count calls nothing.
template <size_t Max, typename F>
static void withConstantCount (size_t count, F&& f)
{
    // Counts down from Max. For example, count 3 with Max 8 tests 8, 7 and so on down to 3, then
    // calls f with the constant 3. A count of 0 reaches Max 0 and calls nothing.
    if constexpr (Max > 0)
    {
        if (count == Max)
            f (std::integral_constant<size_t, Max>());
        else
            withConstantCount<Max - 1> (count, std::forward<F> (f));
    }
}

template <size_t Count>
static void seriesKernel (double* l, double* r, size_t numSamples, SettledPair (&pairs)[Count]) noexcept
{
    for (size_t n = 0; n < numSamples; ++n)
    {
        // The left sample goes into the low lane and the right into the high lane, matching
        // pairOf.
        __m128d x = _mm_loadh_pd (_mm_load_sd (l + n), r + n);
        // Pair k filters the output of pair k - 1 for this sample, so the chain order is the array
        // order.
        for (size_t k = 0; k < Count; ++k)
            x = pairs[k].step (x);
        _mm_storel_pd (l + n, x);
        _mm_storeh_pd (r + n, x);
    }
}

template <size_t Branches>
static void branchKernel (const double* inL, const double* inR, double* const* outL, double* const* outR, size_t numSamples,
                          SettledPair (&pairs)[2 * Branches]) noexcept
{
    for (size_t n = 0; n < numSamples; ++n)
    {
        const __m128d x = _mm_loadh_pd (_mm_load_sd (inL + n), inR + n);
        for (size_t b = 0; b < Branches; ++b)
        {
            // Filter 2b takes the shared input and filter 2b + 1 takes its output: the two-stage
            // series of branch b.
            const __m128d y = pairs[2 * b + 1].step (pairs[2 * b].step (x));
            _mm_storel_pd (outL[b] + n, y);
            _mm_storeh_pd (outR[b] + n, y);
        }
    }
}

// branchKernel with four branches' pairs to an AVX-512 register (lanes 2b and 2b + 1 hold
// branch b's left and right filter), each lane doing the pair step's operations.
struct WideStage
{
    __m512d b0, b1, b2, a1, a2, s0, s1;
};

__attribute__ ((target ("avx512f"))) static inline __m512d stepWide (WideStage& f, __m512d x) noexcept
{
    const __m512d y = _mm512_add_pd (_mm512_mul_pd (f.b0, x), f.s0);
    f.s0 = _mm512_add_pd (_mm512_sub_pd (_mm512_mul_pd (f.b1, x), _mm512_mul_pd (f.a1, y)), f.s1);
    f.s1 = _mm512_sub_pd (_mm512_mul_pd (f.b2, x), _mm512_mul_pd (f.a2, y));
    return y;
}

__attribute__ ((target ("avx512f,avx512dq")))
static void branchKernelWide (const double* inL, const double* inR, double* const* outL, double* const* outR, size_t numSamples,
                              SettledPair* pairs, size_t branches) noexcept
{
    // With maxBranches 5 this is two groups of four branches. For example, five branches use one
    // full group and a second group with a single branch.
    constexpr size_t maxGroups = (GlidingIir::maxBranches + 3) / 4;
    const size_t groups = (branches + 3) / 4;
    __m128d SettledPair::*const fields[] { &SettledPair::b0, &SettledPair::b1, &SettledPair::b2, &SettledPair::a1,
                                           &SettledPair::a2, &SettledPair::s0, &SettledPair::s1 };
    __m512d WideStage::*const wideFields[] { &WideStage::b0, &WideStage::b1, &WideStage::b2, &WideStage::a1,
                                             &WideStage::a2, &WideStage::s0, &WideStage::s1 };
    // stages[g][0] holds the first filter of each branch in group g, and stages[g][1] the second.
    WideStage stages[maxGroups][2];
    for (size_t g = 0; g < groups; ++g)
        for (size_t stage = 0; stage < 2; ++stage)
            for (size_t f = 0; f < 7; ++f)
            {
                // Lanes past the branch count stay zero, so those lanes compute zeros and are
                // never written out.
                alignas (64) double lanes[8] {};
                for (size_t j = 0; j < 4 && 4 * g + j < branches; ++j)
                    _mm_store_pd (lanes + 2 * j, pairs[2 * (4 * g + j) + stage].*fields[f]);
                stages[g][stage].*wideFields[f] = _mm512_load_pd (lanes);
            }

    for (size_t n = 0; n < numSamples; ++n)
    {
        // The stereo sample is copied into all four 128-bit blocks, so every branch sees the same
        // input.
        const __m512d x = _mm512_broadcast_f64x2 (_mm_loadh_pd (_mm_load_sd (inL + n), inR + n));
        for (size_t g = 0; g < groups; ++g)
        {
            alignas (64) double y[8];
            // Stage 0 runs before stage 1, the same order as branchKernel's pair 2b then 2b + 1.
            _mm512_store_pd (y, stepWide (stages[g][1], stepWide (stages[g][0], x)));
            for (size_t j = 0; j < 4 && 4 * g + j < branches; ++j)
            {
                outL[4 * g + j][n] = y[2 * j];
                outR[4 * g + j][n] = y[2 * j + 1];
            }
        }
    }

    // Only the state is unpacked back, because a settled pair's coefficients did not change.
    for (size_t g = 0; g < groups; ++g)
        for (size_t stage = 0; stage < 2; ++stage)
        {
            alignas (64) double s0[8], s1[8];
            _mm512_store_pd (s0, stages[g][stage].s0);
            _mm512_store_pd (s1, stages[g][stage].s1);
            for (size_t j = 0; j < 4 && 4 * g + j < branches; ++j)
            {
                auto& pair = pairs[2 * (4 * g + j) + stage];
                pair.s0 = _mm_load_pd (s0 + 2 * j);
                pair.s1 = _mm_load_pd (s1 + 2 * j);
            }
        }
    // Clears the upper register halves before control returns to SSE code, avoiding the well-known
    // AVX-to-SSE transition penalty.
    _mm256_zeroupper();
}
#endif

#if JUCE_USE_SSE_INTRINSICS
SettledPair GlidingIir::settledPairOf (const GlidingIir& left, const GlidingIir& right) noexcept
{
    // Reads the list, not the smoothers; the two agree once the glide has ended, which
    // isSettledBiquad checks.
    const double* cl = left.coefficients.getRawCoefficients();
    const double* cr = right.coefficients.getRawCoefficients();
    return { pairOf (cl[0], cr[0]), pairOf (cl[1], cr[1]), pairOf (cl[2], cr[2]), pairOf (cl[3], cr[3]), pairOf (cl[4], cr[4]),
             pairOf (left.state[0], right.state[0]), pairOf (left.state[1], right.state[1]) };
}

void GlidingIir::storePairState (GlidingIir& left, GlidingIir& right, __m128d s0, __m128d s1) noexcept
{
    _mm_storel_pd (&left.state[0], s0);
    _mm_storeh_pd (&right.state[0], s0);
    _mm_storel_pd (&left.state[1], s1);
    _mm_storeh_pd (&right.state[1], s1);
    // Flushing here matches what processInternal does after each process() call, so the grouped
    // paths leave the same state that scalar calls would.
    left.flushDenormals();
    right.flushDenormals();
}
#endif

void GlidingIir::processSettledPairsInSeries (GlidingIir* const* lefts, GlidingIir* const* rights, size_t count,
                                              double* l, double* r, size_t numSamples) noexcept
{
    // A count above maxGrouped matches no constant in withConstantCount, so the SSE path then
    // processes nothing.
    jassert (count <= maxGrouped);
   #if JUCE_USE_SSE_INTRINSICS
    auto run = [&] (auto countConstant)
    {
        constexpr size_t C = decltype (countConstant)::value;
        SettledPair pairs[C];
        for (size_t k = 0; k < C; ++k)
            pairs[k] = settledPairOf (*lefts[k], *rights[k]);
        seriesKernel<C> (l, r, numSamples, pairs);
        for (size_t k = 0; k < C; ++k)
            storePairState (*lefts[k], *rights[k], pairs[k].s0, pairs[k].s1);
    };
    withConstantCount<maxGrouped> (count, run);
   #else
    // Running each pair over the whole block in turn gives the same values as the per-sample
    // interleaving, since each filter sees the same input sequence either way.
    for (size_t k = 0; k < count; ++k)
    {
        lefts[k]->process (l, l, numSamples);
        rights[k]->process (r, r, numSamples);
    }
   #endif
}

void GlidingIir::processSettledPairBranches (GlidingIir* const* lefts, GlidingIir* const* rights, size_t numBranches,
                                             const double* inL, const double* inR, double* const* outL, double* const* outR,
                                             size_t numSamples) noexcept
{
    jassert (numBranches <= maxBranches);
   #if JUCE_USE_SSE_INTRINSICS
    auto run = [&] (auto branchConstant)
    {
        constexpr size_t B = decltype (branchConstant)::value;
        SettledPair pairs[2 * B];
        for (size_t k = 0; k < 2 * B; ++k)
            pairs[k] = settledPairOf (*lefts[k], *rights[k]);
        // With two branches or fewer, at most four of the eight wide lanes would carry a branch,
        // so those counts use branchKernel.
        if (B > 2 && processorfeatures::hasAvx512())
            branchKernelWide (inL, inR, outL, outR, numSamples, pairs, B);
        else
            branchKernel<B> (inL, inR, outL, outR, numSamples, pairs);
        for (size_t k = 0; k < 2 * B; ++k)
            storePairState (*lefts[k], *rights[k], pairs[k].s0, pairs[k].s1);
    };
    withConstantCount<maxBranches> (numBranches, run);
   #else
    for (size_t b = 0; b < numBranches; ++b)
    {
        // Each tuple names the left set and then the right set for branch b: input, that branch's
        // output channel and the filter array.
        for (auto [in, out, filters] : { std::tuple (inL, outL[b], lefts), std::tuple (inR, outR[b], rights) })
        {
            filters[2 * b]->process (in, out, numSamples);
            // The second stage runs in place on the first stage's output.
            filters[2 * b + 1]->process (out, out, numSamples);
        }
    }
   #endif
}

bool GlidingIir::processPairsTogether (GlidingIir* const* lefts, GlidingIir* const* rights, size_t count, bool series,
                                       double* const* l, double* const* r, size_t numSamples, bool* heardRight) noexcept
{
   #if JUCE_USE_SSE_INTRINSICS
    if (count == 0 || count > maxGrouped)
        return false;
    // Coefficient j of a biquad list (b0, b1, b2, a1, a2) lives in smoother 0, 1, 2, 4 or 5.
    constexpr size_t smootherFor[5] { 0, 1, 2, 4, 5 };
    for (size_t k = 0; k < count; ++k)
        for (const auto* f : { lefts[k], rights[k] })
        {
            // Every check runs before any member is changed, so a false return leaves all filters
            // untouched.
            if (f->bypass || f->coefficients.getFilterOrder() != 2 || f->state.size() != 2)
                return false;
            // Only the glide that ends for all coefficients at once (see prepare).
            for (auto i : smootherFor)
                if (f->smoothers[i].minGlideAmount * f->smoothers[i].snapFactor != 0.0)
                    return false;
        }

    struct Pair
    {
        __m128d current[5], target[5], coefficient[5], s0, s1;
        double decayLeft, decayRight;
        enum Mode { settled, glideOnly, glideChecked } mode;
    };
    Pair pairs[maxGrouped];
    for (size_t k = 0; k < count; ++k)
    {
        auto& p = pairs[k];
        const double* cl = lefts[k]->coefficients.getRawCoefficients();
        const double* cr = rights[k]->coefficients.getRawCoefficients();
        for (size_t j = 0; j < 5; ++j)
        {
            auto& sl = lefts[k]->smoothers[smootherFor[j]];
            auto& sr = rights[k]->smoothers[smootherFor[j]];
            // The targets are set here, as processGliding does, so the smoothers stay consistent
            // with a later scalar call.
            sl.setTarget (cl[j]);
            sr.setTarget (cr[j]);
            p.current[j] = pairOf (sl.current, sr.current);
            p.target[j] = pairOf (cl[j], cr[j]);
            p.coefficient[j] = pairOf (sl.coefficient, sr.coefficient);
        }
        p.s0 = pairOf (lefts[k]->state[0], rights[k]->state[0]);
        p.s1 = pairOf (lefts[k]->state[1], rights[k]->state[1]);
        p.decayLeft = lefts[k]->glideDecayOverRun;
        p.decayRight = rights[k]->glideDecayOverRun;
    }

    // Per run: a pair at its targets does no glide; one whose lanes are at their targets or
    // out of reach of them for the whole run (see processBiquadPair) glides without the end
    // test; any other takes the end test every sample.
    auto modeFor = [] (const Pair& p)
    {
        // Per lane, this finds the largest distance to a target and the largest magnitude among
        // targets and current values; the magnitude scales the rounding margin.
        __m128d farthest = _mm_setzero_pd(), largest = _mm_setzero_pd();
        for (size_t j = 0; j < 5; ++j)
        {
            farthest = _mm_max_pd (farthest, absOf (_mm_sub_pd (p.target[j], p.current[j])));
            largest = _mm_max_pd (largest, _mm_max_pd (absOf (p.target[j]), absOf (p.current[j])));
        }
        alignas (16) double d[2], m[2];
        _mm_store_pd (d, farthest);
        _mm_store_pd (m, largest);
        bool atTargets = true;
        for (size_t j = 0; j < 5; ++j)
            atTargets = atTargets && _mm_movemask_pd (_mm_cmpeq_pd (p.current[j], p.target[j])) == 3;
        if (atTargets)
            return Pair::settled;
        auto laneFree = [] (double distance, double decay, double magnitude)
        {
            // Example: distance 1e-3 with decay 0.725 gives 7.25e-4, far above about 2e-6 plus the
            // margin, so the lane cannot reach snapDistance within the run. A lane at distance 0
            // counts as free because it does not move.
            return distance == 0.0 || distance * decay > 2.0 * snapDistance + 1.0e-12 * magnitude;
        };
        return laneFree (d[0], p.decayLeft, m[0]) && laneFree (d[1], p.decayRight, m[1]) ? Pair::glideOnly : Pair::glideChecked;
    };

    // Each run: the coefficients of every gliding pair for every sample first (their glides are
    // independent of the audio), then the filters over the run reading them.
    alignas (64) __m128d glided[maxGrouped][glideRunLength][5];
    // A settled pair reads its five current values every sample (stride 0). A gliding pair reads
    // row i of its glided buffer (stride of five values per sample).
    const __m128d* coefficientsAt[maxGrouped];
    size_t strideOf[maxGrouped];

    auto step = [] (Pair& p, const __m128d* v, __m128d x)
    {
        const __m128d y = _mm_add_pd (_mm_mul_pd (v[0], x), p.s0);
        p.s0 = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (v[1], x), _mm_mul_pd (v[3], y)), p.s1);
        p.s1 = _mm_sub_pd (_mm_mul_pd (v[2], x), _mm_mul_pd (v[4], y));
        return y;
    };

    // One extra entry holds the series output after the last pair.
    __m128d heard[maxGrouped + 1];
    for (auto& h : heard)
        h = _mm_setzero_pd();
    const __m128d zero = _mm_setzero_pd();

    for (size_t start = 0; start < numSamples; start += glideRunLength)
    {
        // The last run may be shorter; both the glide run and the filter loop use end - start
        // samples.
        const size_t end = std::min (numSamples, start + glideRunLength);
        for (size_t k = 0; k < count; ++k)
        {
            auto& p = pairs[k];
            p.mode = modeFor (p);
            if (p.mode == Pair::settled)
            {
                coefficientsAt[k] = p.current;
                strideOf[k] = 0;
            }
            else
            {
                // glideChecked makes the glide test for its end every sample; glideOnly skips that
                // test.
                coefficientglide::run (p.current, p.target, p.coefficient, p.mode == Pair::glideChecked, glided[k], end - start);
                coefficientsAt[k] = glided[k][0];
                strideOf[k] = 5;
            }
        }

        for (size_t n = start; n < end; ++n)
        {
            const size_t i = n - start;
            if (series)
            {
                __m128d x = _mm_loadh_pd (_mm_load_sd (l[0] + n), r[0] + n);
                for (size_t k = 0; k < count; ++k)
                {
                    // Records, per lane, whether this pair's input was ever non-zero. cmpneq is
                    // also true for NaN, so a NaN counts as heard.
                    heard[k] = _mm_or_pd (heard[k], _mm_cmpneq_pd (x, zero));
                    x = step (pairs[k], coefficientsAt[k] + i * strideOf[k], x);
                }
                heard[count] = _mm_or_pd (heard[count], _mm_cmpneq_pd (x, zero));
                _mm_storel_pd (l[0] + n, x);
                _mm_storeh_pd (r[0] + n, x);
            }
            else
            {
                for (size_t k = 0; k < count; ++k)
                {
                    // In this mode pair k reads and writes only its own channels.
                    const __m128d x = _mm_loadh_pd (_mm_load_sd (l[k] + n), r[k] + n);
                    heard[k] = _mm_or_pd (heard[k], _mm_cmpneq_pd (x, zero));
                    const __m128d y = step (pairs[k], coefficientsAt[k] + i * strideOf[k], x);
                    _mm_storel_pd (l[k] + n, y);
                    _mm_storeh_pd (r[k] + n, y);
                }
            }
        }
    }

    for (size_t k = 0; k < count; ++k)
    {
        const auto& p = pairs[k];
        for (size_t j = 0; j < 5; ++j)
        {
            // Glide positions go back to the smoothers, so a later scalar or pair call continues
            // from where this run stopped.
            _mm_storel_pd (&lefts[k]->smoothers[smootherFor[j]].current, p.current[j]);
            _mm_storeh_pd (&rights[k]->smoothers[smootherFor[j]].current, p.current[j]);
        }
        storePairState (*lefts[k], *rights[k], p.s0, p.s1);
    }
    if (heardRight != nullptr)
        for (size_t k = 0; k < count + (series ? 1 : 0); ++k)
            heardRight[k] = (_mm_movemask_pd (heard[k]) & 2) != 0;
    return true;
   #else
    juce::ignoreUnused (lefts, rights, count, series, l, r, numSamples, heardRight);
    return false;
   #endif
}

bool GlidingIir::processBiquadPair (GlidingIir& left, GlidingIir& right, double* l, double* r, size_t numSamples) noexcept
{
   #if JUCE_USE_SSE_INTRINSICS
    // Checked before anything is read or changed, so a false return leaves both filters as they
    // were.
    for (const auto* f : { &left, &right })
        if (f->bypass || f->coefficients.getFilterOrder() != 2 || f->state.size() != 2)
            return false;

    const double* cl = left.coefficients.getRawCoefficients();
    const double* cr = right.coefficients.getRawCoefficients();
    __m128d s0 = pairOf (left.state[0], right.state[0]);
    __m128d s1 = pairOf (left.state[1], right.state[1]);

    // One step of the transposed direct form II, as processSettled and processGliding do it.
    auto filterSample = [&] (size_t n, __m128d b0, __m128d b1, __m128d b2, __m128d a1, __m128d a2)
    {
        const __m128d x = _mm_loadh_pd (_mm_load_sd (l + n), r + n);
        const __m128d y = _mm_add_pd (_mm_mul_pd (b0, x), s0);
        s0 = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (b1, x), _mm_mul_pd (a1, y)), s1);
        s1 = _mm_sub_pd (_mm_mul_pd (b2, x), _mm_mul_pd (a2, y));
        _mm_storel_pd (l + n, y);
        _mm_storeh_pd (r + n, y);
    };

    // Settled filters use the list directly, with no glide work at all.
    if (left.isSettled() && right.isSettled())
    {
        const __m128d b0 = pairOf (cl[0], cr[0]), b1 = pairOf (cl[1], cr[1]), b2 = pairOf (cl[2], cr[2]);
        const __m128d a1 = pairOf (cl[3], cr[3]), a2 = pairOf (cl[4], cr[4]);
        for (size_t n = 0; n < numSamples; ++n)
            filterSample (n, b0, b1, b2, a1, a2);
    }
    else
    {
        // The glide of processGliding in lanes, its state in registers for the whole run. A
        // settled filter glides by exactly nothing, so it can share the loop.
        constexpr size_t smootherFor[5] { 0, 1, 2, 4, 5 };
        __m128d current[5], target[5], coefficient[5], snapBelow[5];
        for (size_t k = 0; k < 5; ++k)
        {
            auto& sl = left.smoothers[smootherFor[k]];
            auto& sr = right.smoothers[smootherFor[k]];
            sl.setTarget (cl[k]);
            sr.setTarget (cr[k]);
            current[k] = pairOf (sl.current, sr.current);
            target[k] = pairOf (cl[k], cr[k]);
            coefficient[k] = pairOf (sl.coefficient, sr.coefficient);
            // Each coefficient's own snap threshold. A zero threshold means that coefficient never
            // snaps alone, because the less-than test below can then never be true.
            snapBelow[k] = pairOf (sl.minGlideAmount * sl.snapFactor, sr.minGlideAmount * sr.snapFactor);
        }
        const __m128d snapDistanceBoth = _mm_set1_pd (snapDistance);
        // Run skipping needs every threshold zero in both lanes; otherwise a single coefficient
        // could snap inside a skipped run.
        const bool neitherSnapsAlone = _mm_movemask_pd (_mm_cmpneq_pd (_mm_or_pd (snapBelow[0], _mm_or_pd (snapBelow[1], _mm_or_pd (snapBelow[2], _mm_or_pd (snapBelow[3], snapBelow[4])))), _mm_setzero_pd())) == 0;

        // The glide alone: what every sample costs while neither filter can end its glide.
        auto glideOnly = [&] (size_t from, size_t to)
        {
            for (size_t n = from; n < to; ++n)
            {
                __m128d v[5];
                for (size_t k = 0; k < 5; ++k)
                    current[k] = v[k] = _mm_add_pd (current[k], _mm_mul_pd (_mm_sub_pd (target[k], current[k]), coefficient[k]));
                filterSample (n, v[0], v[1], v[2], v[3], v[4]);
            }
        };

        // A glide ends when every coefficient of a filter is within snapDistance of its target.
        // The distance shrinks by (1 - coefficient) per sample, so while the farthest one stays
        // out of reach for a whole run the end test cannot fire and is skipped. The margin
        // covers the rounding of the steps many times over.
        const double decayLeft = left.glideDecayOverRun, decayRight = right.glideDecayOverRun;
        // A settled lane has distance 0 and fails this test, so a settled filter paired with a
        // gliding one keeps the per-sample test.
        auto outOfReachForARun = [&]
        {
            __m128d farthest = _mm_setzero_pd(), largest = _mm_setzero_pd();
            for (size_t k = 0; k < 5; ++k)
            {
                farthest = _mm_max_pd (farthest, absOf (_mm_sub_pd (target[k], current[k])));
                largest = _mm_max_pd (largest, _mm_max_pd (absOf (target[k]), absOf (current[k])));
            }
            alignas (16) double d[2], m[2];
            _mm_store_pd (d, farthest);
            _mm_store_pd (m, largest);
            return d[0] * decayLeft > 2.0 * snapDistance + 1.0e-12 * m[0]
                && d[1] * decayRight > 2.0 * snapDistance + 1.0e-12 * m[1];
        };

        for (size_t n = 0; n < numSamples; ++n)
        {
            // Tested only at run boundaries, so a skipped run spans exactly glideRunLength samples
            // or the rest of the block.
            if (neitherSnapsAlone && n % glideRunLength == 0 && outOfReachForARun())
            {
                const size_t end = std::min (numSamples, n + glideRunLength);
                glideOnly (n, end);
                // The loop's ++n then lands on end.
                n = end - 1;
                continue;
            }

            __m128d v[5];
            __m128d allClose = _mm_castsi128_pd (_mm_set1_epi32 (-1));
            for (size_t k = 0; k < 5; ++k)
            {
                __m128d c = _mm_add_pd (current[k], _mm_mul_pd (_mm_sub_pd (target[k], current[k]), coefficient[k]));
                // A lane within its own snap threshold takes the target.
                c = choose (_mm_cmplt_pd (absOf (_mm_sub_pd (target[k], c)), snapBelow[k]), target[k], c);
                current[k] = v[k] = c;
                // allClose is kept per lane, so each filter ends its glide independently of the
                // other.
                allClose = _mm_and_pd (allClose, _mm_cmplt_pd (absOf (_mm_sub_pd (target[k], c)), snapDistanceBoth));
            }
            for (size_t k = 0; k < 5; ++k)
                current[k] = choose (allClose, target[k], current[k]);

            filterSample (n, v[0], v[1], v[2], v[3], v[4]);
        }

        for (size_t k = 0; k < 5; ++k)
        {
            _mm_storel_pd (&left.smoothers[smootherFor[k]].current, current[k]);
            _mm_storeh_pd (&right.smoothers[smootherFor[k]].current, current[k]);
        }
    }

    storePairState (left, right, s0, s1);
    return true;
   #else
    juce::ignoreUnused (left, right, l, r, numSamples);
    return false;
   #endif
}

void GlidingIir::processInternal (const double* input, double* output, size_t numSamples, const IirCoefficients& list) noexcept
{
    const auto order = list.getFilterOrder();
    // The list's order must equal the state size, because the recurrences index the state by that
    // order.
    if (order != state.size())
    {
        // A list of another order has no state to run on: pass the audio through rather than read past it.
        jassertfalse;
        if (input != output)
            std::copy (input, input + numSamples, output);
        return;
    }

    const double* c = list.getRawCoefficients();

    // Once every coefficient has reached its target the glide is a no-op, so skip it.
    auto settled = [&]
    {
        // Compares against the list passed in, which need not be the member list, using the same
        // smoother layout as isSettled.
        for (size_t i = 0; i <= order; ++i)
            if (smoothers[i].getCurrentValue() != c[i])
                return false;
        for (size_t j = 0; j < order; ++j)
            if (smoothers[4 + j].getCurrentValue() != c[order + 1 + j])
                return false;
        return true;
    };

    switch (order)
    {
        case 1:
            settled() ? processSettled<1> (input, output, numSamples, c) : processGliding<1> (input, output, numSamples, c);
            break;
        case 2:
            settled() ? processSettled<2> (input, output, numSamples, c) : processGliding<2> (input, output, numSamples, c);
            break;
        case 3:
            settled() ? processSettled<3> (input, output, numSamples, c) : processGliding<3> (input, output, numSamples, c);
            break;
        // Order 0 and orders above 3 have no template path; processGeneric runs them without any
        // glide.
        default:
            processGeneric (input, output, numSamples, c);
            break;
    }

    // Every branch above ends here, so the state is flushed once per block.
    flushDenormals();
}

template <size_t Order>
void GlidingIir::processGliding (const double* input, double* output, size_t numSamples, const double* c) noexcept
{
    // The smoothers are retargeted every block, so a list changed between blocks starts gliding
    // from wherever the smoothers currently stand.
    for (size_t i = 0; i <= Order; ++i)
        smoothers[i].setTarget (c[i]);
    for (size_t j = 0; j < Order; ++j)
        smoothers[4 + j].setTarget (c[Order + 1 + j]);

    double s[Order];
    // The state is copied to a local array for the sample loop and written back after it.
    std::copy (state.begin(), state.end(), s);

    for (size_t n = 0; n < numSamples; ++n)
    {
        double b[Order + 1], a[Order];
        bool allClose = true;
        for (size_t i = 0; i <= Order; ++i)
        {
            b[i] = smoothers[i].step();
            // allClose covers every coefficient, so no coefficient ends its glide before the
            // others.
            allClose = allClose && std::abs (c[i] - b[i]) < snapDistance;
        }
        for (size_t j = 0; j < Order; ++j)
        {
            a[j] = smoothers[4 + j].step();
            allClose = allClose && std::abs (c[Order + 1 + j] - a[j]) < snapDistance;
        }
        if (allClose)
        {
            // Snapping comes after b and a are taken, so this sample still uses the stepped values
            // and the next sample starts on the targets.
            for (size_t i = 0; i <= Order; ++i)
                smoothers[i].snapToTarget();
            for (size_t j = 0; j < Order; ++j)
                smoothers[4 + j].snapToTarget();
        }

        const double x = input[n];
        // Order 2 example: y = b0 x + s0, then s0 = b1 x - a1 y + s1, then s1 = b2 x - a2 y.
        const double y = b[0] * x + s[0];
        for (size_t i = 0; i + 1 < Order; ++i)
            s[i] = b[i + 1] * x - a[i] * y + s[i + 1];
        s[Order - 1] = b[Order] * x - a[Order - 1] * y;
        output[n] = bypass ? x : y;
    }

    std::copy (s, s + Order, state.begin());
}

template <size_t Order>
void GlidingIir::processSettled (const double* input, double* output, size_t numSamples, const double* c) noexcept
{
    double b[Order + 1], a[Order], s[Order];
    // The list is used as it is, since a settled filter's smoothers already equal it.
    std::copy (c, c + Order + 1, b);
    std::copy (c + Order + 1, c + 2 * Order + 1, a);
    std::copy (state.begin(), state.end(), s);

    for (size_t n = 0; n < numSamples; ++n)
    {
        const double x = input[n];
        const double y = b[0] * x + s[0];
        for (size_t i = 0; i + 1 < Order; ++i)
            s[i] = b[i + 1] * x - a[i] * y + s[i + 1];
        s[Order - 1] = b[Order] * x - a[Order - 1] * y;
        output[n] = bypass ? x : y;
    }

    std::copy (s, s + Order, state.begin());
}

void GlidingIir::processGeneric (const double* input, double* output, size_t numSamples, const double* c) noexcept
{
    // The order comes from the state, which processInternal has already checked against the list.
    const size_t order = state.size();
    const double* a = c + order + 1;

    for (size_t n = 0; n < numSamples; ++n)
    {
        const double x = input[n];
        // Order 0 is a one-value list {b0}, a plain gain with no state.
        if (order == 0)
        {
            output[n] = bypass ? x : c[0] * x;
            continue;
        }

        // Works on the member state directly, using the same recurrence as processSettled.
        const double y = c[0] * x + state[0];
        for (size_t i = 0; i + 1 < order; ++i)
            state[i] = c[i + 1] * x - a[i] * y + state[i + 1];
        state[order - 1] = c[order] * x - a[order - 1] * y;
        output[n] = bypass ? x : y;
    }
}

