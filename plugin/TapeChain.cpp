#include "plugin/TapeChain.h"

#include "dsp/AudioBuffers.h"
#include "dsp/Decibels.h"

#include <algorithm>
#include <cmath>
#include <utility>

using namespace Globals;

TapeChain::TapeChain()
{
    // Every random draw of the instance comes from one seeded generator.
    satContext.setRandom (&random);
    echoContext.setRandom (&random);

    wowFlutterFast.wideRange = true;
    engine = std::make_unique<SaturationEngine> (random);
    hiss = std::make_unique<Hiss> (echoContext);
    echo = std::make_unique<TapeEcho> (echoContext);
    for (auto& stages : oversampled)
        stages = std::make_unique<OversampledStages> (random);
}

TapeChain::OversampledStages::OversampledStages (k340::Random& random)
{
    context.setRandom (&random);
    engine = std::make_unique<SaturationEngine> (random);
}

int TapeChain::latencyFor (bool modulationOn, bool flangeOn, double rate, int factor)
{
    return modulationLatencyFor (modulationOn, flangeOn, rate) + oversamplingLatencyFor (factor);
}

int TapeChain::oversamplingLatencyFor (int factor)
{
    // The engine and the main saturation are two sections: modulation, echo and the stages
    // between them stay at the host rate.
    return 2 * Oversampler::latencyFor (factor);
}

int TapeChain::modulationLatencyFor (bool modulationOn, bool flangeOn, double rate) noexcept
{
    if (flangeOn || ! modulationOn)
        return 0;
    const float seconds = 1.1f / 1000.0f; // single precision, as the latency was always reported
    return (int) ((double) seconds * rate);
}

void TapeChain::prepare (const juce::dsp::ProcessSpec& spec)
{
    // The modules are prepared in a fixed order: several draw from the shared random generator
    // or take the DC-blocker frequency the previous saturator set, so the order is part of the
    // sound of a seeded render.
    sampleRate = spec.sampleRate;
    channels = (int) spec.numChannels;
    const int maxBlock = (int) spec.maximumBlockSize;
    const juce::dsp::ProcessSpec stereoSpec { sampleRate, spec.maximumBlockSize, 2 };

    satContext.setSampleRate (sampleRate);
    satContext.setRateFactor (1);
    echoContext.setSampleRate (sampleRate);
    echoContext.setRateFactor (1);

    for (auto* b : { &work, &sideChain, &thruScratch })
        b->setSize (2, maxBlock, false, true, false);
    for (auto& b : detectors)
        b.setSize (2, maxBlock, false, true, false);

    auto fixed = [&] (StereoBiquad& f, float frequency, float q)
    {
        f.prepare (spec);
        f.setFrequency (frequency);
        f.setQ (q);
    };
    fixed (userLowShelf, 65.406f, 0.15f);   // C2
    fixed (userHighShelf, 2637.02f, 0.6f);  // E7
    fixed (modelHighShelf, 2637.02f, 0.6f);
    fixed (lowBiasShelf150, 150.0f, 0.5f);
    fixed (lowBiasShelf80, 80.0f, 0.4f);
    fixed (highBiasShelf8k, 8000.0f, 0.4f);
    fixed (highBiasShelf12k, 12000.0f, 0.4f);
    fixed (midDip, 647.8f, 0.85f);
    midDip.setGain ((float) dbToGain (midDipDb));

    crosstalk.prepare (spec);
    midSideColour.prepare (spec);
    lowEnd.prepare (spec);
    mainSaturator.prepare (sampleRate);
    width.prepare (spec);

    for (auto& band : bands)
        band.prepare (spec);
    tapeModel.prepareForPeriods();
    bandPeriod = TapeModel::periodFor (sampleRate) / bandPeriodsPerModelPeriod;
    bandPeriodPosition = bandPeriodsDone = 0;
    modelUpdateDue = true; // the first samples already run on the model's first setting

    wowFlutterSlow.prepare (stereoSpec);
    wowFlutterFast.prepare (stereoSpec);
    lofi.prepare (stereoSpec);
    engine->prepare (stereoSpec);
    limiter.prepare (stereoSpec, bandPeriod);
    hiss->prepare (stereoSpec);

    echo->prepare (stereoSpec);
    echo->applyEchoStaging();
    startupFade.prepare (stereoSpec);

    outputMixer.prepareToPlay (stereoSpec);

    thruDelay.delayTime = (float) modulationLatencySeconds;
    thruDelay.maximumDelay = modulationLatencyFor (true, false, sampleRate) + oversamplingLatencyFor (Oversampler::maxFactor);
    thruDelay.prepare (stereoSpec);
    thruBaseDelay = thruDelay.getDelayInSamples();

    // The copies for 2x and 4x come after the stages above, whose order is part of the sound.
    for (int i = 0; i < 2; ++i)
    {
        const int factor = i == 0 ? 2 : 4;
        auto& stages = *oversampled[(size_t) i];
        const double rate = sampleRate * factor;
        stages.context.setSampleRate (rate);
        stages.context.setRateFactor (1);
        stages.mainSaturator.dcBlockerFrequency = mainSaturator.dcBlockerFrequency;
        stages.mainSaturator.prepare (rate);
        stages.engine->prepare ({ rate, (juce::uint32) (maxBlock * factor), 2 });
    }
    engineOversampler.prepare (2, maxBlock);
    saturationOversampler.prepare (2, maxBlock);
    oversamplingLatency = oversamplingLatencyFor (oversamplingFactor);
    tapeWasOn = isTapeOn();
}

void TapeChain::setOversamplingFactor (int factor) noexcept
{
    factor = factor >= 4 ? 4 : factor >= 2 ? 2 : 1;
    if (factor == oversamplingFactor)
        return;

    // The stages at the new rate go on from where the old ones are: their volume ramps would
    // otherwise start from wherever they stopped, or from silence.
    auto& from = mainSaturatorAt (oversamplingFactor);
    auto& to = mainSaturatorAt (factor);
    for (auto [source, target] : { std::pair { &from.stageA, &to.stageA }, std::pair { &from.stageB, &to.stageB } })
        for (int ch = 0; ch < 2; ++ch)
            target->volumeRamps[ch].setCurrentAndTargetValue (source->volumeRamps[ch].getCurrentValue());

    oversamplingFactor = factor;
    // The latencies were worked out in prepare, so this only reads them.
    oversamplingLatency = oversamplingLatencyFor (factor);
    engineOversampler.reset();
    saturationOversampler.reset();
}

void TapeChain::startGainsAtTargets() noexcept
{
    for (auto* g : { &inputGain, &outputGain, &preTapeTrim, &postTapeTrim })
        g->previous = g->target;
    width.startAtTarget();
}

void TapeChain::snapBandsToTargets() noexcept
{
    for (auto& band : bands)
        band.snapToTargets();
}

void TapeChain::advanceEchoMix (int numSamples) noexcept
{
    echo->advanceMix (numSamples); // the start-up fade moves on its own grid
}

//==============================================================================
// The wet path, stage by stage.

void TapeChain::process (juce::AudioBuffer<double>& buffer, const BlockContext& context)
{
    // The model retunes the stages after the bands at fixed points in the stream; cutting the
    // path there makes every stage see the same settings on the same samples, whatever the
    // host's block size.
    const int n = buffer.getNumSamples();
    for (int start = 0; start < n;)
    {
        const int length = std::min (n - start, samplesLeftInModelPeriod());
        juce::AudioBuffer<double> piece (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
        processPiece (piece, context);
        start += length;
    }
}

void TapeChain::processPiece (juce::AudioBuffer<double>& buffer, const BlockContext& context)
{
    const int n = buffer.getNumSamples();
    const bool tapeOn = isTapeOn();
    const bool is456 = formulation == 1;
    const bool is30ips = speed == 1;
    const bool stereo = channels >= 2 && buffer.getNumChannels() >= 2;

    auto& w = work;
    copyInto (w, buffer, n);

    // Back from THRU, the oversampling filters must not replay what they held before.
    if (tapeOn && ! tapeWasOn)
    {
        engineOversampler.reset();
        saturationOversampler.reset();
    }
    tapeWasOn = tapeOn;

    inputGain.process (w, n);
    if (context.taps != nullptr)
        context.taps->afterInputGain (w);

    if (on (ShelfPos))
    {
        StereoBiquadSeries shelves;
        addUserShelves (shelves);
        shelves.process (w);
    }
    if (context.taps != nullptr)
        context.taps->afterInputShelves (w);

    if (tapeOn && ! is456)
        preTapeTrim.process (w, n);

    // The dynamic-EQ bands listen to the signal as it enters the tape stages.
    copyInto (sideChain, w, n);

    if (tapeOn)
    {
        if (on (LofiSW))
            lofi.process (w);

        if (is456)
            w.applyGain (blockGains[0] (is30ips ? trim30ipsDb : trim456at15ipsDb));
        else if (is30ips)
            w.applyGain (blockGains[1] (trim30ipsDb));

        runBandsAndTapeModel (w);

        if (on (BiasHiSW))
            StereoBiquad::processInSeries ({ &highBiasShelf8k, &highBiasShelf12k }, w);

        runEngine (w);

        runModulation (w);
        runEcho (w);
    }

    if (crosstalk.isActive() && stereo)
        crosstalk.process (w);

    if (model (midSideColourOn) != 0.0f && stereo)
        midSideColour.process (w);

    if (tapeOn)
    {
        StereoBiquadSeries lowFilters;
        if (on (BiasLoSW))
        {
            lowFilters.add (lowBiasShelf150);
            lowFilters.add (lowBiasShelf80);
        }
        lowEnd.addFiltersTo (lowFilters);
        lowFilters.process (w);
        runMainSaturation (w);
        midDip.process (w);
        updateStereoWidth();
        if (model (stereoWidthAfterLimiter) == 0.0f && stereo)
            width.process (w);
    }

    // With the tape stages out the model sends nothing, so the limiter falls back to 0 dB.
    if (! tapeOn && model (limiterThreshold) != 0.0f)
        setModelParameter (limiterThreshold, 0.0f);

    if (model (limiterOn) != 0.0f)
        limiter.process (w);

    StereoBiquadSeries shelves;
    if (tapeOn)
        shelves.add (modelHighShelf);
    if (! on (ShelfPos))
        addUserShelves (shelves);
    shelves.process (w);

    if (tapeOn && model (stereoWidthAfterLimiter) == 1.0f && stereo)
        width.process (w);

    if (tapeOn && hissAmount > 0.0f)
        runHiss (w, context);

    if (tapeOn)
        runTapeOutputTrims (w);

    outputGain.process (w, n);

    copyInto (outputMixer, w, n);
    outputMixer.processBlock (buffer);

    alignThruLatency (buffer);

    if (on (Polarity))
        buffer.applyGain (-1.0);
}

void TapeChain::addUserShelves (StereoBiquadSeries& series)
{
    if (on (LSSW))
        series.add (userLowShelf);
    if (on (HSSW))
        series.add (userHighShelf);
}

void TapeChain::runBandsAndTapeModel (juce::AudioBuffer<double>& w)
{
    // The model updates at the start of the piece that follows each model period, so every
    // later stage also changes on that sample; the bands retune at the end of each band period.
    if (std::exchange (modelUpdateDue, false))
    {
        tapeModel.updateFromPeriod (formulation, speed, [this] (int index, float v) { setModelParameter (index, v); });
        // The model's static band gains must not stand in for the dynamic ones until the next band update.
        for (auto& band : bands)
            band.applyGainFromAverages();
    }

    const int n = w.getNumSamples();
    for (int start = 0; start < n;)
    {
        const int length = std::min (n - start, bandPeriod - bandPeriodPosition);
        runBandSegment (w, start, length);
        start += length;
    }
}

void TapeChain::runBandSegment (juce::AudioBuffer<double>& w, int start, int length)
{
    juce::AudioBuffer<double> segment (w.getArrayOfWritePointers(), w.getNumChannels(), start, length);

    // Each band listens to its own band-limited copy of the side chain. The copies depend on
    // the side chain alone, so they are all made first, in one pass.
    const juce::AudioBuffer<double> source (sideChain.getArrayOfWritePointers(), sideChain.getNumChannels(), start, length);
    StereoBiquad* lowPasses[Globals::numModelBands];
    StereoBiquad* highPasses[Globals::numModelBands];
    juce::AudioBuffer<double>* outputs[Globals::numModelBands];
    for (size_t b = 0; b < bands.size(); ++b)
    {
        detectors[b].setSize (sideChain.getNumChannels(), length, false, false, true);
        lowPasses[b] = &bands[b].sideChainLowPass;
        highPasses[b] = &bands[b].sideChainHighPass;
        outputs[b] = &detectors[b];
    }
    static_assert (Globals::numModelBands <= GlidingIir::maxBranches);
    StereoBiquad::processBranches (lowPasses, highPasses, bands.size(), source, outputs);

    DynamicEqBand* bandList[Globals::numModelBands];
    for (size_t b = 0; b < bands.size(); ++b)
        bandList[b] = &bands[b];
    DynamicEqBand::measureBandsTogether (bandList, outputs, (int) bands.size(), length);

    if (! runBandFiltersTogether (segment))
        for (size_t b = 0; b < bands.size(); ++b)
            bands[b].processMeasuredSegment (segment, detectors[b]);
    tapeModel.accumulate (segment);

    bandPeriodPosition += length;
    if (bandPeriodPosition < bandPeriod)
        return;
    bandPeriodPosition = 0;
    for (auto& band : bands)
        band.updateGainFromPeriod();
    if (++bandPeriodsDone < bandPeriodsPerModelPeriod)
        return;
    bandPeriodsDone = 0;
    modelUpdateDue = true;
}

bool TapeChain::runBandFiltersTogether (juce::AudioBuffer<double>& segment)
{
    // The bands' peaks in series in one loop. A soloed band replaces the signal midway, so then
    // each band runs on its own.
    StereoBiquad* active[Globals::numModelBands];
    size_t activeBefore[Globals::numModelBands];
    size_t count = 0;
    for (size_t b = 0; b < bands.size(); ++b)
    {
        if (bands[b].getSetting (DynamicEqBand::opSolo) != 0.0f)
            return false;
        activeBefore[b] = count;
        if (! bands[b].filter.bypassed)
            active[count++] = &bands[b].filter;
    }

    bool heard[Globals::numModelBands + 1] {};
    if (count > 0 && ! StereoBiquad::processInSeriesTogether (active, count, segment, heard))
        return false;
    if (count == 0)
        return false;

    // A band's input is the output of the active filters before it.
    for (size_t b = 0; b < bands.size(); ++b)
        bands[b].noteSegment (segment.getNumSamples(), detectors[b].getNumChannels(), heard[activeBefore[b]]);
    return true;
}

void TapeChain::runModulation (juce::AudioBuffer<double>& w)
{
    const float mode = value (ModMode);
    if (mode == 1.0f)
        wowFlutterSlow.process (w);
    else if (mode == 0.0f)
        wowFlutterFast.process (w);
}

void TapeChain::runEcho (juce::AudioBuffer<double>& w)
{
    if (on (DlySW))
        echo->process (w);
    startupFade.process (w);
}

void TapeChain::runHiss (juce::AudioBuffer<double>& w, const BlockContext& context)
{
    const double level = Hiss::effectiveLevel (hissAmount, context.hissDim, context.transportPlaying);
    // A dimmed level of 0 would still leave the generator's -50 dB floor: skip it as "Hiss" 0 does.
    if (level <= 0.0)
        return;
    hiss->toneFactor = Hiss::toneFactorFor (formulation, speed);
    hiss->formulation456 = formulation == 1;
    hiss->level = level;
    hiss->process (w);
}

void TapeChain::runEngine (juce::AudioBuffer<double>& w)
{
    // Oversampled, the section delays the signal even with the engine out, so the latency
    // stays what the host was told.
    const bool engineOn = model (saturationEngineOn) != 0.0f;
    if (! engineOn && oversamplingFactor == 1)
        return;

    // The engine runs far below its own limiter and compressor, which would otherwise turn the
    // level down (and keep it clean) as the tape is driven harder; saturating is the main
    // saturation's job. It hands the signal on a little lower, which sets how hard that
    // saturation is driven; finalTrimDb makes up for both.
    juce::ScopedNoDenormals noDenormals;
    if (engineOn)
        w.applyGain (blockGains[2] (-engineHeadroomDb));
    engineOversampler.process (w, oversamplingFactor, [this, engineOn] (juce::AudioBuffer<double>& b)
    {
        if (engineOn)
            engineAt (oversamplingFactor).process (b);
    });
    if (engineOn)
        w.applyGain (blockGains[3] (engineHeadroomDb + saturationDrive));
}

void TapeChain::runMainSaturation (juce::AudioBuffer<double>& w)
{
    saturationOversampler.process (w, oversamplingFactor, [this] (juce::AudioBuffer<double>& b) { mainSaturatorAt (oversamplingFactor).process (b); });
}

double TapeChain::saturationDriveDb (bool is456, bool is30ips) noexcept
{
    // Places the 3 % distortion (the tape's maximum output level) above the model's 0 VU: about
    // 6.5 dB on 456, 9 dB on 900, which has more headroom.
    if (is456)
        return is30ips ? -1.2 : -0.5;
    return is30ips ? -1.5 : -3.0;
}

double TapeChain::finalTrimDb (bool is456, bool is30ips) noexcept
{
    // The drive taken back, and the main saturation's small-signal gain (its first stage fully
    // in: 1.5^3 x 10^-0.2, +6.57 dB) less what it used to add at 0 VU, on top of half the
    // per-tape output trims, which the drive was tuned against.
    const double former = 0.5 * (is456 ? outputTrim456Db : (is30ips ? outputTrim900at30ipsDb : outputTrim900at15ipsDb));
    const double formerSaturation = is456 ? (is30ips ? 1.9 : 1.0) : 0.6;
    static const double saturationGain = gainToDb (1.5 * 1.5 * 1.5 * std::pow (10.0, -0.2));
    return former - saturationDriveDb (is456, is30ips) - (saturationGain - formerSaturation);
}

void TapeChain::runTapeOutputTrims (juce::AudioBuffer<double>& w)
{
    const bool is456 = formulation == 1;
    if (! is456)
        postTapeTrim.process (w, w.getNumSamples());
    w.applyGain (blockGains[4] (finalTrimDb (is456, speed == 1)));
}

void TapeChain::alignThruLatency (juce::AudioBuffer<double>& buffer)
{
    // With the tape stages out, the modulation delay and the oversampling filters are gone from
    // the path: delay by the reported latency instead, so switching "Tape SW" never shifts the
    // audio in time. Without latency the line keeps its usual delay, ready for when it returns.
    const int latency = getLatencySamples();
    thruDelay.setDelay (latency > 0 ? latency : thruBaseDelay);
    if (! isTapeOn() && latency > 0)
    {
        thruDelay.process (buffer);
        return;
    }
    // Keep the line fed so a switch to THRU continues seamlessly from what was just heard.
    copyInto (thruScratch, buffer, buffer.getNumSamples());
    thruDelay.process (thruScratch);
}
