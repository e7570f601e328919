#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// A host may hand over a NaN or an infinity (a broken instrument or plug-in before ours). Once
// inside, one such sample would stay in every filter's state for good, so it counts as silence.
// x - x is 0 for every finite x and NaN otherwise: one branch-free, vectorisable pass.
template <typename Sample>
void silenceNonFinite (juce::AudioBuffer<Sample>& buffer) noexcept
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        Sample* x = buffer.getWritePointer (ch);
        for (int i = 0, n = buffer.getNumSamples(); i < n; ++i)
            x[i] = x[i] - x[i] == Sample (0) ? x[i] : Sample (0);
    }
}

// True when every sample of the buffer is finite.
inline bool allFinite (const juce::AudioBuffer<double>& buffer) noexcept
{
    bool finite = true;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const double* x = buffer.getReadPointer (ch);
        for (int i = 0, n = buffer.getNumSamples(); i < n; ++i)
            finite &= x[i] - x[i] == 0.0;
    }
    return finite;
}
