#include "plugin/ChainModules.h"

#include "plugin/PluginProcessor.h"

#include <cmath>

ChainModules::ChainModules()
{
    satContext.setRandom (&random);
    echoContext.setRandom (&random);

    crosstalkSat = std::make_unique<Osprey> (satContext);
    midResidualSat1 = std::make_unique<Osprey> (satContext);
    midResidualSat2 = std::make_unique<Osprey> (satContext);
    mainSat = std::make_unique<MerlinMainSat> (satContext);
}

void ChainModules::prepare (const juce::dsp::ProcessSpec& spec, int bufferChannels)
{
    const double sr = spec.sampleRate;
    const int maxBlock = (int) spec.maximumBlockSize;
    const juce::dsp::ProcessSpec bufferSpec { sr, spec.maximumBlockSize, (juce::uint32) bufferChannels };

    satContext.setSampleRate (sr);
    satContext.setRateFactor (1);
    echoContext.setSampleRate (sr);
    echoContext.setRateFactor (1);

    for (auto* b : { &work, &sideChain, &detector, &tempA, &tempB, &tempC, &tempD })
        b->setSize (bufferChannels, maxBlock, false, true, false);

    auto fixed = [&] (MSIIR& f, float frequency, float q)
    {
        f.prepare (spec);
        f.setFrequency (frequency);
        f.setQ (q);
    };
    fixed (userLowShelf, 65.406f, 0.15f);
    fixed (userHighShelf, 2637.02f, 0.6f);
    fixed (modelHighShelf, 2637.02f, 0.6f);
    fixed (lowBiasShelf150, 150.0f, 0.5f);
    fixed (lowBiasShelf80, 80.0f, 0.4f);
    fixed (highBiasShelf8k, 8000.0f, 0.4f);
    fixed (highBiasShelf12k, 12000.0f, 0.4f);
    fixed (midDip, 647.8f, 0.85f);
    midDip.setGain ((float) std::pow (10.0, -0.0605));
    fixed (crosstalkHighPass, 60.0f, 0.707f);
    oomphPeak.prepare (spec);
    oomphHighPass.prepare (spec);

    crosstalkAltFilter.setType (juce::dsp::StateVariableTPTFilterType::highpass);
    crosstalkAltFilter.setCutoffFrequency (60.0);
    crosstalkAltFilter.prepare (bufferSpec);
    midResidualSideFilter.setType (juce::dsp::StateVariableTPTFilterType::highpass);
    midResidualSideFilter.setCutoffFrequency (38.52);
    midResidualSideFilter.setResonance (0.55);
    midResidualSideFilter.prepare (bufferSpec);

    crosstalkSat->prepare (sr);
    crosstalkSat->setVolume (crosstalkBaseVolume);
    for (auto* s : { midResidualSat1.get(), midResidualSat2.get() })
    {
        s->prepare (sr);
        s->setDCBlockerHpfFreq (3.0f);
        s->setVolume (0.0f);
    }
    mainSat->prepare (sr);

    limiterGainReduction.reset (sr, 2.0);
    limiterGainReduction.setCurrentAndTargetValue (0.0);

    outputMixer.prepareToPlay (bufferSpec);

    for (auto* d : { &latencyDelay, &thruDelay })
    {
        d->delayTime = 0.0011f;
        d->prepare (bufferSpec);
    }
}

void ChainModules::advanceEchoMix (int) noexcept {}

//==============================================================================
// Stages whose modules are not part of the chain yet pass the audio through.

void ChainModules::processBands (juce::AudioBuffer<double>&, const juce::AudioBuffer<double>&) {}
void ChainModules::runTapeModel (juce::AudioBuffer<double>&, PluginProcessor&) {}
void ChainModules::resetModelHistory() {}
void ChainModules::processEngine (juce::AudioBuffer<double>&) {}
void ChainModules::processWowFlutterA (juce::AudioBuffer<double>&) {}
void ChainModules::processWowFlutterB (juce::AudioBuffer<double>&) {}
void ChainModules::processEcho (juce::AudioBuffer<double>&, bool) {}
void ChainModules::processLofi (juce::AudioBuffer<double>&) {}
void ChainModules::processLowBandA (juce::AudioBuffer<double>&) {}
void ChainModules::processLowBandB (juce::AudioBuffer<double>&) {}
void ChainModules::processLimiter (juce::AudioBuffer<double>&) {}
void ChainModules::processHiss (juce::AudioBuffer<double>&, double, bool, float) {}

void ChainModules::setBandParameter (int, int, float) {}
void ChainModules::setModulationBypassed (bool) {}
void ChainModules::setFlange (bool) {}
void ChainModules::setUnitADepth (float) {}
void ChainModules::setUnitARate (float) {}
void ChainModules::setUnitBDepth (float) {}
void ChainModules::setUnitBRate (float) {}
void ChainModules::setEchoDelayTime (double) {}
void ChainModules::setEchoFeedback (double) {}
void ChainModules::setEchoOffset (double) {}
void ChainModules::setEchoMix (double) {}
void ChainModules::setEchoLowPass (float) {}
void ChainModules::setEchoHighPass (float) {}
void ChainModules::setLofiFrequencies (float, float) {}
void ChainModules::setEngineO2 (float) {}
void ChainModules::setLimiterThreshold (float) {}
void ChainModules::setLimiterRelease (float) {}
void ChainModules::setLowBandA (float) {}
void ChainModules::setLowBandB (float, float) {}
