/*
 * Drives the tape-switch dimming as a sample counter. start() opens a fade-out, and advance()
 * walks the gain through fixed-length straight-line steps. finishStep() turns the fade at the
 * depth and ends it back at full gain. samplesUntilSwitch() lets the caller cut its block exactly
 * where advance() reports the switch.
 */
#include "plugin/DimmingTransition.h"

#include <algorithm>
#include <cmath>

void DimmingTransition::prepare (double sampleRate) noexcept
{
    // At 44.1 kHz this is 0.030 × 44100 = 1323 samples; the floor of one sample keeps gainAt()
    // from dividing by zero.
    stepSamples = std::max (1, (int) std::lround (stepSeconds * sampleRate));
    // -6 dB gives about 0.501, so a fade from full gain passes 0.9, 0.8, 0.7 and 0.6 and turns at
    // 0.5; any depth at or below -100 dB dims to silence.
    threshold = depthDb > -100.0f ? std::pow (10.0f, depthDb / 20.0f) : 0.0f;
    reset();
}

void DimmingTransition::reset() noexcept
{
    phase = Phase::idle;
    position = 0;
    from = to = 1.0f;
    publishedGain.store (1.0f, std::memory_order_relaxed);
}

float DimmingTransition::gainAt (int positionInStep) const noexcept
{
    if (phase == Phase::idle)
        return 1.0f;
    return from + (to - from) * (float) positionInStep / (float) stepSamples;
}

void DimmingTransition::start() noexcept
{
    // Taking the gain of this exact sample lets a restart during a fade carry on without a jump.
    from = gainAt (position);
    to = juce::jlimit (0.0f, 1.0f, from - stepGain);
    position = 0;
    phase = Phase::fadingOut;
}

int DimmingTransition::samplesUntilSwitch() const noexcept
{
    if (phase != Phase::fadingOut)
        return noSwitch;
    int stepsAfterThis = 0;
    // Counts the later steps whose end still lies above the threshold; the clamp at 0 ends the
    // loop, since the threshold is never negative. From full gain at position 0 this is four
    // steps, so 1323 + 4 × 1323 = 6615 samples.
    for (float g = to; ! (threshold >= g); g = juce::jlimit (0.0f, 1.0f, g - stepGain))
        ++stepsAfterThis;
    return stepSamples - position + stepsAfterThis * stepSamples;
}

bool DimmingTransition::finishStep() noexcept
{
    position = 0;
    from = to;
    if (phase == Phase::fadingOut)
    {
        if (threshold >= to)
        {
            phase = Phase::fadingIn;
            to = juce::jlimit (0.0f, 1.0f, to + stepGain);
            return true;
        }
        to = juce::jlimit (0.0f, 1.0f, to - stepGain);
        return false;
    }
    // The clamp makes the rising gain land on exactly 1.0, so this equality does end the fade.
    if (to == 1.0f)
        reset();
    else
        to = juce::jlimit (0.0f, 1.0f, to + stepGain);
    return false;
}

bool DimmingTransition::advance (juce::AudioBuffer<double>& buffer, int numSamples, bool apply) noexcept
{
    bool switchNow = false;
    for (int done = 0; done < numSamples && phase != Phase::idle;)
    {
        const int length = std::min (numSamples - done, stepSamples - position);
        if (apply)
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            {
                double* x = buffer.getWritePointer (ch, done);
                for (int i = 0; i < length; ++i)
                    x[i] *= (double) gainAt (position + i + 1);
            }
        position += length;
        done += length;
        // Time runs the same whether or not the gain is applied, so the switch falls on the same
        // sample either way.
        if (position == stepSamples)
            switchNow = finishStep() || switchNow;
    }
    publishedGain.store (gainAt (position), std::memory_order_relaxed);
    return switchNow;
}
