#include "plugin/PluginProcessor.h"

#include "dsp/AudioBuffers.h"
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
