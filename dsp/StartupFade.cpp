#include "dsp/StartupFade.h"

#include <algorithm>
#include <cmath>

void StartupFade::prepare (const juce::dsp::ProcessSpec& spec)
{
    mixRamp.reset (static_cast<int> (std::floor (0.01 * spec.sampleRate)));
    mixRamp.setCurrentAndTargetValue (1.0);
    const juce::dsp::ProcessSpec blendSpec { spec.sampleRate, spec.maximumBlockSize,
                                             (juce::uint32) std::clamp ((int) spec.numChannels, 1, 2) };
    blend.prepareToPlay (blendSpec);
    blend.mixer.setMixingRule (juce::dsp::DryWetMixingRule::sin3dB);
    // The ramp heads for fully dry from the first block on.
    targetPending = true;
    settledSamples = 0;
    settleLength = (int) (0.1 * spec.sampleRate);
}

void StartupFade::advance (int numSamples) noexcept
{
    if (std::exchange (targetPending, false))
        mixRamp.setTargetValue (0.0);
    mixRamp.skip (numSamples);
}

void StartupFade::process (juce::AudioBuffer<double>& buffer) noexcept
{
    if (isFinished())
        return;
    if (std::exchange (targetPending, false))
        mixRamp.setTargetValue (0.0);

    const int numChannels = std::min (buffer.getNumChannels(), blend.getNumChannels());
    const int n = buffer.getNumSamples();
    if (numChannels <= 0 || n <= 0)
        return;

    double* dryChannels[2] {};
    for (int ch = 0; ch < numChannels; ++ch)
        dryChannels[ch] = buffer.getWritePointer (ch);
    juce::AudioBuffer<double> dry (dryChannels, numChannels, n);

    blend.mixer.setWetMixProportion (std::clamp (mixRamp.getCurrentValue(), 0.0, 1.0));
    for (int ch = 0; ch < numChannels; ++ch)
        juce::FloatVectorOperations::clear (blend.getWritePointer (ch), n);
    blend.processBlock (dry);

    if (mixRamp.getCurrentValue() == 0.0 && mixRamp.getTargetValue() == 0.0)
        settledSamples += n;
}
