#include "dsp/primitives/StkFrames.h"

#include <algorithm>

namespace stk
{
void StkFrames::resize (std::size_t newFrames, unsigned int newChannels)
{
    numFrames = newFrames;
    nChans = newChannels;
    numSamples = newFrames * newChannels;
    if (numSamples > data.size())
        data.resize (numSamples, 0.0);
}

void StkFrames::resize (std::size_t newFrames, unsigned int newChannels, double value)
{
    resize (newFrames, newChannels);
    std::fill (data.begin(), data.begin() + static_cast<std::ptrdiff_t> (numSamples), value);
}

void StkFrames::zero() noexcept
{
    std::fill (data.begin(), data.begin() + static_cast<std::ptrdiff_t> (numSamples), 0.0);
}
} // namespace stk
