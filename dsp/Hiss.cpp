/*
 * Generates tape hiss and adds it to the first two channels of a buffer. Each channel's own noise
 * generator is scaled down, half-wave rectified and capped, then run through that channel's chain
 * of biquads built from the static bank, and scaled by the level gain and tone factor. `prepare`
 * installs the bank's coefficients for the sample rate in both chains. `levelGain`,
 * `toneFactorFor` and `effectiveLevel` turn user settings into the values that `process` reads
 * from `level` and `toneFactor`.
 */
#include "dsp/Hiss.h"

#include "dsp/Decibels.h"

#include <cmath>

namespace
{
// Rounds 10^exponent through float. `makeCoefficients` takes the square root of this factor, so
// `singleGain (0.15)` gives A = 10^0.075, about 1.189.
double singleGain (double exponent) { return (double) (float) std::pow (10.0, exponent); }

// Source scaling and cap, both in single precision as the noise was tuned that way.
const double sourceScale = (double) (float) std::pow (10.0, -3.33);
// The cap takes effect only for noise samples above 10^(3.33 - 1.5), about 67.6.
const double sourceCap = (double) (float) std::pow (10.0, -1.5);
} // namespace

// Both noise generators are built on the same context, one for each channel.
Hiss::Hiss (stk::Stk& context) : noise0 (context), noise1 (context)
{
    // A usable bank from the start, so the filters never resize their state on the audio thread.
    prepare (spec);
}

const std::array<Hiss::BankFilter, Hiss::filtersPerChannel>& Hiss::bank()
{
    // A function-local static, built once on the first call. Entries are in chain order, and
    // `process` skips the last one (the 2 kHz shelf) unless `formulation456` is set.
    static const std::array<BankFilter, filtersPerChannel> filters { {
        { Kind::highShelf, 22000.0, 0.45, singleGain (1.035) },
        { Kind::lowShelf, 19.546, 0.400005, singleGain (0.317) },
        { Kind::peak, 160.53, (double) 0.2121f, singleGain (1.0625) },
        { Kind::peak, 5756.9, (double) 0.707f, singleGain (0.1695) },
        { Kind::highShelf, 2000.0, (double) 0.707f, singleGain (0.15) },
    } };
    return filters;
}

juce::dsp::IIR::Coefficients<double>::Ptr Hiss::makeCoefficients (const BankFilter& d, double sampleRate)
{
    // Example: at 32 kHz the 22 kHz shelf is at or above 16 kHz, so it is placed at 0.476 × 32000
    // = 15232 Hz. At 44.1 kHz it stays at 22 kHz.
    double f = d.frequency;
    if (f >= 0.5 * sampleRate)
        f = 0.476 * sampleRate;

    const double w = 2.0 * juce::MathConstants<double>::pi * f / sampleRate;
    const double c = std::cos (w);
    const double s = std::sin (w);
    // A is the square root of the linear gain. The floor keeps the square root and the peak's
    // division by A finite when `gainFactor` is zero or negative.
    const double A = std::sqrt (juce::jmax (d.gainFactor, 1.0e-15));

    switch (d.kind)
    {
        case Kind::lowShelf:
        {
            const double beta = s * std::sqrt (A) / d.q;
            // The six values are passed as b0, b1, b2, a0, a1, a2.
            return new juce::dsp::IIR::Coefficients<double> (A * ((A + 1) - (A - 1) * c + beta),
                                                             2 * A * ((A - 1) - (A + 1) * c),
                                                             A * ((A + 1) - (A - 1) * c - beta),
                                                             (A + 1) + (A - 1) * c + beta,
                                                             -2 * ((A - 1) + (A + 1) * c),
                                                             (A + 1) + (A - 1) * c - beta);
        }
        case Kind::highShelf:
        {
            const double beta = s * std::sqrt (A) / d.q;
            return new juce::dsp::IIR::Coefficients<double> (A * ((A + 1) + (A - 1) * c + beta),
                                                             -2 * A * ((A - 1) + (A + 1) * c),
                                                             A * ((A + 1) + (A - 1) * c - beta),
                                                             (A + 1) - (A - 1) * c + beta,
                                                             2 * ((A - 1) - (A + 1) * c),
                                                             (A + 1) - (A - 1) * c - beta);
        }
        case Kind::peak:
        // Any kind not listed above falls through to the peak formulas.
        default:
        {
            const double alpha = s / (2.0 * d.q);
            return new juce::dsp::IIR::Coefficients<double> (1 + alpha * A, -2 * c, 1 - alpha * A,
                                                             1 + alpha / A, -2 * c, 1 - alpha / A);
        }
    }
}

void Hiss::prepare (const juce::dsp::ProcessSpec& newSpec)
{
    spec = newSpec;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < filtersPerChannel; ++i)
        {
            // The filters are laid out channel by channel: channel 1's filter i sits at index 5 +
            // i.
            auto& filter = filters[(size_t) (ch * filtersPerChannel + i)];
            // Coefficients first: the filter sizes its state from them when reset.
            filter.coefficients = makeCoefficients (bank()[(size_t) i], spec.sampleRate);
            filter.reset();
        }
}

double Hiss::levelGain (double amount) noexcept
{
    // Example: amount 0 gives -50 dB, 50 gives -17.5 dB and 100 gives +15 dB.
    return dbToGain (amount * 65.0 / 100.0 - 50.0);
}

double Hiss::toneFactorFor (int formulation, int speed) noexcept
{
    // Formulation 1 gives 10^-0.1 (about 0.794) at speed 1 and 10^0.1 (about 1.259) otherwise. Any
    // other formulation gives 10^-0.5 (about 0.316) at speed 1 and unity otherwise.
    if (formulation == 1)
        return speed == 1 ? std::pow (10.0, -0.1) : std::pow (10.0, 0.1);
    return speed == 1 ? std::pow (10.0, -0.5) : 1.0;
}

double Hiss::effectiveLevel (double amount, bool hissDim, bool transportPlaying) noexcept
{
    // Returns 0 only when dimming is on and the transport is stopped. In every other case the
    // amount passes through unchanged.
    return hissDim && ! transportPlaying ? 0.0 : amount;
}

void Hiss::process (juce::AudioBuffer<double>& buffer) noexcept
{
    // Only the two tape channels get hiss; anything beyond stereo is left as it is.
    const int numChannels = juce::jmin (buffer.getNumChannels(), 2);
    const int numSamples = buffer.getNumSamples();
    // The gain is read once per block, so a change to `level` takes effect at the next `process`
    // call.
    const double g = levelGain (level);
    const int activeFilters = formulation456 ? filtersPerChannel : filtersPerChannel - 1;
    auto* const* out = buffer.getArrayOfWritePointers();

    for (int s = 0; s < numSamples; ++s)
    {
        for (int k = 0; k < numChannels; ++k)
        {
            const double n = (k == 0 ? noise0 : noise1).tick();
            const double v = sourceScale * n;
            // Negative values become 0, and positive values are limited to `sourceCap`.
            double x = v < 0.0 ? 0.0 : juce::jmin (v, sourceCap);

            auto* bankFilters = &filters[(size_t) (k * filtersPerChannel)];
            for (int i = 0; i < activeFilters; ++i)
                x = bankFilters[i].processSample (x);

            // The hiss is added to the existing samples, not written over them.
            out[k][s] += x * toneFactor * g;
        }
    }
}
