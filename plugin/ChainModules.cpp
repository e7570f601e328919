/*
 * Owns the units of the processing chain, configures them, and gives the processor one call per
 * stage plus setters that forward parameter values to those units. The constructor points both
 * shared contexts at one random source before building the units that take them. prepare must run
 * before any stage: it sizes the scratch buffers, fixes the filter frequencies and echo staging,
 * and resets every counter and ramp. Band processing and limiter metering both count samples
 * against bandPeriod. Band processing also signals the caller when a tape-model update is due, and
 * the silent companion echo runs each render until it has settled.
 */
#include "plugin/ChainModules.h"

#include "plugin/PluginProcessor.h"

#include <cmath>

ChainModules::ChainModules()
{
    // Both contexts share the one random member, so the saturators, hiss and echoes all draw from
    // the same source as the engine.
    satContext.setRandom (&random);
    echoContext.setRandom (&random);

    crosstalkSat = std::make_unique<Osprey> (satContext);
    midResidualSat1 = std::make_unique<Osprey> (satContext);
    midResidualSat2 = std::make_unique<Osprey> (satContext);
    mainSat = std::make_unique<MerlinMainSat> (satContext);
    wowFlutterB.wideRange = true;
    engine = std::make_unique<Kestrel> (random);
    hiss = std::make_unique<Hiss> (echoContext);
    echoA = std::make_unique<Heron> (echoContext);
    echoB = std::make_unique<Heron> (echoContext);
}

void ChainModules::prepare (const juce::dsp::ProcessSpec& spec, int bufferChannels)
{
    const double sr = spec.sampleRate;
    const int maxBlock = (int) spec.maximumBlockSize;
    // Same rate and block size as spec, but with the buffer's channel count. Units handed this
    // spec are sized for bufferChannels, while units handed spec itself keep its channel count.
    const juce::dsp::ProcessSpec bufferSpec { sr, spec.maximumBlockSize, (juce::uint32) bufferChannels };

    satContext.setSampleRate (sr);
    satContext.setRateFactor (1);
    echoContext.setSampleRate (sr);
    echoContext.setRateFactor (1);

    // Passing keepExisting false and clearExtraSpace true leaves every scratch buffer zeroed at
    // its full size.
    for (auto* b : { &work, &sideChain, &detector, &tempA, &tempB, &tempC, &tempD })
        b->setSize (bufferChannels, maxBlock, false, true, false);

    // Each fixed filter is prepared first, then given a frequency and Q that no setter here
    // changes later.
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
    // The mid dip gets a linear factor of 10^-0.0605, about 0.87.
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
    tapeModel.prepareForPeriods();
    bandPeriod = TapeModel::periodFor (sr) / bandPeriodsPerModelPeriod;
    bandPeriodPosition = bandPeriodsDone = 0;
    // Set so the caller can run the model update before the first band period has finished.
    modelUpdateDue = true; // the first samples already run on the +9 VU snapshot

    wowFlutterA.prepare (bufferSpec);
    wowFlutterB.prepare (bufferSpec);

    struct LofiSetup { API5500<double>& unit; int mode; double frequency; double gain; };
    LofiSetup lofi[] = { { lofiLowShelf, 2, 95.0, -0.5 }, { lofiHighShelf, 3, 5000.0, -0.5 }, { lofiPeak, 5, 800.0, 0.63 } };
    // Each step runs for all three units before the next step begins, so every unit has its mode
    // before prepare and is prepared before ramping and frequency are set.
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
        // Runs the unit's own timer handler at once instead of waiting for its first tick, then
        // rebuilds the coefficients from the new gain.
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
    // About 0.1 s of settled output ends the companion echo's run; at 44.1 kHz that is 4410
    // samples.
    silentEchoSettleLength = (int) (0.1 * sr);
    // The fade grid keeps 16-sample pieces at 44.1 kHz and scales with the rate: 48 kHz gives
    // lround(17.41) = 17 and 88.2 kHz gives 32. jmax keeps a piece at least one sample long at
    // very low rates.
    silentEchoPiece = juce::jmax (1, (int) std::lround (16.0 * sr / 44100.0));
    silentEchoPiecePosition = 0;

    lowBandA.prepare (spec);
    lowBandB.prepare (spec);

    // The meter moves over 2 s and starts at 0 dB of reduction. The side gain glides over 5 ms,
    // starting at its current target.
    limiterGainReduction.reset (sr, 2.0);
    limiterGainReduction.setCurrentAndTargetValue (0.0);
    sideGainRamp.reset (sr, 0.005);
    sideGainRamp.setCurrentAndTargetValue (sideGain.target.load());
    for (auto& squares : gainReductionSquares)
        squares[0] = squares[1] = 0.0;
    gainReductionPosition = 0;

    outputMixer.prepareToPlay (bufferSpec);

    for (auto* d : { &latencyDelay, &thruDelay })
    {
        d->delayTime = 0.0011f;
        d->prepare (bufferSpec);
    }
}

// Copying each target into previous means the first block does not ramp from a stale value; the
// side-gain ramp jumps to its target for the same reason.
void ChainModules::startGainsAtTargets() noexcept
{
    for (auto* g : { &inputGain, &outputGain, &sideGain, &preTapeTrim, &postTapeTrim })
        g->previous = g->target.load (std::memory_order_relaxed);
    sideGainRamp.setCurrentAndTargetValue (sideGain.target.load (std::memory_order_relaxed));
}

void ChainModules::advanceEchoMix (int numSamples) noexcept
{
    echoA->advanceMix (numSamples); // the companion advances on its own grid (processEcho)
}

//==============================================================================
// Stages whose modules are not part of the chain yet pass the audio through.

bool ChainModules::processBandSegment (juce::AudioBuffer<double>& w, const juce::AudioBuffer<double>& sideChainCopy,
                                       int start, int length)
{
    // This buffer refers to w's own channel memory from start onward, so the bands write their
    // result straight into w.
    juce::AudioBuffer<double> segment (w.getArrayOfWritePointers(), w.getNumChannels(), start, length);

    // Each band filters its detector input in place, so each gets a fresh copy.
    for (auto& band : bands)
    {
        // avoidReallocating is true, so shrinking to the segment length reuses the memory sized in
        // prepare instead of allocating on the audio path.
        detector.setSize (sideChainCopy.getNumChannels(), length, false, false, true);
        for (int ch = 0; ch < sideChainCopy.getNumChannels(); ++ch)
            detector.copyFrom (ch, 0, sideChainCopy, ch, start, length);
        band.processSegment (segment, detector);
    }
    tapeModel.accumulate (segment);

    // Returns true only for the segment that completes the last band period of a model period. For
    // example, with bandPeriodsPerModelPeriod at 4, that is every fourth period; the other periods
    // only refresh the band gains.
    bandPeriodPosition += length;
    if (bandPeriodPosition < bandPeriod)
        return false;
    bandPeriodPosition = 0;
    for (auto& band : bands)
        band.updateGainFromPeriod();
    if (++bandPeriodsDone < bandPeriodsPerModelPeriod)
        return false;
    bandPeriodsDone = 0;
    modelUpdateDue = true;
    return true;
}
void ChainModules::processEngine (juce::AudioBuffer<double>& w) { engine->process (w); }
void ChainModules::processWowFlutterA (juce::AudioBuffer<double>& w) { wowFlutterA.process (w); }
void ChainModules::processWowFlutterB (juce::AudioBuffer<double>& w) { wowFlutterB.process (w); }
// With zero feedback, zero offset and zero mix, the unit adds nothing of its own; it is prepared
// and staged like the active echo.
void ChainModules::prepareSilentEcho (Heron& echo, const juce::dsp::ProcessSpec& spec)
{
    echo.prepare (spec);
    echo.applyEchoStaging();
    echo.setFeedback (0.0);
    echo.setDelayOffset (0.0f, 0.0f); // one-sample offset lines
    echo.setMix (0.0f);
}

void ChainModules::processEcho (juce::AudioBuffer<double>& w, bool echoOn)
{
    if (echoOn)
        echoA->process (w);

    // The companion unit fades itself out after each prepare; once its blend and the mixer's own
    // smoothing have sat at fully dry for a while it returns its input bit for bit, so it is no
    // longer worth running.
    // Its fade runs on a fixed grid of short pieces, so the start of every render sounds the
    // same whatever the host's block size.
    const int n = w.getNumSamples();
    // Stops for good once settle length is reached; only the next prepare resets the counter.
    // Piece position carries across blocks. With a piece of 16, position 10 and a 100-sample
    // block, the chunks are 6, then 16s, and the last 14 samples leave position at 14.
    for (int start = 0; start < n && silentEchoSettledSamples < silentEchoSettleLength;)
    {
        const int length = juce::jmin (n - start, silentEchoPiece - silentEchoPiecePosition);
        // The mix advances once per piece, at the piece's start, whatever the host block size.
        if (silentEchoPiecePosition == 0)
            echoB->advanceMix (silentEchoPiece);
        juce::AudioBuffer<double> piece (w.getArrayOfWritePointers(), w.getNumChannels(), start, length);
        echoB->process (piece);
        // Counts only samples processed while both the current mix and its target are exactly
        // zero; the count is never reset here.
        if (echoB->getMix() == 0.0 && echoB->getMixTarget() == 0.0)
            silentEchoSettledSamples += length;
        silentEchoPiecePosition = (silentEchoPiecePosition + length) % silentEchoPiece;
        start += length;
    }
}
void ChainModules::processLofi (juce::AudioBuffer<double>& w)
{
    // The three units run in series, each over the whole block and all channels. Each unit's
    // snapToZero runs after its block.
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

void ChainModules::processLowBandA (juce::AudioBuffer<double>& w) { lowBandA.process (w); }
void ChainModules::processLowBandB (juce::AudioBuffer<double>& w) { lowBandB.process (w); }
void ChainModules::processLimiter (juce::AudioBuffer<double>& w)
{
    juce::dsp::AudioBlock<double> block (w);
    limiter.process (juce::dsp::ProcessContextReplacing<double> (block));
}

void ChainModules::processHiss (juce::AudioBuffer<double>& w, double toneFactor, bool is456, double level)
{
    hiss->toneFactor = toneFactor;
    hiss->formulation456 = is456;
    hiss->level = level;
    hiss->process (w);
}

void ChainModules::setBandParameter (int band, int position, float value)
{
    // band is cast to an index without a range check; position is mapped to the operation the band
    // understands.
    bands[(size_t) band].parameterChanged (SubProcessor::operationForModelPosition (position), value);
}
void ChainModules::setModulationBypassed (bool bypassed)
{
    for (auto* unit : { &wowFlutterA, &wowFlutterB })
    {
        unit->bypassed = bypassed;
        // update runs first, then the modulation settings are recomputed with the new bypass
        // state; both units get the same state.
        unit->update();
        unit->updateWaowFlutter();
    }
}

void ChainModules::setFlange (bool on)
{
    for (auto* unit : { &wowFlutterA, &wowFlutterB })
    {
        // On gives a 0.5 mix and off gives 1.0, for both units.
        unit->mix = on ? 0.5 : 1.0;
        unit->update();
    }
}

// Stores the percent, then has the unit recompute its modulation from it.
static void setModulationPercent (PloverFX& unit, std::atomic<float>& field, float percent)
{
    field = percent;
    unit.updateWaowFlutter();
}

void ChainModules::setUnitADepth (float percent) { setModulationPercent (wowFlutterA, wowFlutterA.depthPercent, percent); }
void ChainModules::setUnitARate (float percent) { setModulationPercent (wowFlutterA, wowFlutterA.ratePercent, percent); }
void ChainModules::setUnitBDepth (float percent) { setModulationPercent (wowFlutterB, wowFlutterB.depthPercent, percent); }
void ChainModules::setUnitBRate (float percent) { setModulationPercent (wowFlutterB, wowFlutterB.ratePercent, percent); }

void ChainModules::setEchoDelayTime (double seconds) { echoA->setDelayTime (seconds); }
void ChainModules::setEchoFeedback (double feedback) { echoA->setFeedback (feedback); }
// The one offset goes to both arguments of the echo unit.
void ChainModules::setEchoOffset (double offset) { echoA->setDelayOffset ((float) offset, (float) offset); }
void ChainModules::setEchoMix (double mix) { echoA->setMix ((float) mix); }
void ChainModules::setEchoLowPass (float hz) { echoA->lowPassCutoff = hz; }
void ChainModules::setEchoHighPass (float hz) { echoA->highPassCutoff = hz; }

// The high-pass frequency drives the low shelf and the low-pass frequency drives the high shelf;
// coefficients are rebuilt at once, not on the ramp timer.
void ChainModules::setLofiFrequencies (float highPassHz, float lowPassHz)
{
    lofiLowShelf.setFreq (highPassHz);
    lofiLowShelf.updateCoefficients();
    lofiHighShelf.setFreq (lowPassHz);
    lofiHighShelf.updateCoefficients();
}

void ChainModules::setEngineO2 (float amount) { engine->parameterChanged (35, amount); }

void ChainModules::setLimiterThreshold (float db)
{
    limiter.threshold = db;
    limiter.update();
}

void ChainModules::setLimiterRelease (float value)
{
    limiter.release = value;
    limiter.update();
}

void ChainModules::setLowBandA (float baseFrequency)
{
    lowBandA.baseFrequency = baseFrequency;
    lowBandA.checkTheState();
}

// Gain position and width index go back to zero on every call, so only base frequency and gain
// offset stay under control.
void ChainModules::setLowBandB (float baseFrequency, float gainOffsetDb)
{
    lowBandB.baseFrequency = baseFrequency;
    lowBandB.gainPosition = 0.0f;
    lowBandB.widthIndex = 0.0f;
    lowBandB.gainOffset = gainOffsetDb;
    lowBandB.checkTheState();
}

// Writes channels 0 and 1, so y needs at least two channels. Both get the same ramp value per
// sample, and over 5 ms at 48 kHz the glide spans 240 samples.
void ChainModules::applySideGain (juce::AudioBuffer<double>& y) noexcept
{
    sideGainRamp.setTargetValue (sideGain.target.load (std::memory_order_relaxed));
    double* y0 = y.getWritePointer (0);
    double* y1 = y.getWritePointer (1);
    for (int i = 0; i < y.getNumSamples(); ++i)
    {
        const double g = sideGainRamp.getNextValue();
        y0[i] *= g;
        y1[i] *= g;
    }
}

// Squares keep accumulating across calls, so one period can span several blocks. For example, a
// period averaging 0.5 RMS before (-6.02 dB) and 0.25 after (-12.04 dB) sets a target of 6.02 dB.
// skip then moves the 2 s ramp by one period of samples, so the meter steps only at period ends.
void ChainModules::measureLimiterGainReduction (const juce::AudioBuffer<double>& before, const juce::AudioBuffer<double>& after) noexcept
{
    // Mean of the channel RMS levels before and after the limiter over each band period; the
    // difference in dB is the target of a 2 s ramp that advances by the period.
    auto levelOf = [] (double amplitude) { return amplitude > 0.0 ? juce::jmax (-100.0, 20.0 * std::log10 (amplitude)) : -100.0; };
    // At most two channels are metered, matching the two slots per row.
    const int channels = juce::jmin (2, before.getNumChannels(), after.getNumChannels());
    gainReductionChannels = channels;
    for (int i = 0; i < before.getNumSamples(); ++i)
    {
        for (int ch = 0; ch < channels; ++ch)
        {
            const double b = before.getSample (ch, i), a = after.getSample (ch, i);
            gainReductionSquares[0][ch] += b * b;
            gainReductionSquares[1][ch] += a * a;
        }
        if (++gainReductionPosition < bandPeriod)
            continue;

        double level[2] { 0.0, 0.0 };
        for (int k = 0; k < 2; ++k)
        {
            for (int ch = 0; ch < channels; ++ch)
                level[k] += std::sqrt (gainReductionSquares[k][ch] / bandPeriod);
            level[k] = channels > 0 ? level[k] / channels : 0.0;
            gainReductionSquares[k][0] = gainReductionSquares[k][1] = 0.0;
        }
        gainReductionPosition = 0;
        limiterGainReduction.setTargetValue (levelOf (level[0]) - levelOf (level[1]));
        limiterGainReduction.skip (bandPeriod);
    }
}
