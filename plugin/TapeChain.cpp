#include "plugin/TapeChain.h"

#include "plugin/PluginProcessor.h"

#include <cmath>

TapeChain::TapeChain()
{
    satContext.setRandom (&random);
    echoContext.setRandom (&random);

    crosstalkSat = std::make_unique<StageSaturator> (satContext);
    midResidualSat1 = std::make_unique<StageSaturator> (satContext);
    midResidualSat2 = std::make_unique<StageSaturator> (satContext);
    mainSat = std::make_unique<MainSaturator> (satContext);
    wowFlutterB.wideRange = true;
    engine = std::make_unique<SaturationEngine> (random);
    hiss = std::make_unique<Hiss> (echoContext);
    echoA = std::make_unique<TapeEcho> (echoContext);
    echoB = std::make_unique<TapeEcho> (echoContext);
}

void TapeChain::prepare (const juce::dsp::ProcessSpec& spec, int bufferChannels)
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

    auto fixed = [&] (StereoBiquad& f, float frequency, float q)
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

    for (auto& band : bands)
        band.prepare (spec);
    tapeModel.prepare (maxBlock);

    wowFlutterA.prepare (bufferSpec);
    wowFlutterB.prepare (bufferSpec);

    struct LofiSetup { LofiFilterUnit<double>& unit; int mode; double frequency; double gain; };
    LofiSetup lofi[] = { { lofiLowShelf, 2, 95.0, -0.5 }, { lofiHighShelf, 3, 5000.0, -0.5 }, { lofiPeak, 5, 800.0, 0.63 } };
    for (auto& l : lofi)
        l.unit.mode = l.mode;
    for (auto& l : lofi)
        l.unit.prepare (bufferSpec);
    for (auto& l : lofi)
        l.unit.useRamp = true;
    for (auto& l : lofi)
        l.unit.setFreq (l.frequency);
    for (auto& l : lofi)
    {
        l.unit.gain = l.gain;
        l.unit.timerCallback (l.unit.timerID);
        l.unit.updateCoefficients();
    }

    engine->prepare (bufferSpec);
    limiter.prepare (bufferSpec);
    hiss->prepare (bufferSpec);

    echoA->prepare (bufferSpec);
    echoA->applyEchoStaging();
    prepareSilentEcho (*echoB, bufferSpec);
    silentEchoSettledSamples = 0;
    silentEchoSettleLength = (int) (0.1 * sr);

    lowBandA.prepare (spec);
    lowBandB.prepare (spec);

    limiterGainReduction.reset (sr, 2.0);
    limiterGainReduction.setCurrentAndTargetValue (0.0);

    outputMixer.prepareToPlay (bufferSpec);

    for (auto* d : { &latencyDelay, &thruDelay })
    {
        d->delayTime = 0.0011f;
        d->prepare (bufferSpec);
    }
}

void TapeChain::advanceEchoMix (int numSamples) noexcept
{
    echoA->advanceMix (numSamples);
    echoB->advanceMix (numSamples);
}

//==============================================================================
// Stages whose modules are not part of the chain yet pass the audio through.

void TapeChain::processBands (juce::AudioBuffer<double>& w, const juce::AudioBuffer<double>& sideChainCopy)
{
    // Each band filters its detector input in place, so each gets a fresh copy.
    for (auto& band : bands)
    {
        detector.setSize (sideChainCopy.getNumChannels(), sideChainCopy.getNumSamples(), false, false, true);
        for (int ch = 0; ch < sideChainCopy.getNumChannels(); ++ch)
            detector.copyFrom (ch, 0, sideChainCopy, ch, 0, sideChainCopy.getNumSamples());
        band.process (w, detector);
    }
}
void TapeChain::processEngine (juce::AudioBuffer<double>& w) { engine->process (w); }
void TapeChain::processWowFlutterA (juce::AudioBuffer<double>& w) { wowFlutterA.process (w); }
void TapeChain::processWowFlutterB (juce::AudioBuffer<double>& w) { wowFlutterB.process (w); }
void TapeChain::prepareSilentEcho (TapeEcho& echo, const juce::dsp::ProcessSpec& spec)
{
    echo.prepare (spec);
    echo.applyEchoStaging();
    echo.setFeedback (0.0);
    echo.setDelayOffset (0.0f, 0.0f); // one-sample offset lines
    echo.setMix (0.0f);
}

void TapeChain::processEcho (juce::AudioBuffer<double>& w, bool echoOn)
{
    if (echoOn)
        echoA->process (w);

    // The companion unit fades itself out after each prepare; once its blend and the mixer's own
    // smoothing have sat at fully dry for a while it returns its input bit for bit, so it is no
    // longer worth running.
    if (silentEchoSettledSamples < silentEchoSettleLength)
    {
        echoB->process (w);
        if (echoB->getMix() == 0.0 && echoB->getMixTarget() == 0.0)
            silentEchoSettledSamples += w.getNumSamples();
    }
}
void TapeChain::processLofi (juce::AudioBuffer<double>& w)
{
    for (auto* unit : { &lofiLowShelf, &lofiHighShelf, &lofiPeak })
    {
        for (int ch = 0; ch < w.getNumChannels(); ++ch)
        {
            double* x = w.getWritePointer (ch);
            for (int i = 0; i < w.getNumSamples(); ++i)
                x[i] = unit->processSample (ch, x[i]);
        }
        unit->snapToZero();
    }
}

void TapeChain::processLowBandA (juce::AudioBuffer<double>& w) { lowBandA.process (w); }
void TapeChain::processLowBandB (juce::AudioBuffer<double>& w) { lowBandB.process (w); }
void TapeChain::processLimiter (juce::AudioBuffer<double>& w)
{
    juce::dsp::AudioBlock<double> block (w);
    limiter.process (juce::dsp::ProcessContextReplacing<double> (block));
}

void TapeChain::processHiss (juce::AudioBuffer<double>& w, double toneFactor, bool is456, double level)
{
    hiss->toneFactor = toneFactor;
    hiss->formulation456 = is456;
    hiss->level = level;
    hiss->process (w);
}

void TapeChain::setBandParameter (int band, int position, float value)
{
    bands[(size_t) band].parameterChanged (DynamicEqBand::operationForModelPosition (position), value);
}
void TapeChain::setModulationBypassed (bool bypassed)
{
    for (auto* unit : { &wowFlutterA, &wowFlutterB })
    {
        unit->bypassed = bypassed;
        unit->update();
        unit->updateWaowFlutter();
    }
}

void TapeChain::setFlange (bool on)
{
    for (auto* unit : { &wowFlutterA, &wowFlutterB })
    {
        unit->mix = on ? 0.5 : 1.0;
        unit->update();
    }
}

static void setModulationPercent (WowFlutterUnit& unit, std::atomic<float>& field, float percent)
{
    field = percent;
    unit.updateWaowFlutter();
}

void TapeChain::setUnitADepth (float percent) { setModulationPercent (wowFlutterA, wowFlutterA.depthPercent, percent); }
void TapeChain::setUnitARate (float percent) { setModulationPercent (wowFlutterA, wowFlutterA.ratePercent, percent); }
void TapeChain::setUnitBDepth (float percent) { setModulationPercent (wowFlutterB, wowFlutterB.depthPercent, percent); }
void TapeChain::setUnitBRate (float percent) { setModulationPercent (wowFlutterB, wowFlutterB.ratePercent, percent); }

void TapeChain::setEchoDelayTime (double seconds) { echoA->setDelayTime (seconds); }
void TapeChain::setEchoFeedback (double feedback) { echoA->setFeedback (feedback); }
void TapeChain::setEchoOffset (double offset) { echoA->setDelayOffset ((float) offset, (float) offset); }
void TapeChain::setEchoMix (double mix) { echoA->setMix ((float) mix); }
void TapeChain::setEchoLowPass (float hz) { echoA->lowPassCutoff = hz; }
void TapeChain::setEchoHighPass (float hz) { echoA->highPassCutoff = hz; }

void TapeChain::setLofiFrequencies (float highPassHz, float lowPassHz)
{
    lofiLowShelf.setFreq (highPassHz);
    lofiLowShelf.updateCoefficients();
    lofiHighShelf.setFreq (lowPassHz);
    lofiHighShelf.updateCoefficients();
}

void TapeChain::setEngineO2 (float amount) { engine->parameterChanged (35, amount); }

void TapeChain::setLimiterThreshold (float db)
{
    limiter.threshold = db;
    limiter.update();
}

void TapeChain::setLimiterRelease (float value)
{
    limiter.release = value;
    limiter.update();
}

void TapeChain::setLowBandA (float baseFrequency)
{
    lowBandA.baseFrequency = baseFrequency;
    lowBandA.checkTheState();
}

void TapeChain::setLowBandB (float baseFrequency, float gainOffsetDb)
{
    lowBandB.baseFrequency = baseFrequency;
    lowBandB.gainPosition = 0.0f;
    lowBandB.widthIndex = 0.0f;
    lowBandB.gainOffset = gainOffsetDb;
    lowBandB.checkTheState();
}
