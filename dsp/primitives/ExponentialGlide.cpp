#include "dsp/primitives/ExponentialGlide.h"

#include <algorithm>

void ExponentialGlide::prepare (const juce::dsp::ProcessSpec& newSpec) noexcept
{
    spec = newSpec;
    updateCoefficient();
}

void ExponentialGlide::updateCoefficient() noexcept
{
    double amount = glideAmount;
    if (amount < minGlideAmount)
        amount = minGlideAmount;
    if (amount > maxGlideAmount)
        amount = maxGlideAmount;

    // The product is formed in single precision on purpose: existing glide timings depend on it.
    const float perSampleAt44k = static_cast<float> (amount) * 44100.0f;

    const double rate = spec.sampleRate > 0.0 ? spec.sampleRate : 44100.0;
    // Above 1 the glide overshoots, above 2 it diverges; a factor of 1 is already a jump.
    coefficient = std::min (1.0, static_cast<double> (perSampleAt44k) / rate);
}
