#pragma once

#include "dsp/primitives/Filter.h"
#include "dsp/primitives/Lanes.h"

#include <juce_core/juce_core.h>

#include <algorithm>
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

    // A filter holding NB numerator and NA denominator values, copied into a value a loop keeps
    // in locals for up to `Run` samples: tick() does the same operations in the same order,
    // unrolled. The histories run along arrays, so a sample stores one input and one output
    // instead of shifting every history value; rewind() moves the last ones back to the front.
    // With V a lane type, each lane is a filter of its own.
    template <std::size_t NB, std::size_t NA, std::size_t Run = 32, typename V = double>
    struct Fixed
    {
        static_assert (NB > 0 && NA > 0 && Run > 0);
        static constexpr int length = static_cast<int> (Run);
        V gain;
        V b[NB], a[NA];
        // x[position + NB - 1 - i] is the input i samples back, y[position + NA - 1 - i] the output.
        V x[NB - 1 + Run], y[NA - 1 + Run];
        std::size_t position = 0;

        Fixed() = default;
        explicit Fixed (const Iir& filter) noexcept { load (filter, 0); }

        // Takes a filter's settings and histories into one lane.
        void load (const Iir& filter, int lane) noexcept
        {
            jassert (filter.b.size() == NB && filter.a.size() == NA && position == 0);
            lanes::set (gain, lane, filter.gain);
            for (std::size_t i = 0; i < NB; ++i)
                lanes::set (b[i], lane, filter.b[i]);
            for (std::size_t i = 0; i < NA; ++i)
                lanes::set (a[i], lane, filter.a[i]);
            for (std::size_t i = 1; i < NB; ++i)
                lanes::set (x[NB - 1 - i], lane, filter.inputs[i]);
            for (std::size_t i = 1; i < NA; ++i)
                lanes::set (y[NA - 1 - i], lane, filter.outputs[i]);
        }

        // Hands one lane's histories back to its filter, as tick() would have left them.
        void store (Iir& filter, int lane) const noexcept
        {
            if (position == 0)
                return;
            // in[0] and in[1] both hold the newest input, out[0] and out[1] the newest output.
            for (std::size_t i = 0; i < NB; ++i)
                filter.inputs[i] = lanes::get (x[position + NB - 2 - (i == 0 ? 0 : i - 1)], lane);
            for (std::size_t i = 0; i < NA; ++i)
                filter.outputs[i] = lanes::get (y[position + NA - 2 - (i == 0 ? 0 : i - 1)], lane);
            filter.lastFrame[0] = filter.outputs[0];
        }

        V tick (V input) noexcept
        {
            jassert (position < Run);
            V* xs = x + position;
            V* ys = y + position;
            xs[NB - 1] = gain * input;
            V sum = lanes::broadcast<V> (0.0);
            for (std::size_t i = NB - 1; i > 0; --i)
                sum += b[i] * xs[NB - 1 - i];
            sum += b[0] * xs[NB - 1];
            for (std::size_t i = NA - 1; i > 0; --i)
                sum -= a[i] * ys[NA - 1 - i];
            ys[NA - 1] = sum;
            ++position;
            return sum;
        }

        void rewind() noexcept
        {
            std::copy (x + position, x + position + NB - 1, x);
            std::copy (y + position, y + position + NA - 1, y);
            position = 0;
        }
    };

    StkFrames& tick (StkFrames& frames, unsigned int channel = 0) override;
};
} // namespace stk
