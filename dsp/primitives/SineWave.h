#pragma once

#include "dsp/primitives/Generator.h"

#include <array>
#include <cmath>

namespace stk
{
// Table-lookup sine oscillator. The pitch in Hz survives a change of the context's sample rate.
class SineWave : public Generator
{
public:
    static constexpr unsigned int TABLE_SIZE = 2048;

    explicit SineWave (Stk& context);
    ~SineWave() override;

    SineWave (const SineWave&) = delete;
    SineWave& operator= (const SineWave&) = delete;

    void sampleRateChanged (double newRate, double oldRate) override;

    void reset() noexcept
    {
        time = 0.0;
        lastFrame[0] = 0.0;
    }

    void setFrequency (double frequency) noexcept { rate = TABLE_SIZE * frequency / stkContext.getSampleRate(); }
    void setRate (double newRate) noexcept { rate = newRate; }
    double getRate() const noexcept { return rate; }
    double getTime() const noexcept { return time; }

    double tick() noexcept
    {
        constexpr double size = TABLE_SIZE;
        if (time < 0.0 || time >= size)
        {
            // One step of wrapping is the usual case; the remainder form keeps huge rates from looping.
            if (! std::isfinite (time))
                time = 0.0;
            else
                time -= size * std::floor (time / size);
            if (time >= size || time < 0.0)
                time = 0.0;
        }

        const auto index = static_cast<unsigned int> (time);
        const double alpha = time - index;
        double out = table_[index];
        out += alpha * (table_[index + 1] - out);

        time += rate;
        lastFrame[0] = out;
        return out;
    }

    StkFrames& tick (StkFrames& frames, unsigned int channel = 0) override;

    static std::array<double, TABLE_SIZE + 1> table_;

private:
    double time = 0.0;
    double rate = 0.0;
};
} // namespace stk
