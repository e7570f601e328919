#include "dsp/primitives/InterpolatingDelay.h"

#include <cmath>
#include <utility>

namespace stk
{
InterpolatingDelay::InterpolatingDelay (Stk& context, double delay, unsigned long maxDelay) : Filter (context)
{
    if (delay < 0.0 || maxDelay == 0)
        handleError ("InterpolatingDelay::InterpolatingDelay: delay must be >= 0.0, maxDelay must be > 0!", StkError::FUNCTION_ARGUMENT);

    if (delay > static_cast<double> (maxDelay))
        handleError ("InterpolatingDelay::InterpolatingDelay: maxDelay must be > than delay argument!", StkError::FUNCTION_ARGUMENT);

    // Fresh storage is zero already; leaving it unwritten keeps an unused line out of memory.
    if (static_cast<std::size_t> (maxDelay) + 1 > inputs.size())
        inputs.resize (static_cast<std::size_t> (maxDelay) + 1, 1);

    inPoint = 0;
    setDelay (delay);
    doNextOut = true;
}

void InterpolatingDelay::setMaximumDelay (unsigned long delay)
{
    if (static_cast<std::size_t> (delay) < inputs.size())
        return;

    // The grown part is fresh zeroed storage; the old part only needs clearing once written.
    inputs.resize (static_cast<std::size_t> (delay) + 1, 1);
    if (std::exchange (written, false))
        inputs.zero();
    // The read position may now point anywhere in the larger line: recompute it.
    if (inPoint >= inputs.size())
        inPoint = 0;
    calculateNewDelay (currentDelay);
    doNextOut = true;
}

void InterpolatingDelay::calculateNewDelay (double delay)
{
    const double length = static_cast<double> (inputs.size());
    double readPosition;

    if (delay + 1.0 > length)
    {
        handleError ("InterpolatingDelay::setDelay: argument too big ... setting to maximum!", StkError::WARNING);
        currentDelay = length - 1.0;
        readPosition = static_cast<double> (inPoint) + 1.0;
    }
    else if (! (delay >= 0.0)) // also catches NaN, which would otherwise poison the read index
    {
        handleError ("InterpolatingDelay::setDelay: argument less than zero ... setting to zero!", StkError::WARNING);
        currentDelay = 0.0;
        readPosition = static_cast<double> (inPoint);
    }
    else
    {
        currentDelay = delay;
        readPosition = static_cast<double> (inPoint) - delay;
        while (readPosition < 0.0)
            readPosition += length;
    }

    const double whole = std::floor (readPosition);
    alpha = readPosition - whole;
    omAlpha = 1.0 - alpha;

    auto index = static_cast<std::size_t> (whole);
    // A read position that rounds up to the length is the start of the line.
    if (index >= inputs.size())
        index -= inputs.size();
    outPoint = index;
    doNextOut = true;
}

void InterpolatingDelay::prepareDelaySmoother (const juce::dsp::ProcessSpec& newSpec, double glideAmount)
{
    spec = newSpec;
    delaySmoother.glideAmount = glideAmount;
    delaySmoother.prepare (spec);
    smoothing = true;
}

void InterpolatingDelay::clear()
{
    if (std::exchange (written, false))
        Filter::clear();
    else
        lastFrame.zero(); // the line still holds nothing but zeros: leave its pages untouched
    nextOutput = 0.0;
    doNextOut = true;
}

StkFrames& InterpolatingDelay::tick (StkFrames& frames, unsigned int channel)
{
    const unsigned int stride = frames.channels();
    for (std::size_t i = channel; i < frames.size(); i += stride)
        frames[i] = tick (frames[i]);
    return frames;
}
} // namespace stk
