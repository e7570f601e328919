/*
 * Base for sources: each subclass writes its newest sample into a one-frame, one-channel
 * lastFrame, so lastOut() reads index 0.
 */
#pragma once

#include "dsp/primitives/Stk.h"
#include "dsp/primitives/StkFrames.h"

namespace stk
{
// Base of the sources; keeps the last generated sample.
class Generator : public DSPClient
{
public:
    explicit Generator (Stk& context) : DSPClient (context), lastFrame (1, 1) {}
    ~Generator() override = default;

    void sampleRateChanged (double newRate, double oldRate) override { DSPClient::sampleRateChanged (newRate, oldRate); }

    virtual StkFrames& tick (StkFrames& frames, unsigned int channel = 0) = 0;

    double lastOut() const noexcept { return lastFrame[0]; }

protected:
    StkFrames lastFrame;
};
} // namespace stk
