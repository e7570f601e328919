#pragma once

#include "dsp/primitives/Filter.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <vector>

namespace stk
{
// General direct-form I IIR filter; a[0] is normalised away when the coefficients are set.
class Iir : public Filter
{
public:
    explicit Iir (Stk& context);
    Iir (Stk& context, const std::vector<double>& bCoefficients, const std::vector<double>& aCoefficients);

    // Reallocates and clears the histories only when a coefficient count changes; the flag is
    // kept for call compatibility and has no effect.
    void setCoefficients (const std::vector<double>& bCoefficients, const std::vector<double>& aCoefficients,
                          bool clearState = false);

    double tick (double input) noexcept
    {
        const std::size_t nb = b.size();
        const std::size_t na = a.size();

        outputs[0] = 0.0;
        inputs[0] = gain * input;
        for (std::size_t i = nb - 1; i > 0; --i)
        {
            outputs[0] += b[i] * inputs[i];
            inputs[i] = inputs[i - 1];
        }
        outputs[0] += b[0] * inputs[0];

        for (std::size_t i = na - 1; i > 0; --i)
        {
            outputs[0] -= a[i] * outputs[i];
            outputs[i] = outputs[i - 1];
        }

        lastFrame[0] = outputs[0];
        return lastFrame[0];
    }

    // tick() for a filter holding NB numerator and NA denominator values: the same operations
    // in the same order, unrolled, the output summed in a register.
    template <std::size_t NB, std::size_t NA>
    double tickFixed (double input) noexcept
    {
        jassert (b.size() == NB && a.size() == NA);
        static_assert (NB > 0 && NA > 0);
        double* in = &inputs[0];
        double* out = &outputs[0];
        const double* bb = b.data();
        const double* aa = a.data();

        double y = 0.0;
        in[0] = gain * input;
        for (std::size_t i = NB - 1; i > 0; --i)
        {
            y += bb[i] * in[i];
            in[i] = in[i - 1];
        }
        y += bb[0] * in[0];

        for (std::size_t i = NA - 1; i > 0; --i)
        {
            y -= aa[i] * out[i];
            // The newest history value is this output, complete once the last term is in.
            out[i] = i == 1 ? y : out[i - 1];
        }

        out[0] = y;
        lastFrame[0] = y;
        return y;
    }

    StkFrames& tick (StkFrames& frames, unsigned int channel = 0) override;
};
} // namespace stk
