/*
 * Sets up and updates the coefficients of the direct-form filter whose per-sample step is inline
 * in the header. The frame tick here walks one channel of interleaved frames through that step.
 */
#include "dsp/primitives/Iir.h"

namespace stk
{
// Starts as a pass-through: with b = a = {1} and one-slot histories, tick returns gain * input.
Iir::Iir (Stk& context) : Filter (context)
{
    b.push_back (1.0);
    a.push_back (1.0);
    inputs.resize (1, 1, 0.0);
    outputs.resize (1, 1, 0.0);
}

Iir::Iir (Stk& context, const std::vector<double>& bCoefficients, const std::vector<double>& aCoefficients)
    : Iir (context)
{
    setCoefficients (bCoefficients, aCoefficients);
}

void Iir::setCoefficients (const std::vector<double>& bCoefficients, const std::vector<double>& aCoefficients, bool)
{
    if (bCoefficients.empty())
        handleError ("Iir::setNumerator: coefficient vector must have size > 0!", StkError::FUNCTION_ARGUMENT);

    // Only a change in count resizes a history; equal counts copy values in place.
    if (b.size() != bCoefficients.size())
    {
        b = bCoefficients;
        inputs.resize (b.size(), 1, 0.0);
    }
    else
    {
        for (std::size_t i = 0; i < b.size(); ++i)
            b[i] = bCoefficients[i];
    }

    if (aCoefficients.empty())
        handleError ("Iir::setDenominator: coefficient vector must have size > 0!", StkError::FUNCTION_ARGUMENT);
    if (aCoefficients[0] == 0.0)
        handleError ("Iir::setDenominator: a[0] coefficient cannot == 0!", StkError::FUNCTION_ARGUMENT);

    if (a.size() != aCoefficients.size())
    {
        a = aCoefficients;
        outputs.resize (a.size(), 1, 0.0);
    }
    else
    {
        for (std::size_t i = 0; i < a.size(); ++i)
            a[i] = aCoefficients[i];
    }

    // a[0] stays as given: the tick never reads it.
    if (a[0] != 1.0)
    {
        // Scales by a[0] so tick can skip it; e.g. b = {2, 4}, a = {2, 1} becomes b = {1, 2}, a =
        // {2, 0.5}.
        for (auto& coefficient : b)
            coefficient /= a[0];
        for (std::size_t i = 1; i < a.size(); ++i)
            a[i] /= a[0];
    }
}

StkFrames& Iir::tick (StkFrames& frames, unsigned int channel)
{
    const unsigned int stride = frames.channels();
    // Starting at channel and stepping by the channel count visits one channel's samples.
    for (std::size_t i = channel; i < frames.size(); i += stride)
        frames[i] = tick (frames[i]);
    return frames;
}
} // namespace stk
