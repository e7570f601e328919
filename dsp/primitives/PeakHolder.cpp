/*
 * Holds a peak per block. A sample beyond the current value, upward when positive or downward when
 * negative, replaces it and restarts a hold timer. Once the hold has run out, the value ramps
 * linearly towards restValue, or towards zero for silent input, over value.length samples. The
 * ramp advances a whole block per call, and published mirrors value.current after each call.
 */
#include "dsp/primitives/PeakHolder.h"

#include <cmath>

void PeakHolder::setValue (double v) noexcept
{
    value.current = value.target = v;
    value.remaining = 0;
    published = v;
}

void PeakHolder::startHold() noexcept
{
    // Only whole milliseconds count: 2.7 ms at 48000 Hz becomes 2 ms and then 96 samples; under 1
    // ms there is no hold.
    const auto wholeMs = std::trunc ((double) holdTime);
    holdSamplesLeft = wholeMs > 0.0 ? (std::int64_t) std::ceil (wholeMs * spec.sampleRate / 1000.0) : 0;
    released = 0;
}

void PeakHolder::process (double x, int numSamples) noexcept
{
    const auto blockSize = (int) spec.maximumBlockSize;
    // A negative count stands for a full block.
    const auto elapsed = numSamples >= 0 ? numSamples : blockSize;

    // The time of this block counts towards the hold that an earlier call started.
    if (released == 0)
    {
        holdSamplesLeft -= elapsed;
        if (holdSamplesLeft <= 0)
            released = 1;
    }

    if (released != 0)
    {
        // The ramp moves a block at a time; a last partial block snaps to the target.
        if (value.remaining > blockSize)
        {
            value.current += blockSize * value.step;
            value.remaining -= blockSize;
        }
        else
        {
            value.current = value.target;
            value.remaining = 0;
        }
    }

    if ((x > 0.0 && x > value.current) || (x < 0.0 && x < value.current))
    {
        value.current = value.target = x;
        value.remaining = 0;
        startHold();
    }
    else if (released != 0)
    {
        const double newTarget = x == 0.0 ? 0.0 : (double) restValue;
        // A relative tolerance keeps an unchanged target from restarting the ramp every block.
        const auto tolerance = 1.0e-12 * juce::jmax (1.0, std::abs (newTarget), std::abs (value.target));
        if (std::abs (newTarget - value.target) > tolerance)
        {
            if (value.length > 0)
            {
                value.target = newTarget;
                value.remaining = value.length;
                value.step = (newTarget - value.current) / value.length;
            }
            else
            {
                value.current = value.target = newTarget;
                value.remaining = 0;
            }
        }
    }

    published = value.current;
}
