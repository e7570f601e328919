/*
 * Implements a per-channel trapezoidal state-variable filter. Its low-, high- and band-pass
 * outputs are combined with a gain factor according to `mode`. Changes to frequency or Q only mark
 * the coefficients stale, and `processSample` recomputes them before filtering. `drawGainFactor`
 * sets a ramp target and an instant factor from the random source. Every `processSample` call
 * advances the ramp, and `useRamp` chooses which of the two factors is applied. `prepare` sizes
 * the per-channel states and computes coefficients for the new rate.
 */
#include "dsp/LofiFilterUnit.h"

#include <cmath>

// Delegates with the unit's own random source.
template <typename SampleType>
LofiFilterUnit<SampleType>::LofiFilterUnit (juce::String unitName)
    : LofiFilterUnit (std::move (unitName), ownRandom)
{
}

// `rampLength` is const and is fixed here at floor(0.25 × 44100) = 11025 counts, whatever rate
// `prepare` later receives.
template <typename SampleType>
LofiFilterUnit<SampleType>::LofiFilterUnit (juce::String unitName, k340::Random& randomSource)
    : rampLength ((int) std::floor (0.25 * 44100.0)),
      name (std::move (unitName)),
      random (&randomSource)
{
    // The starting coefficients belong to a Q of 1/sqrt 2; Q itself starts at 0.5.
    g = std::tan (juce::MathConstants<double>::pi * 1000.0 / 44100.0);
    // k and H hold until the first `computeCoefficients`. The stale flag starts set, so the first
    // processed sample replaces them with values for Q = 0.5 (k = 2).
    k = 1.0 / 0.7071067811865475;
    H = 1.0 / (g * g + juce::MathConstants<double>::sqrt2 * g + 1.0);

    // Stereo-sized so that an unprepared unit cannot index past its state.
    s1.assign (2, 0.0);
    s2.assign (2, 0.0);
}

template <typename SampleType>
void LofiFilterUnit<SampleType>::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    // A channel count of zero still gets one state slot.
    s1.assign ((size_t) juce::jmax (1u, spec.numChannels), 0.0);
    s2.assign ((size_t) juce::jmax (1u, spec.numChannels), 0.0);
    computeCoefficients();
}

template <typename SampleType>
void LofiFilterUnit<SampleType>::setFreq (double newFrequency) noexcept
{
    frequency = newFrequency;
    updateCoefficients();
}

template <typename SampleType>
void LofiFilterUnit<SampleType>::updateCoefficients() noexcept
{
    // Only sets the flag, so no trigonometry runs here.
    coefficientsStale = true;
}

template <typename SampleType>
void LofiFilterUnit<SampleType>::computeCoefficients() noexcept
{
    coefficientsStale = false;

    // Keep tan() on its first branch whatever frequency arrives.
    const auto f = juce::jlimit (1.0, 0.49 * sampleRate, frequency);
    g = std::tan (juce::MathConstants<double>::pi * f / sampleRate);
    k = 1.0 / Q;
    H = 1.0 / (g * g + k * g + 1.0);
}

template <typename SampleType>
void LofiFilterUnit<SampleType>::drawGainFactor() noexcept
{
    const auto base = gain;
    const auto spread = variation;

    // The target is never below `gain` when `variation` is non-negative. Example: gain 1,
    // variation 10 and r1 = 0.5 give 1.05.
    const auto r1 = (double) (random->nextRand() % 10000) / 10000.0;
    pendingTarget = base * (1.0 + spread * r1 / 100.0);

    const auto r2 = (double) (random->nextRand() % 10000) / 10000.0;
    instantFactor = base * (1.0 + spread * r2 / 100.0);
}

template <typename SampleType>
void LofiFilterUnit<SampleType>::advanceRamp() noexcept
{
    const auto newTarget = pendingTarget;
    // A new ramp starts only when the target changes. Drawing the same value leaves the running
    // ramp as it is.
    if (newTarget != rampTarget)
    {
        rampTarget = newTarget;
        if (rampLength <= 0)
        {
            rampCurrent = newTarget;
            rampCountdown = 0;
        }
        else
        {
            rampCountdown = rampLength;
            // Each step count moves `rampCurrent` by this amount, so the ramp reaches the target
            // after `rampLength` counts.
            rampStep = (newTarget - rampCurrent) / (double) rampLength;
        }
    }

    // More than one step per sample only above 200 kHz.
    const auto n = (int) juce::jmax (1.0, sampleRate * 1.0e-5);
    if (rampCountdown > n)
    {
        rampCountdown -= n;
        rampCurrent += (double) n * rampStep;
    }
    else
    {
        // The last partial step lands exactly on the target, with no overshoot.
        rampCurrent = rampTarget;
        rampCountdown = 0;
    }
}

template <typename SampleType>
SampleType LofiFilterUnit<SampleType>::processSample (int channel, SampleType x) noexcept
{
    // The ramp advances on every call, even when the channel is rejected or the unit is disabled.
    // A caller that processes two channels therefore advances it twice per frame.
    advanceRamp();

    if (! enabled || channel < 0 || (size_t) channel >= s1.size())
        return x;

    if (coefficientsStale)
        computeCoefficients();

    auto& z1 = s1[(size_t) channel];
    auto& z2 = s2[(size_t) channel];
    const auto in = (double) x;

    // These are the trapezoidal state-variable update equations. Each state moves to twice its new
    // output minus its old value.
    const auto hp = (in - (k + g) * z1 - z2) * H;
    const auto bp = z1 + g * hp;
    z1 = bp + g * hp;
    const auto lp = z2 + g * bp;
    z2 = lp + g * bp;

    const auto t = useRamp ? rampCurrent
                                                            : instantFactor;
    const auto q = Q;
    const auto d = dryGain;

    // Modes 0, 1 and 4 return the scaled low-, high- and band-pass outputs. Modes 2 and 3 add the
    // dry signal to the shelf-like sum. Any other value takes the band-pass boost or cut.
    switch (mode)
    {
        case 0: return (SampleType) (lp * t);
        case 1: return (SampleType) (hp * t);
        case 2: return (SampleType) (d * in + lp * t / q);
        case 3: return (SampleType) (d * in + hp * t / q);
        case 4: return (SampleType) (bp * t);
        default:
            // A cut is kept to a third of the matching boost.
            return (SampleType) (d * in + bp * t / (t >= 0.0 ? q : 3.0 * q));
    }
}

template <typename SampleType>
void LofiFilterUnit<SampleType>::snapToZero() noexcept
{
    // Zeroes every state value within ±`snapThreshold`, that is ±1e-8 rounded through float.
    for (auto* states : { &s1, &s2 })
        for (auto& v : *states)
            if (v >= -snapThreshold && v <= snapThreshold)
                v = 0.0;
}

// The member definitions live in this file, so only these two sample types can be used.
template class LofiFilterUnit<double>;
template class LofiFilterUnit<float>;
