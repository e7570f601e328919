/*
 * Abstract base of the stk filters: it keeps a gain, numerator b and denominator a coefficient
 * vectors (empty until set) and input and output histories, while each subclass supplies tick for
 * one channel of frames. lastFrame is created as one frame of one channel, and lastOut reads its
 * first sample.
 */
#pragma once

#include "dsp/primitives/Stk.h"
#include "dsp/primitives/StkFrames.h"

#include <vector>

namespace stk
{
// Base of the filters: gain, coefficient vectors and the input/output histories.
class Filter : public DSPClient
{
public:
    explicit Filter (Stk& context) : DSPClient (context), lastFrame (1, 1) {}
    ~Filter() override = default;

    void sampleRateChanged (double newRate, double oldRate) override { DSPClient::sampleRateChanged (newRate, oldRate); }

    virtual void clear();

    virtual StkFrames& tick (StkFrames& frames, unsigned int channel = 0) = 0;

    void setGain (double g) noexcept { gain = g; }
    double getGain() const noexcept { return gain; }
    double lastOut() const noexcept { return lastFrame[0]; }

    const std::vector<double>& getNumerator() const noexcept { return b; }
    const std::vector<double>& getDenominator() const noexcept { return a; }

protected:
    double gain = 1.0;
    StkFrames lastFrame;
    std::vector<double> b;
    std::vector<double> a;
    StkFrames inputs;
    StkFrames outputs;
};
} // namespace stk
