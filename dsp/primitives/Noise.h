#pragma once

#include "dsp/primitives/Generator.h"

namespace stk
{
// White noise in [-1, 1), drawn from the context's random source so a render can be seeded.
class Noise : public Generator
{
public:
    // The seed argument is accepted for call compatibility; seeding belongs to the random source.
    explicit Noise (Stk& context, unsigned int seed = 0);

    double tick() noexcept
    {
        const int r = stkContext.getRandom().nextRand();
        lastFrame[0] = 2.0 * static_cast<double> (r) / 2147483648.0 - 1.0;
        return lastFrame[0];
    }

    StkFrames& tick (StkFrames& frames, unsigned int channel = 0) override;
};
} // namespace stk
