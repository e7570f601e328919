#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

// Holds a wet signal (the buffer itself) and blends it with a dry buffer handed to processBlock.
class DryWetBlend : public juce::AudioBuffer<double>
{
public:
    DryWetBlend();

    void prepareToPlay (juce::dsp::ProcessSpec spec);

    // `buffer` is the dry signal on entry and the mix on return. Only the channels and samples
    // both buffers hold are mixed; the rest of `buffer` stays dry.
    void processBlock (juce::AudioBuffer<double>& buffer);

    juce::dsp::DryWetMixer<double> mixer;
};
