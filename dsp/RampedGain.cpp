/*
 * Scales every channel of a block by a gain that moves linearly from where the last block ended to
 * the target read at this block's start, then stores that target as the next start. A non-finite
 * target holds the last gain. When both ends match, unity does nothing, zero clears and any other
 * value multiplies.
 */
#include "dsp/RampedGain.h"

#include <algorithm>
#include <cmath>

void RampedGain::process (juce::AudioBuffer<double>& buffer, int numSamples) noexcept
{
    // Read the target once: a write during this block is ramped to by the next one.
    double blockTarget = target;
    if (! std::isfinite (blockTarget))
        blockTarget = previous;

    const int n = std::min (numSamples, buffer.getNumSamples());
    if (n <= 0)
        return;

    // Both ends pass through float and scale. Sample i gets a + i·(b − a)/n, so the ramp stops one
    // step short of b: with scale 1, a = 0, b = 1 and n = 4 give 0, 0.25, 0.5, 0.75, and the next
    // block starts at exactly 1.
    const double a = static_cast<double> (static_cast<float> (previous) * scale);
    const double b = static_cast<double> (static_cast<float> (blockTarget) * scale);
    const int numChannels = buffer.getNumChannels();

    if (std::abs (a - b) <= std::numeric_limits<double>::epsilon() * std::max (1.0, std::abs (a)))
    {
        if (std::abs (a - 1.0) <= std::numeric_limits<double>::epsilon())
        {
            // unity: nothing to do
        }
        else if (a == 0.0)
        {
            for (int ch = 0; ch < numChannels; ++ch)
                buffer.clear (ch, 0, n);
        }
        else
        {
            for (int ch = 0; ch < numChannels; ++ch)
                juce::FloatVectorOperations::multiply (buffer.getWritePointer (ch), a, n);
        }
    }
    else
    {
        const double increment = (b - a) / static_cast<double> (n);
        for (int ch = 0; ch < numChannels; ++ch)
        {
            double* data = buffer.getWritePointer (ch);
            for (int i = 0; i < n; ++i)
                data[i] *= a + static_cast<double> (i) * increment;
        }
    }

    previous = blockTarget;
}
