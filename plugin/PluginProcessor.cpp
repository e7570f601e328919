#include "plugin/PluginProcessor.h"

#include "dsp/AudioBuffers.h"
#include "plugin/NonFiniteGuard.h"
#include "plugin/ParameterLayout.h"

#include <new>


using namespace Globals;

namespace
{
bool isTapeSwitch (Param p) { return p == IpsSW || p == FormulaSW || p == TapeSW; }
} // namespace

//==============================================================================
PluginProcessor::PluginProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, &undoManager, juce::Identifier (PluginNameInPresetFile), createParameterLayout())
{
    for (int i = 0; i < NumParams; ++i)
        parameterIds.add (*paramTable()[(size_t) i].id);

    for (const auto& id : parameterIds)
        apvts.addParameterListener (id, this);

    // A new instance starts from the Default preset, which is created from the parameter
    // defaults when the folder has none.
    const auto startup = presetManager.loadStartupState ([this] (juce::MemoryBlock& mb) { getStateInformation (mb); });
    if (startup.getSize() > 0)
    {
        setStateInformation (startup.getData(), (int) startup.getSize());
        getStateInformation (stateSlotA);
        getStateInformation (stateSlotB);
        abSlotBActive = false;
    }

    setProcessingPrecision (doublePrecision);
    checkLatency (true); // hosts may ask before the first prepare
}

PluginProcessor::~PluginProcessor()
{
    for (int id : { redDotTimer, meterTimer })
        stopTimer (id);
    for (const auto& id : parameterIds)
        apvts.removeParameterListener (id, this);
}

juce::AudioProcessorParameter* PluginProcessor::getBypassParameter() const
{
    // The LV2 wrapper would write its "enabled" port into this parameter from the audio thread
    // before every block: listeners notified on the audio thread while an editor attaches, and
    // "Bypass" forced off whatever the user set. There the host's bypass is processBlockBypassed.
    if (wrapperType == wrapperType_LV2)
        return nullptr;
    return apvts.getParameter (pBypassBtn);
}

bool PluginProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainInputChannelSet() == out;
}

//==============================================================================
void PluginProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    currentSampleRate = sampleRate > 0.0 ? sampleRate : 44100.0;
    maxBlockSize = juce::jmax (1, maximumBlockSize);
    preparedChannels = juce::jlimit (1, 2, getMainBusNumInputChannels() > 0 ? getMainBusNumInputChannels() : 2);

    doubleBuffer.setSize (2, maxBlockSize, false, true, false);
    dryCopy.setSize (2, maxBlockSize, false, true, false);

    meters.prepare (currentSampleRate);
    startTimer (meterTimer, 50);

    const auto options = presetManager.readStartupOptions (apvts.getRawParameterValue (pHissDimBtn)->load(), (float) dimFXDefault);
    dimFXSwitch.store (options.dimFX);
    switches.hissDim.store (options.hissDim);
    switches.colourBlind.store (options.colourBlind);

    latencyDelay.delayTime = (float) TapeChain::modulationLatencySeconds;
    latencyDelay.maximumDelay = TapeChain::latencyFor (true, false, currentSampleRate, Oversampler::maxFactor);
    latencyDelay.prepare ({ currentSampleRate, (juce::uint32) maxBlockSize, 2 });
    latencyDelayBase = latencyDelay.getDelayInSamples();
    transition.prepare (currentSampleRate);
    prepareChain();
    chainNeedsRestart.store (false, std::memory_order_release);

    prepared = true;
    checkLatency (true);
}

void PluginProcessor::restartChain()
{
    // Not every module's prepare clears every value it holds, so the chain is built anew in
    // its place (it allocates: message thread, or an offline render).
    chain.~TapeChain();
    new (&chain) TapeChain();
    prepareChain();
}

void PluginProcessor::prepareChain()
{
    // Changes made since the last block reach the modules before they are prepared: some
    // modules start their ramps from the settings they hold at preparation.
    applyPendingChanges();
    const juce::dsp::ProcessSpec spec { currentSampleRate, (juce::uint32) maxBlockSize, (juce::uint32) preparedChannels };
    chain.prepare (spec);
    chain.setOversamplingFactor (oversamplingFactor.load());
    factorFadeGain = 1.0;
    factorHoldSamples = 0;
    factorFadeStep = 1.0 / juce::jmax (1.0, 0.005 * currentSampleRate); // 5 ms each way

    // A fresh instance must sound as its parameters say from the first block, also where a
    // value equals its default and so was never changed.
    values.clearChanges();
    for (int p = 0; p < NumParams; ++p)
        chain.setParameter ((Param) p, values.get ((Param) p), values.isEnabled ((Param) p));
    // The tape takes its switches as they stand: no transition is left to run.
    transitionRequested.store (false);
    transition.reset();
    selectTape();
    tapeSelectionDirty.store (false);
    chain.setTapeSelection (tapeMode.load(), formulation.load(), speed.load());
    chain.startGainsAtTargets();
}

//==============================================================================
void PluginProcessor::updateTransportState()
{
    bool isPlayingNow = false;
    if (auto* head = getPlayHead())
        if (auto position = head->getPosition())
            isPlayingNow = position->getIsPlaying();
    playing.store (isPlayingNow, std::memory_order_relaxed);
}

// Hosts may hand over more samples than they announced in prepareToPlay: the work happens in
// pieces no longer than that maximum, float blocks through the preallocated double buffer.
template <typename Fn>
void PluginProcessor::forEachDoubleChunk (juce::AudioBuffer<float>& buffer, Fn&& fn)
{
    const int n = buffer.getNumSamples();
    const int channels = juce::jmin (buffer.getNumChannels(), doubleBuffer.getNumChannels());
    for (int start = 0; start < n; start += maxBlockSize)
    {
        const int len = juce::jmin (maxBlockSize, n - start);
        doubleBuffer.setSize (channels, len, false, false, true);
        for (int ch = 0; ch < channels; ++ch)
        {
            const float* src = buffer.getReadPointer (ch, start);
            double* dst = doubleBuffer.getWritePointer (ch);
            for (int i = 0; i < len; ++i)
                dst[i] = (double) src[i];
        }
        fn (doubleBuffer);
        for (int ch = 0; ch < channels; ++ch)
        {
            const double* src = doubleBuffer.getReadPointer (ch);
            float* dst = buffer.getWritePointer (ch, start);
            for (int i = 0; i < len; ++i)
                dst[i] = (float) src[i];
        }
    }
}

template <typename Fn>
void PluginProcessor::forEachDoubleChunk (juce::AudioBuffer<double>& buffer, Fn&& fn)
{
    const int n = buffer.getNumSamples();
    if (n <= maxBlockSize && buffer.getNumChannels() <= doubleBuffer.getNumChannels())
    {
        fn (buffer);
        return;
    }
    const int channels = juce::jmin (buffer.getNumChannels(), doubleBuffer.getNumChannels());
    for (int start = 0; start < n; start += maxBlockSize)
    {
        // Refers to the host's memory: no allocation for up to 32 channels.
        juce::AudioBuffer<double> chunk (buffer.getArrayOfWritePointers(), channels, start, juce::jmin (maxBlockSize, n - start));
        fn (chunk);
    }
}

template <typename Sample>
void PluginProcessor::processHostBlock (juce::AudioBuffer<Sample>& buffer)
{
    const int n = buffer.getNumSamples();
    silenceNonFinite (buffer);
    juce::ScopedNoDenormals noDenormals;
    updateTransportState();
    if (! prepared)
        return;
    // Hosts flush parameter changes with empty blocks too. Changes land before the echo's
    // blend ramp moves on, so a new blend starts ramping with this block.
    if (! chainNeedsRestart.load (std::memory_order_acquire))
    {
        applyPendingChanges();
        chain.advanceEchoMix (n);
    }
    if (n <= 0)
        return;
    forEachDoubleChunk (buffer, [this] (juce::AudioBuffer<double>& chunk) { processBlockInDouble (chunk); });
}

void PluginProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) { processHostBlock (buffer); }
void PluginProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&) { processHostBlock (buffer); }

void PluginProcessor::applyPendingChanges()
{
    values.takeChanges ([this] (Param p, float value, bool isEnabled) { chain.setParameter (p, value, isEnabled); });

    if (tapeSelectionDirty.exchange (false, std::memory_order_acquire))
        chain.setTapeSelection (tapeMode.load(), formulation.load(), speed.load());

    if (bandSnapRequested.exchange (false, std::memory_order_acquire))
        chain.snapBandsToTargets();

    if (transitionRequested.exchange (false))
        transition.start();
}

void PluginProcessor::applyTapeSelection()
{
    selectTape();
    tapeSelectionDirty.store (false);
    chain.setTapeSelection (tapeMode.load(), formulation.load(), speed.load());
}

void PluginProcessor::followOversamplingFactor() noexcept
{
    // A new factor changes the latency, so the audio jumps in time: it switches only once the
    // output has faded out.
    const int wanted = oversamplingFactor.load (std::memory_order_relaxed);
    if (wanted != chain.getOversamplingFactor() && factorFadeGain <= 0.0)
    {
        chain.setOversamplingFactor (wanted);
        // The new sections start empty: stay silent until they hand out what came in.
        factorHoldSamples = chain.getLatencySamples();
    }
    alignDryDelay();
}

void PluginProcessor::alignDryDelay() noexcept
{
    const int latency = chain.getLatencySamples();
    latencyDelay.setDelay (latency > 0 ? latency : latencyDelayBase);
}

void PluginProcessor::applyFactorFade (juce::AudioBuffer<double>& buffer) noexcept
{
    const double target = oversamplingFactor.load (std::memory_order_relaxed) != chain.getOversamplingFactor() ? 0.0 : 1.0;
    if (factorFadeGain == target && factorHoldSamples == 0)
        return;
    const int n = buffer.getNumSamples();
    for (int i = 0; i < n; ++i)
    {
        if (factorHoldSamples > 0)
            --factorHoldSamples;
        else
            factorFadeGain = target > factorFadeGain ? juce::jmin (target, factorFadeGain + factorFadeStep)
                                                     : juce::jmax (target, factorFadeGain - factorFadeStep);
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.getWritePointer (ch)[i] *= factorFadeGain;
    }
}

void PluginProcessor::processBlockInDouble (juce::AudioBuffer<double>& buffer)
{
    // The dimming transition switches the tape after an exact sample: the block is cut there.
    const int n = buffer.getNumSamples();
    for (int start = 0; start < n;)
    {
        const bool restarting = chainNeedsRestart.load (std::memory_order_acquire);
        const int length = restarting ? n - start : juce::jmin (n - start, transition.samplesUntilSwitch());
        juce::AudioBuffer<double> piece (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
        if (restarting)
            outputWhileChainRestarts (piece);
        else
            processPiece (piece);
        start += length;
    }
}

void PluginProcessor::processPiece (juce::AudioBuffer<double>& buffer)
{
    const int n = buffer.getNumSamples();
    followOversamplingFactor();
    copyInto (dryCopy, buffer, n);

    const bool bypass = getCachedValue (Bypass) != 0.0f;
    const int latency = chain.getLatencySamples();
    if (bypass && ! buffer.hasBeenCleared())
        buffer.clear();

    if (switches.meterRawInput.load (std::memory_order_relaxed) == 0.0f)
        measureRms (buffer, LevelMeters::inLeft, LevelMeters::inRight);

    TapeChain::BlockContext context;
    context.transportPlaying = playing.load (std::memory_order_relaxed);
    context.hissDim = switches.hissDim.load (std::memory_order_relaxed) != 0.0f;
    context.taps = this;
    chain.process (buffer, context);
    if (allFinite (buffer))
    {
        limiterGainReduction.store (chain.getLimiterGainReduction(), std::memory_order_relaxed);
        // The transition is heard except in an offline render, where it only delays the switch.
        if (transition.advance (buffer, n, ! isNonRealtime()))
            applyTapeSelection();
    }
    else
    {
        // A stage blew up: what it holds must not poison everything after. From here on (in
        // real time) the chain is the message thread's until it has been prepared afresh.
        buffer.clear();
        if (isNonRealtime())
            restartChain();
        else
            chainNeedsRestart.store (true, std::memory_order_release);
    }

    measureRms (buffer, LevelMeters::outLeft, LevelMeters::outRight);
    measurePeak (buffer, LevelMeters::outLeft, LevelMeters::outRight);

    // The dry path always runs through the latency delay so it stays continuous when Bypass
    // is switched; the host hears it delayed by exactly the reported latency.
    if (bypass && latency == 0)
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.copyFrom (ch, 0, dryCopy, ch, 0, n);

    latencyDelay.process (dryCopy);

    if (bypass && latency > 0)
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.copyFrom (ch, 0, dryCopy, ch, 0, n);

    applyFactorFade (buffer);
}

void PluginProcessor::outputWhileChainRestarts (juce::AudioBuffer<double>& buffer)
{
    // Silence, or under Bypass the dry path, which keeps running.
    const int n = buffer.getNumSamples();
    copyInto (dryCopy, buffer, n);
    const bool bypass = getCachedValue (Bypass) != 0.0f;
    const int latency = latencySamples.load (std::memory_order_relaxed);
    if (! bypass || latency > 0)
        buffer.clear();
    latencyDelay.process (dryCopy);
    if (bypass && latency > 0)
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.copyFrom (ch, 0, dryCopy, ch, 0, n);
}

void PluginProcessor::bypassBlockInDouble (juce::AudioBuffer<double>& buffer)
{
    const bool chainRunning = ! chainNeedsRestart.load (std::memory_order_acquire);
    if (chainRunning)
        followOversamplingFactor();
    // The transition's time passes under the host's bypass too; the tape switches when it is due.
    if (chainRunning && transition.advance (buffer, buffer.getNumSamples(), false))
        applyTapeSelection();
    if ((chainRunning ? chain.getLatencySamples() : latencySamples.load (std::memory_order_relaxed)) > 0)
        latencyDelay.process (buffer);
    if (chainRunning)
        applyFactorFade (buffer);
}

template <typename Sample>
void PluginProcessor::bypassHostBlock (juce::AudioBuffer<Sample>& buffer)
{
    silenceNonFinite (buffer);
    if (! prepared)
        return;
    if (! chainNeedsRestart.load (std::memory_order_acquire))
        applyPendingChanges();
    if (buffer.getNumSamples() <= 0)
        return;
    forEachDoubleChunk (buffer, [this] (juce::AudioBuffer<double>& chunk) { bypassBlockInDouble (chunk); });
}

void PluginProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) { bypassHostBlock (buffer); }
void PluginProcessor::processBlockBypassed (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&) { bypassHostBlock (buffer); }

//==============================================================================
// Meters

void PluginProcessor::afterInputGain (const juce::AudioBuffer<double>& buffer)
{
    measurePeak (buffer, LevelMeters::inLeft, LevelMeters::inRight);
}

void PluginProcessor::afterInputShelves (const juce::AudioBuffer<double>& buffer)
{
    if (switches.meterRawInput.load (std::memory_order_relaxed) != 0.0f)
        measureRms (buffer, LevelMeters::inLeft, LevelMeters::inRight);
}

void PluginProcessor::measureRms (const juce::AudioBuffer<double>& buffer, LevelMeters::Meter left, LevelMeters::Meter right)
{
    // A mono bus shows its one channel on both meters.
    meters.measureRms (buffer, 0, left);
    meters.measureRms (buffer, preparedChannels < 2 ? 0 : 1, right);
}

void PluginProcessor::measurePeak (const juce::AudioBuffer<double>& buffer, LevelMeters::Meter left, LevelMeters::Meter right)
{
    meters.measurePeak (buffer, 0, left);
    if (getMainBusNumInputChannels() >= 2)
        meters.measurePeak (buffer, 1, right);
}

float PluginProcessor::readRms (int meter) const noexcept
{
    return meters.getRms ((LevelMeters::Meter) juce::jlimit (0, 3, meter));
}

float PluginProcessor::readPeak (int meter) const noexcept
{
    meter = juce::jlimit (0, 3, meter);
    if ((meter == 1 || meter == 3) && getMainBusNumInputChannels() < 2)
        --meter;
    return meters.getPeak ((LevelMeters::Meter) meter);
}

//==============================================================================
// Parameter changes

void PluginProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    if (redDotWatchArmed.load (std::memory_order_relaxed))
        redDotPending.store (true);

    const int p = ParameterValues::find (parameterID);
    if (p >= 0)
        hostParameterChanged ((Param) p, newValue);
    else if (parameterID == pDimFXBtn)
        dimFXSwitch.store (newValue);
}

void PluginProcessor::hostParameterChanged (Param p, float value)
{
    values.set (p, value);

    if (p == ModulationSW || p == FlangeSW)
        checkLatency (false);

    if (p == HissDim)
        // May run on the audio thread: only hand the value over; the preset files are
        // rewritten later on the message thread.
        optionWriter.post (GlobalOptionWriter::hissDim, value);

    if (isTapeSwitch (p))
    {
        if (dimFXSwitch.load() == 0.0f)
            selectTape();
        else
            startSmoothTransitionOut();
    }
}

void PluginProcessor::selectTape()
{
    tapeMode.store ((int) getCachedValue (TapeSW));
    formulation.store ((int) getCachedValue (FormulaSW));
    speed.store ((int) getCachedValue (IpsSW));
    tapeSelectionDirty.store (true, std::memory_order_release);
}

bool PluginProcessor::isControlEnabled (const juce::String& id) const
{
    const int p = ParameterValues::find (id);
    return p < 0 || ! ParameterValues::canBeSwitchedOff ((Param) p) || values.isEnabled ((Param) p);
}

void PluginProcessor::setControlEnabled (const juce::String& id, bool isEnabled)
{
    const int p = ParameterValues::find (id);
    if (p < 0 || ! ParameterValues::canBeSwitchedOff ((Param) p))
        return;
    values.setEnabled ((Param) p, isEnabled);
    parameterChanged (id, values.get ((Param) p));
}

//==============================================================================
// Latency and timers

void PluginProcessor::checkLatency (bool fromHostCall)
{
    latencySamples.store (TapeChain::latencyFor (getCachedValue (ModulationSW) != 0.0f, getCachedValue (FlangeSW) != 0.0f, currentSampleRate,
                                                 oversamplingFactor.load (std::memory_order_relaxed)),
                          std::memory_order_relaxed);
    // Telling the host calls into it and may lock. Construction and prepareToPlay come from the
    // host's own control thread, and a change on the message thread can tell it at once; a
    // change on any other thread (automation on the audio thread) waits for the meter timer.
    if (fromHostCall || juce::MessageManager::existsAndIsCurrentThread())
        publishLatency();
    else
        latencyToPublish.store (true);
}

void PluginProcessor::publishLatency()
{
    const int latency = latencySamples.load (std::memory_order_relaxed);
    if (latency != getLatencySamples())
        setLatencySamples (latency);
}

void PluginProcessor::startSmoothTransitionOut()
{
    transitionRequested.store (true);
}

void PluginProcessor::startRedDotWatch()
{
    redDotWatchArmed.store (true);
    startTimer (redDotTimer, 1000);
}

void PluginProcessor::stopRedDotWatch()
{
    redDotWatchArmed.store (false);
    stopTimer (redDotTimer);
}

void PluginProcessor::timerCallback (int timerID)
{
    switch (timerID)
    {
        case redDotTimer:
            if (redDotPending.exchange (false))
                setExtra (1, Globals::pRedDotState);
            break;

        case meterTimer:
            advanceMeters();
            if (latencyToPublish.exchange (false))
                publishLatency();
            if (chainNeedsRestart.load (std::memory_order_acquire))
            {
                restartChain();
                chainNeedsRestart.store (false, std::memory_order_release);
            }
            break;

        default:
            break;
    }
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new PluginProcessor();
}
