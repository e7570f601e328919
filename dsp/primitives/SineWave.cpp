/*
 * Fills the shared sine table once for all oscillators and rescales each oscillator's step when
 * the rate changes; each one registers as a rate listener when constructed and unregisters when
 * destroyed.
 */
#include "dsp/primitives/SineWave.h"

#include <mutex>

namespace stk
{
std::array<double, SineWave::TABLE_SIZE + 1> SineWave::table_ {};

namespace
{
std::once_flag tableFilled;
}

SineWave::SineWave (Stk& context) : Generator (context)
{
    std::call_once (tableFilled, [] {
        // The 15-digit constant (not full-precision 2 pi) is what the stored sound was tuned with.
        const double step = 1.0 / TABLE_SIZE;
        // The extra entry at TABLE_SIZE lets tick() interpolate past the last index without
        // wrapping.
        for (unsigned int i = 0; i <= TABLE_SIZE; ++i)
            table_[i] = std::sin (6.28318530717958 * i * step);
    });

    stkContext.addSampleRateListener (this);
}

SineWave::~SineWave()
{
    stkContext.removeSampleRateListener (this);
}

void SineWave::sampleRateChanged (double newRate, double oldRate)
{
    if (! stkContext.ignoreSampleRateChange.load (std::memory_order_relaxed))
        rate = oldRate * rate / newRate;
}

StkFrames& SineWave::tick (StkFrames& frames, unsigned int channel)
{
    const unsigned int stride = frames.channels();
    for (std::size_t i = channel; i < frames.size(); i += stride)
        frames[i] = tick();
    return frames;
}
} // namespace stk
