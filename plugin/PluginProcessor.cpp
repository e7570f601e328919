#include "plugin/PluginProcessor.h"

#include "dsp/AudioBuffers.h"
#include "plugin/NonFiniteGuard.h"
#include "plugin/StateIO.h"

#include <cmath>
#include <new>

using namespace Globals;

namespace
{
// Controls the editor can switch off without moving them; while off, the chain gets the
// control's neutral value.
bool hasEnableFlag (int p)
{
    switch (p)
    {
        case Wow: case Flutter: case LofiRange: case DlyHP: case DlyLP: case DlyFB: case DlyOffset:
        case DlyBlend: case LSGain: case HSGain: case BiasLoRange: case BiasHiRange: case HissLevel:
            return true;
        default:
            return false;
    }
}

bool isTapeSwitch (Param p) { return p == IpsSW || p == FormulaSW || p == TapeSW; }

// Raises a flag for the lifetime of the object.
struct ScopedFlag
{
    explicit ScopedFlag (std::atomic<bool>& f) : flag (f) { flag.store (true); }
    ~ScopedFlag() { flag.store (false); }
    std::atomic<bool>& flag;
};
} // namespace

//==============================================================================
PluginProcessor::PluginProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, &undoManager, juce::Identifier (PluginNameInPresetFile), createParameterLayout())
{
    for (auto& f : enableFlags)
        f.store (1);
    for (auto& d : dirty)
        d.store (false);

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

juce::AudioProcessorValueTreeState::ParameterLayout PluginProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (int i = 0; i < NumParams; ++i)
    {
        const auto& info = paramTable()[(size_t) i];
        parameterIds.add (*info.id);
        // The process-wide "Hiss Dim" value may already be on in another instance; the
        // parameter's default stays the table's, so hosts always see the same default.
        if (i != HissDim)
            cachedValues[(size_t) i].store (info.defaultValue);
        const float defaultValue = i == HissDim ? info.defaultValue : getCachedValue ((Param) i);
        const auto format = info.text;
        const bool kilo = info.kiloInput;

        if (info.isSwitch)
        {
            auto attributes = juce::AudioParameterBoolAttributes()
                                  .withStringFromValueFunction ([format] (bool v, int) { return valueToText (format, v ? 1.0f : 0.0f); })
                                  .withValueFromStringFunction ([] (const juce::String& text) { return textToValue (text, false) != 0.0f; });
            layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { *info.id, 1 },
                                                                    juce::translate (info.name),
                                                                    defaultValue != 0.0f,
                                                                    attributes));
        }
        else
        {
            auto attributes = juce::AudioParameterFloatAttributes()
                                  .withStringFromValueFunction ([format] (float v, int) { return valueToText (format, v); })
                                  .withValueFromStringFunction ([kilo] (const juce::String& text) { return textToValue (text, kilo); });
            layout.add (std::make_unique<juce::AudioParameterFloat> (
                juce::ParameterID { *info.id, 1 },
                juce::translate (info.name),
                juce::NormalisableRange<float> (info.minimum, info.maximum, info.interval, info.skew, info.symmetricSkew),
                defaultValue,
                attributes));
        }
    }
    return layout;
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

float PluginProcessor::getCachedValue (Param p) const noexcept
{
    if (p == HissDim)
        return switches.hissDim.load (std::memory_order_relaxed);
    return cachedValues[(size_t) p].load (std::memory_order_relaxed);
}

void PluginProcessor::setCached (Param p, float v) noexcept
{
    if (p == HissDim)
        switches.hissDim.exchange (v);
    else
        cachedValues[(size_t) p].exchange (v);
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
    latencyDelay.prepare ({ currentSampleRate, (juce::uint32) maxBlockSize, 2 });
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

    // A fresh instance must sound as its parameters say from the first block, also where a
    // value equals its default and so was never changed.
    anyDirty.store (false);
    for (int p = 0; p < NumParams; ++p)
    {
        dirty[(size_t) p].store (false);
        chain.setParameter ((Param) p, getCachedValue ((Param) p), enabled ((Param) p));
    }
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
    if (anyDirty.exchange (false, std::memory_order_acquire))
        for (int p = 0; p < NumParams; ++p)
            if (dirty[(size_t) p].exchange (false, std::memory_order_acquire))
                chain.setParameter ((Param) p, getCachedValue ((Param) p), enabled ((Param) p));

    if (tapeSelectionDirty.exchange (false, std::memory_order_acquire))
        chain.setTapeSelection (tapeMode.load(), formulation.load(), speed.load());

    if (transitionRequested.exchange (false))
        transition.start();
}

void PluginProcessor::applyTapeSelection()
{
    selectTape();
    tapeSelectionDirty.store (false);
    chain.setTapeSelection (tapeMode.load(), formulation.load(), speed.load());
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
    // The transition's time passes under the host's bypass too; the tape switches when it is due.
    if (chainRunning && transition.advance (buffer, buffer.getNumSamples(), false))
        applyTapeSelection();
    if ((chainRunning ? chain.getLatencySamples() : latencySamples.load (std::memory_order_relaxed)) > 0)
        latencyDelay.process (buffer);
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

    const int p = findParamById (parameterID);
    if (p >= 0)
        hostParameterChanged ((Param) p, newValue);
    else if (parameterID == pDimFXBtn)
        dimFXSwitch.store (newValue);
}

void PluginProcessor::hostParameterChanged (Param p, float value)
{
    setCached (p, value);
    dirty[(size_t) p].store (true, std::memory_order_release);
    anyDirty.store (true, std::memory_order_release);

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
    const int p = findParamById (id);
    return p < 0 || ! hasEnableFlag (p) || enabled ((Param) p);
}

void PluginProcessor::setControlEnabled (const juce::String& id, bool isEnabled)
{
    const int p = findParamById (id);
    if (p < 0 || ! hasEnableFlag (p))
        return;
    enableFlags[(size_t) p].store (isEnabled ? 1 : 0);
    parameterChanged (id, getCachedValue ((Param) p));
}

int PluginProcessor::findParamById (const juce::String& id)
{
    for (int p = 0; p < NumParams; ++p)
        if (*paramTable()[(size_t) p].id == id)
            return p;
    return -1;
}

//==============================================================================
// Latency and timers

void PluginProcessor::checkLatency (bool fromHostCall)
{
    latencySamples.store (TapeChain::latencyFor (getCachedValue (ModulationSW) != 0.0f, getCachedValue (FlangeSW) != 0.0f, currentSampleRate),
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
// State

void PluginProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    StateIO::writeState (apvts.copyState(), destData);
}

void PluginProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;
    auto tree = StateIO::readState (data, (size_t) sizeInBytes);
    if (! tree.isValid())
        return; // not a state of ours: the current one stays
    apvts.replaceState (tree);
    undoManager.clearUndoHistory();
    stateGeneration.fetch_add (1, std::memory_order_relaxed);
}

void PluginProcessor::setExtra (const juce::var& value, const juce::String& id)
{
    StateIO::setEXTRAState (apvts.state, value, id, pEXTRATree, &undoManager);
}

juce::var PluginProcessor::getExtra (const juce::String& id) const
{
    return StateIO::getEXTRAState (apvts.state, id, pEXTRATree);
}

void PluginProcessor::setDefaultPresetEntry (const juce::var& value, const juce::String& id)
{
    presetManager.setDefaultPresetParam (value, id, pEXTRATree);
}

void PluginProcessor::setGlobalOption (const juce::var& value, const juce::String& id, const juce::var& defaultValue)
{
    presetManager.setGlobalOption (value, id, pEXTRATree, defaultValue);
}

juce::var PluginProcessor::getGlobalOption (const juce::String& id)
{
    return presetManager.getGlobalOption (id, pEXTRATree);
}

//==============================================================================
// Presets and A/B

bool PluginProcessor::loadPreset (const juce::File& file)
{
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data) || data.getSize() == 0 || ! StateIO::readState (data.getData(), data.getSize()).isValid())
        return false;
    const ScopedFlag loading (loadingPreset);
    setStateInformation (data.getData(), (int) data.getSize());
    return true;
}

bool PluginProcessor::savePresetAs (const juce::File& file)
{
    juce::MemoryBlock state;
    getStateInformation (state);
    return presetManager.savePreset (file, state);
}

void PluginProcessor::switchABSlot()
{
    auto& active = abSlotBActive ? stateSlotB : stateSlotA;
    auto& other = abSlotBActive ? stateSlotA : stateSlotB;
    getStateInformation (active);
    abSlotBActive = ! abSlotBActive;
    if (other.getSize() > 0)
    {
        const ScopedFlag loading (loadingPreset);
        setStateInformation (other.getData(), (int) other.getSize());
    }
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new PluginProcessor();
}
