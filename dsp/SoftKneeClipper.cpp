#include "dsp/SoftKneeClipper.h"

#include "dsp/Decibels.h"

#include <algorithm>
#include <cmath>

void SoftKneeClipper::prepare (const juce::dsp::ProcessSpec& newSpec)
{
    spec = newSpec;
    const int oneSecond = std::max (0, static_cast<int> (std::floor (spec.sampleRate)));
    reading.reset (oneSecond);
    reading.setCurrentAndTargetValue (0.0);
    holdLength = oneSecond;
    samplesSinceRise = 0;
    holdElapsed = false;
    readingForDisplay = 0.0;
}

void SoftKneeClipper::advance (int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    reading.skip (numSamples);
    readingForDisplay = reading.getCurrentValue();

    // The hold is counted here on the audio thread rather than by a timer: starting a timer
    // from the audio callback would take a lock.
    if (! holdElapsed)
    {
        samplesSinceRise += numSamples;
        if (samplesSinceRise >= holdLength)
            holdElapsed = true;
    }
}

void SoftKneeClipper::process (juce::AudioBuffer<double>& buffer) noexcept
{
    overshoot[0] = overshoot[1] = 0.0;

    const double T = threshold, W = kneeWidth;
    const double L = blockGains[0] (T);
    const double lo = blockGains[1] (T - W / 2.0), hi = blockGains[2] (T + W / 2.0);
    // A zero-width knee would divide 0 by 0 for a sample right at the threshold.
    const bool useKnee = kneeOn && blockGains[3] (W) > 0.0 && hi > lo;
    const float loF = static_cast<float> (lo), LF = static_cast<float> (L);

    // Channel by channel: every channel's samples are clipped and metered on their own. The
    // meter readings are kept in locals: stores into the samples could otherwise change them.
    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();
    for (int k = 0; k < numChannels; ++k)
    {
        double* samples = buffer.getWritePointer (k);
        double last = 0.0, highest = 0.0;
        for (int i = 0; i < numSamples; ++i)
        {
            const double x = samples[i];
            double c = std::clamp (x, -L, L);

            // Quadratic Bezier from lo through L to L at hi; positive samples only.
            if (useKnee && lo <= x && x <= hi)
            {
                const float u = static_cast<float> ((x - lo) / (hi - lo));
                const float p = loF + u * (LF - loF);
                c = static_cast<double> (p + u * (LF - p));
            }

            if (c != x)
                last = gainToDb (x) - T;
            highest = std::max (highest, last);
            samples[i] = c;
        }
        // Only two channels are metered; any further channel is still clipped.
        if (k < 2)
            overshoot[k] = highest;
    }

    const double R = static_cast<float> (std::max (overshoot[0], overshoot[1]));
    if (R >= reading.getCurrentValue())
    {
        reading.setCurrentAndTargetValue (R);
        holdElapsed = false;
        samplesSinceRise = 0;
    }
    else if (holdElapsed)
    {
        reading.setTargetValue (R);
    }
    readingForDisplay = reading.getCurrentValue();

    buffer.applyGain (blockGains[4] (outputGain));
}
