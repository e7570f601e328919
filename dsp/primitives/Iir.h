#pragma once

#include "dsp/primitives/Filter.h"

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

    StkFrames& tick (StkFrames& frames, unsigned int channel = 0) override;
};
} // namespace stk
