#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

// Copies the first numSamples of every channel of src into dest. dest must have been allocated
// for at least that many channels and samples: only its used size changes, nothing is allocated.
inline void copyInto (juce::AudioBuffer<double>& dest, const juce::AudioBuffer<double>& src, int numSamples)
{
    dest.setSize (src.getNumChannels(), numSamples, false, false, true);
    for (int ch = 0; ch < src.getNumChannels(); ++ch)
        dest.copyFrom (ch, 0, src, ch, 0, numSamples);
}

// RMS of the first n samples of one channel; 0 for an empty range.
inline double channelRms (const juce::AudioBuffer<double>& buffer, int channel, int n)
{
    if (n <= 0)
        return 0.0;
    const double* x = buffer.getReadPointer (channel);
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += x[i] * x[i];
    return std::sqrt (sum / n);
}
