#pragma once

#include "dsp/primitives/Filter.h"
#include "dsp/primitives/ExponentialGlide.h"

#include <juce_dsp/juce_dsp.h>


namespace stk
{
// Delay line with linear interpolation between neighbouring samples. With smoothing on, each tick
// glides the delay toward the last requested value instead of jumping.
class InterpolatingDelay : public Filter
{
public:
    InterpolatingDelay (Stk& context, double delay = 0.0, unsigned long maxDelay = 4095);

    // Grows the line (clearing it); a value below the current length changes nothing.
    void setMaximumDelay (unsigned long delay);
    unsigned long getMaximumDelay() const noexcept { return static_cast<unsigned long> (inputs.size()) - 1; }
    unsigned long getBufferLength() const noexcept { return static_cast<unsigned long> (inputs.size()); }

    // With smoothing on this only moves the target, so it may be called from a parameter thread.
    void setDelay (double delay)
    {
        targetDelay = delay;
        if (! smoothing)
            calculateNewDelay (delay);
    }

    double getDelay() const noexcept { return currentDelay; }

    // Moves the read position at once; out-of-range values are clamped with a recorded warning.
    void calculateNewDelay (double delay);

    // Prepares the delay glide for the given rate and switches it on.
    void prepareDelaySmoother (const juce::dsp::ProcessSpec& newSpec, double glideAmount);

    void clear() override;

    double tick (double input)
    {
        if (smoothing)
        {
            delaySmoother.setTarget (targetDelay);
            calculateNewDelay (delaySmoother.step());
        }

        inputs[inPoint++] = input * gain;
        written = true;
        if (inPoint == inputs.size())
            inPoint = 0;

        lastFrame[0] = nextOut();
        doNextOut = true;

        if (++outPoint == inputs.size())
            outPoint = 0;

        return lastFrame[0];
    }

    StkFrames& tick (StkFrames& frames, unsigned int channel = 0) override;

    juce::dsp::ProcessSpec spec { 44100.0, 256, 1 };
    ExponentialGlide delaySmoother;
    bool smoothing = false;
    double targetDelay { 0.0 };

private:
    double nextOut() noexcept
    {
        if (doNextOut)
        {
            const std::size_t next = outPoint + 1 < inputs.size() ? outPoint + 1 : 0;
            nextOutput = inputs[outPoint] * omAlpha + inputs[next] * alpha;
            doNextOut = false;
        }
        return nextOutput;
    }

    std::size_t inPoint = 0;
    std::size_t outPoint = 0;
    double currentDelay = 0.0;
    double alpha = 0.0;
    double omAlpha = 1.0;
    double nextOutput = 0.0;
    bool doNextOut = true;
    bool written = false; // since the line was last cleared
};
} // namespace stk
