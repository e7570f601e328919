#include "dsp/DryWetBlend.h"

#include <algorithm>

DryWetBlend::DryWetBlend() : juce::AudioBuffer<double> (2, 4096)
{
    clear();
}

void DryWetBlend::prepareToPlay (juce::dsp::ProcessSpec spec)
{
    const int numChans = static_cast<int> (spec.numChannels);
    const int samples = static_cast<int> (spec.maximumBlockSize);
    if (getNumChannels() != numChans || getNumSamples() != samples)
        setSize (numChans, samples);
    clear();

    // prepare also resets the mixer's smoothing and dry FIFO.
    mixer.prepare (spec);
}

void DryWetBlend::processBlock (juce::AudioBuffer<double>& buffer)
{
    if (&buffer == this)
        return;

    const auto numChans = static_cast<size_t> (std::min (buffer.getNumChannels(), getNumChannels()));
    // A dry block longer than the held wet signal has no wet samples past its end.
    const auto samples = static_cast<size_t> (std::min (buffer.getNumSamples(), getNumSamples()));
    if (numChans == 0 || samples == 0)
        return;

    juce::dsp::AudioBlock<double> dry (buffer);
    juce::dsp::AudioBlock<double> wet (*this);
    dry = dry.getSubsetChannelBlock (0, numChans).getSubBlock (0, samples);
    wet = wet.getSubsetChannelBlock (0, numChans).getSubBlock (0, samples);

    mixer.pushDrySamples (dry);
    mixer.mixWetSamples (wet);
    dry.copyFrom (wet);
}
