/*
 * Fills one channel of interleaved frames with noise, one tick per frame; the seed argument is
 * ignored.
 */
#include "dsp/primitives/Noise.h"

namespace stk
{
Noise::Noise (Stk& context, unsigned int) : Generator (context)
{
}

StkFrames& Noise::tick (StkFrames& frames, unsigned int channel)
{
    const unsigned int stride = frames.channels();
    for (std::size_t i = channel; i < frames.size(); i += stride)
        frames[i] = tick();
    return frames;
}
} // namespace stk
