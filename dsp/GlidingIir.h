#pragma once

#include "dsp/primitives/ExponentialGlide.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstddef>
#include <initializer_list>
#include <vector>

#if JUCE_USE_SSE_INTRINSICS
 #include <emmintrin.h>
struct SettledPair;
#endif

// Normalised IIR coefficients: b0 ... bN, a1 ... aN (already divided by a0), 2N + 1 values.
class IirCoefficients
{
public:
    // First-order pass-through: b0 = 1, b1 = 0, a1 = 0.
    IirCoefficients();
    // Normalised values in list order; an even or empty list is rejected (pass-through kept).
    IirCoefficients (std::initializer_list<double> normalised);

    // Raw biquad values; stored divided by a0. A zero a0 gives an all-zero set.
    void assignImpl (double b0, double b1, double b2, double a0, double a1, double a2) noexcept;

    // All values zero, keeping the current order.
    void setToZero() noexcept;

    size_t size() const noexcept { return values.size(); }
    size_t getFilterOrder() const noexcept { return (values.size() - 1) / 2; }
    const double* getRawCoefficients() const noexcept { return values.data(); }
    double operator[] (size_t i) const noexcept { return values[i]; }

    bool operator== (const IirCoefficients& other) const noexcept { return values == other.values; }
    bool operator!= (const IirCoefficients& other) const noexcept { return ! (*this == other); }

private:
    std::vector<double> values;
};

// Transposed direct-form-II IIR filter whose coefficients glide towards the list sample by sample,
// so a retune never clicks.
class GlidingIir
{
public:
    static constexpr size_t maxSmoothedOrder = 3;
    static constexpr double denormalThreshold = 1.0e-8;
    // The glide ends, for all coefficients at once, when each is this close to its target.
    static constexpr double snapDistance = static_cast<double> (1.0e-6f);

    GlidingIir();

    // Rates the glide for the sample rate, restarts it from pass-through and clears the state.
    void prepare (const juce::dsp::ProcessSpec& spec) noexcept;

    // Replaces the list; the state is resized (and cleared) only when the order changes.
    void setCoefficients (const IirCoefficients& newCoefficients);
    // Biquad update; never allocates once the filter holds a second-order list or less.
    void assignBiquad (double b0, double b1, double b2, double a0, double a1, double a2) noexcept;
    void setCoefficientsToZero() noexcept { coefficients.setToZero(); }
    const IirCoefficients& getCoefficients() const noexcept { return coefficients; }

    // Filters one channel in place or out of place with the filter's own list.
    void process (const double* input, double* output, size_t numSamples) noexcept
    {
        processInternal (input, output, numSamples, coefficients);
    }

    // The recurrence; `coefficientList` must have the order of the filter's state.
    void processInternal (const double* input, double* output, size_t numSamples, const IirCoefficients& coefficientList) noexcept;

    // Two second-order filters (a stereo pair) over their own channels in one loop, one per SSE2
    // lane where available. Each lane does the scalar operations in the scalar order, so the
    // output is bit-identical to two process() calls; the two recurrences overlap instead of
    // waiting on each other. Returns false, having done nothing, when either filter is not a
    // plain biquad (another order, or bypassed).
    static bool processBiquadPair (GlidingIir& left, GlidingIir& right, double* leftSamples, double* rightSamples, size_t numSamples) noexcept;

    // A plain second-order filter, not bypassed, whose glide has ended: what the grouped runs
    // below take.
    bool isSettledBiquad() const noexcept;

    // Settled biquad pairs in series over one stereo pair of channels, in place, in one loop
    // (at most maxGrouped). Bit-identical to running each pair over the whole run in turn: every
    // filter does its own operations on the same values, only the filters' recurrences overlap.
    static constexpr size_t maxGrouped = 8;
    static void processSettledPairsInSeries (GlidingIir* const* lefts, GlidingIir* const* rights, size_t count,
                                             double* l, double* r, size_t numSamples) noexcept;
    // Branches of two settled biquad pairs in series (filters 2b then 2b + 1), all fed the same
    // input; branch b writes its output to outL[b] and outR[b]. At most maxBranches branches.
    static constexpr size_t maxBranches = 5;
    static void processSettledPairBranches (GlidingIir* const* lefts, GlidingIir* const* rights, size_t numBranches,
                                            const double* inL, const double* inR, double* const* outL, double* const* outR,
                                            size_t numSamples) noexcept;

    // Biquad pairs (a left and a right filter each; plain second order, not bypassed), gliding
    // or settled, in one loop: bit-identical to processBiquadPair on each in turn. In series,
    // every pair runs in place over l[0] and r[0], each on the output of the one before;
    // otherwise pair k runs in place over its own l[k] and r[k]. heardRight, if given, gets for
    // each pair whether any right-channel sample it took in was not zero (in series, one more
    // entry for the last output). Returns false, having done nothing, when a filter does not fit.
    static bool processPairsTogether (GlidingIir* const* lefts, GlidingIir* const* rights, size_t count, bool series,
                                      double* const* l, double* const* r, size_t numSamples, bool* heardRight = nullptr) noexcept;

    void resetState() noexcept;
    // Ends the glide: every coefficient jumps to the list's value; the state is kept.
    void snapToCoefficients() noexcept;
    void flushDenormals() noexcept;
    const std::vector<double>& getState() const noexcept { return state; }

    // The coefficient values the recurrence is using right now (b0..b3, a1..a3).
    double getSmoothedValue (size_t smootherIndex) const noexcept { return smoothers[smootherIndex].getCurrentValue(); }
    const ExponentialGlide& getSmoother (size_t smootherIndex) const noexcept { return smoothers[smootherIndex]; }

    // Output = input while the state keeps running; nothing in the chain sets it.
    bool bypass = false;

private:
    bool isSettled() const noexcept;
   #if JUCE_USE_SSE_INTRINSICS
    static SettledPair settledPairOf (const GlidingIir& left, const GlidingIir& right) noexcept;
    static void storePairState (GlidingIir& left, GlidingIir& right, __m128d s0, __m128d s1) noexcept;
   #endif
    void resizeStateFor (const IirCoefficients& list);
    template <size_t Order>
    void processGliding (const double* input, double* output, size_t numSamples, const double* c) noexcept;
    template <size_t Order>
    void processSettled (const double* input, double* output, size_t numSamples, const double* c) noexcept;
    void processGeneric (const double* input, double* output, size_t numSamples, const double* c) noexcept;

    // Samples per run of the glide checked at once for an end, and how far the distance to
    // the targets at least shrinks over one run (0: never skip the check).
    static constexpr size_t glideRunLength = 32;
    double glideDecayOverRun = 0.0;

    IirCoefficients coefficients;
    std::vector<double> state;
    std::array<ExponentialGlide, 7> smoothers;
};
