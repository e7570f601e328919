#include "plugin/PluginProcessor.h"

#include "plugin/StateIO.h"

#include <cmath>
#include <thread>

using namespace Globals;

namespace
{
constexpr double phi = 1.618034;

// Controls the editor can switch off without moving them; while off, the dispatch applies the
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

double levelOf (double amplitude) { return amplitude > 0.0 ? juce::jmax (-100.0, 20.0 * std::log10 (amplitude)) : -100.0; }

double channelRms (const juce::AudioBuffer<double>& b, int ch, int n)
{
    if (n <= 0)
        return 0.0;
    const double* x = b.getReadPointer (ch);
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += x[i] * x[i];
    return std::sqrt (sum / n);
}

void copyInto (juce::AudioBuffer<double>& dest, const juce::AudioBuffer<double>& src, int numSamples)
{
    // Scratch buffers are preallocated for the maximum block; this only changes the used size.
    dest.setSize (src.getNumChannels(), numSamples, false, false, true);
    for (int ch = 0; ch < src.getNumChannels(); ++ch)
        dest.copyFrom (ch, 0, src, ch, 0, numSamples);
}
} // namespace

//==============================================================================
juce::AudioBuffer<double> convertFlaotBufferToDouble (const juce::AudioBuffer<float>& source)
{
    juce::AudioBuffer<double> result (source.getNumChannels(), source.getNumSamples());
    result.makeCopyOf (source, true);
    return result;
}

juce::AudioBuffer<float> convertDoubleBufferToFloat (const juce::AudioBuffer<double>& source)
{
    juce::AudioBuffer<float> result (source.getNumChannels(), source.getNumSamples());
    result.makeCopyOf (source, true);
    return result;
}

//==============================================================================
PluginProcessor::PluginProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, &undoManager, juce::Identifier (PluginNameInPresetFile), createParameterLayout())
{
    for (auto& f : enableFlags)
        f.store (1);
    for (auto& m : modelParams)
        m.store (0.0f);

    modules = std::make_unique<ChainModules>();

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
        abSlotBActive = 0;
    }

    setProcessingPrecision (doublePrecision);
    checkLatency(); // hosts may ask before the first prepare
}

PluginProcessor::~PluginProcessor()
{
    stopTimer (1);
    stopTimer (15);
    stopTimer (16);
    stopTimer (17);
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
    return apvts.getParameter (pBypassBtn);
}

bool PluginProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainInputChannelSet() == out;
}

juce::AudioProcessorEditor* PluginProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

float PluginProcessor::getCachedValue (Param p) const noexcept
{
    if (p == HissDim)
        return mHissDimBtn.load (std::memory_order_relaxed);
    return cachedValues[(size_t) p].load (std::memory_order_relaxed);
}

void PluginProcessor::setCached (Param p, float v) noexcept
{
    if (p == HissDim)
        mHissDimBtn.exchange (v);
    else
        cachedValues[(size_t) p].exchange (v);
}

void PluginProcessor::setRandomSeed (std::uint64_t seed)
{
    modules->random.setSeed (seed);
}

//==============================================================================
void PluginProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    currentSampleRate = sampleRate > 0.0 ? sampleRate : 44100.0;
    maxBlockSize = juce::jmax (1, maximumBlockSize);
    preparedChannels = juce::jlimit (1, 2, getMainBusNumInputChannels() > 0 ? getMainBusNumInputChannels() : 2);

    const int bufferChannels = 2;
    doubleBuffer.setSize (bufferChannels, maxBlockSize, false, true, false);
    dryCopy.setSize (bufferChannels, maxBlockSize, false, true, false);

    for (auto& r : rmsMeters)
    {
        r.history.fill (0.0f);
        r.accumulated.store (meterFloor);
        r.lastRead.store (meterFloor);
        r.fresh.store (false);
    }
    for (auto& p : peakMeters)
    {
        p.smoother.reset (currentSampleRate, 0.5);
        p.smoother.setCurrentAndTargetValue (meterFloor);
        p.pending.store (-1000.0);
    }
    startTimer (17, 50);

    const auto options = presetManager.readStartupOptions (apvts.getRawParameterValue (pHissDimBtn)->load(), (float) dimFXDefault);
    dimFXSwitch.store (options.dimFX);
    mHissDimBtn.store (options.hissDim);
    mColourBlindBtn.store (options.colourBlind);

    const juce::dsp::ProcessSpec spec { currentSampleRate, (juce::uint32) maxBlockSize, (juce::uint32) preparedChannels };
    modules->prepare (spec, bufferChannels);

    prepared = true;

    // A fresh instance must sound as its parameters say from the first block, also where a
    // value equals its default and so was never dispatched.
    applyAllSettings();
    updateModelParams();
    modules->startGainsAtTargets();
    checkLatency();
}

void PluginProcessor::applyAllSettings()
{
    for (int p = 0; p < NumParams; ++p)
        dispatch (p, getCachedValue ((Param) p), true);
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
    audioThreadId.store (std::this_thread::get_id(), std::memory_order_relaxed);
    const int n = buffer.getNumSamples();
    modules->advanceEchoMix (n);
    juce::ScopedNoDenormals noDenormals;
    updateTransportState();
    if (n <= 0 || ! prepared)
        return;
    forEachDoubleChunk (buffer, [this] (juce::AudioBuffer<double>& chunk) { processBlockInDouble (chunk); });
}

void PluginProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) { processHostBlock (buffer); }
void PluginProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&) { processHostBlock (buffer); }

void PluginProcessor::processBlockInDouble (juce::AudioBuffer<double>& buffer)
{
    const int n = buffer.getNumSamples();
    copyInto (dryCopy, buffer, n);

    const bool bypass = getCachedValue (Bypass) != 0.0f;
    if (bypass && ! buffer.hasBeenCleared())
        buffer.clear();

    if (mMeterRawInBtn.load (std::memory_order_relaxed) == 0.0f)
    {
        io_calRMS (buffer, 0, rmsMeters[0]);
        io_calRMS (buffer, 1, rmsMeters[1]);
    }

    processWetOnModelGrid (buffer);

    io_calRMS (buffer, 0, rmsMeters[2]);
    io_calRMS (buffer, 1, rmsMeters[3]);
    io_calPeak (buffer, 0, peakMeters[2]);
    io_calPeak (buffer, 1, peakMeters[3]);

    // The dry path always runs through the latency delay so it stays continuous when Bypass
    // is switched; the host hears it delayed by exactly the reported latency.
    if (bypass && latencySamples.load (std::memory_order_relaxed) == 0)
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.copyFrom (ch, 0, dryCopy, ch, 0, n);

    modules->latencyDelay.process (dryCopy);

    if (bypass && latencySamples.load (std::memory_order_relaxed) > 0)
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.copyFrom (ch, 0, dryCopy, ch, 0, n);
}

void PluginProcessor::bypassBlockInDouble (juce::AudioBuffer<double>& buffer)
{
    if (latencySamples.load (std::memory_order_relaxed) > 0)
        modules->latencyDelay.process (buffer);
}

template <typename Sample>
void PluginProcessor::bypassHostBlock (juce::AudioBuffer<Sample>& buffer)
{
    audioThreadId.store (std::this_thread::get_id(), std::memory_order_relaxed);
    if (buffer.getNumSamples() <= 0 || ! prepared)
        return;
    forEachDoubleChunk (buffer, [this] (juce::AudioBuffer<double>& chunk) { bypassBlockInDouble (chunk); });
}

void PluginProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) { bypassHostBlock (buffer); }
void PluginProcessor::processBlockBypassed (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&) { bypassHostBlock (buffer); }

//==============================================================================
void PluginProcessor::io_calRMS (const juce::AudioBuffer<double>& buffer, int channel, MeterRecord& record)
{
    const int n = buffer.getNumSamples();
    const int ch = preparedChannels < 2 ? 0 : channel;
    double level = -100.0;
    if (n > 0 && ch < buffer.getNumChannels() && ! buffer.hasBeenCleared())
        level = levelOf (channelRms (buffer, ch, n));

    auto& h = record.history;
    for (int i = 0; i < rmsHistoryLength - 1; ++i)
        h[(size_t) i] = h[(size_t) i + 1];
    h[rmsHistoryLength - 1] = (float) level;

    double sum = 0.0;
    for (float v : h)
        sum += v;
    const double blockValue = sum / rmsHistoryLength;

    double current = record.accumulated.load (std::memory_order_relaxed);
    while (blockValue > current && ! record.accumulated.compare_exchange_weak (current, blockValue))
    {
    }
    record.fresh.store (true, std::memory_order_release);
}

void PluginProcessor::io_calPeak (const juce::AudioBuffer<double>& buffer, int channel, PeakMeter& meter)
{
    double level = meterFloor;
    if (channel < getMainBusNumInputChannels())
    {
        if (buffer.hasBeenCleared() || channel >= buffer.getNumChannels())
            level = -100.0;
        else
            level = levelOf (buffer.getMagnitude (channel, 0, buffer.getNumSamples()));
    }

    double pending = meter.pending.load (std::memory_order_relaxed);
    while (level > pending && ! meter.pending.compare_exchange_weak (pending, level))
    {
    }
}

float PluginProcessor::readRms (int meter)
{
    auto& r = rmsMeters[(size_t) juce::jlimit (0, 3, meter)];
    if (r.fresh.exchange (false, std::memory_order_acquire))
    {
        const double v = r.accumulated.exchange (meterFloor);
        r.lastRead.store (v);
        return (float) v;
    }
    return (float) r.lastRead.load();
}

void PluginProcessor::PeakMeter::absorbPending()
{
    // The release ramp lives on the message thread; a block peak above it takes over at once,
    // anything lower starts (or continues) the fall to the floor.
    const double level = pending.exchange (-1000.0);
    if (level > smoother.getCurrentValue())
        smoother.setCurrentAndTargetValue (level);
    else if (level > -1000.0 && smoother.getTargetValue() != meterFloor)
        smoother.setTargetValue (meterFloor);
}

float PluginProcessor::readPeak (int meter)
{
    meter = juce::jlimit (0, 3, meter);
    if ((meter == 1 || meter == 3) && getMainBusNumInputChannels() < 2)
        --meter;
    auto& p = peakMeters[(size_t) meter];
    p.absorbPending();
    return (float) p.smoother.getCurrentValue();
}

void PluginProcessor::advancePeakMeters()
{
    const int skip = (int) (0.1 * currentSampleRate);
    for (auto& p : peakMeters)
    {
        p.absorbPending();
        p.smoother.skip (skip);
    }
}

//==============================================================================
void PluginProcessor::checkLatency()
{
    int latency = 0;
    if (getCachedValue (FlangeSW) == 0.0f)
    {
        const float product = getCachedValue (ModulationSW) * 1.1f / 1000.0f;
        latency = (int) ((double) product * currentSampleRate);
    }
    // The audio path follows at once. Telling the host calls into it and may lock, so a change
    // that arrives on the audio thread (automation) is handed to the message thread's timer.
    latencySamples.store (latency, std::memory_order_relaxed);
    if (std::this_thread::get_id() == audioThreadId.load (std::memory_order_relaxed))
        latencyToPublish.store (true);
    else
        publishLatency();
}

void PluginProcessor::publishLatency()
{
    const int latency = latencySamples.load (std::memory_order_relaxed);
    if (latency != getLatencySamples())
        setLatencySamples (latency);
}

void PluginProcessor::startSmoothTransitionOut()
{
    stopTimer (16);
    startTimer (15, 30);
}

void PluginProcessor::startRedDotWatch()
{
    redDotWatchArmed.store (true);
    startTimer (1, 1000);
}

void PluginProcessor::stopRedDotWatch()
{
    redDotWatchArmed.store (false);
    stopTimer (1);
}

void PluginProcessor::timerCallback (int timerID)
{
    switch (timerID)
    {
        case 1:
            if (redDotPending.exchange (false))
                onRedDot();
            break;

        case 15:
        {
            const float g = juce::jlimit (0.0f, 1.0f, transitionGain.load() - 0.1f);
            transitionGain.store (g);
            const float threshold = transitionDepth > -100.0f ? std::pow (10.0f, transitionDepth / 20.0f) : 0.0f;
            if (threshold >= g)
            {
                updateModelParams();
                stopTimer (15);
                startTimer (16, 30);
            }
            break;
        }

        case 16:
        {
            const float g = juce::jlimit (0.0f, 1.0f, transitionGain.load() + 0.1f);
            transitionGain.store (g);
            if (g == 1.0f)
                stopTimer (16);
            break;
        }

        case 17:
            advancePeakMeters();
            if (transitionRequested.exchange (false))
                startSmoothTransitionOut();
            if (latencyToPublish.exchange (false))
                publishLatency();
            break;

        default:
            break;
    }
}

//==============================================================================
// Parameter dispatch

void PluginProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    if (redDotWatchArmed.load (std::memory_order_relaxed))
        redDotPending.store (true);

    for (int p = 0; p < NumParams; ++p)
    {
        if (*paramTable()[(size_t) p].id == parameterID)
        {
            dispatch (p, newValue, false);
            return;
        }
    }

    if (parameterID == pDimFXBtn)
        dimFXSwitch.store (newValue);
}

bool PluginProcessor::getParam (const juce::String& id) const
{
    const int p = findParamById (id);
    return p < 0 || ! hasEnableFlag (p) || enabled ((Param) p);
}

void PluginProcessor::setParam (const juce::String& id, int isEnabled)
{
    const int p = findParamById (id);
    if (p < 0 || ! hasEnableFlag (p))
        return;
    enableFlags[(size_t) p].store (isEnabled);
    parameterChanged (id, getCachedValue ((Param) p));
}

int PluginProcessor::findParamById (const juce::String& id)
{
    for (int p = 0; p < NumParams; ++p)
        if (*paramTable()[(size_t) p].id == id)
            return p;
    return -1;
}

void PluginProcessor::dispatch (int param, float value, bool fromPrepare)
{
    auto& m = *modules;
    const auto p = (Param) param;
    setCached (p, value);

    switch (p)
    {
        case ModulationSW:
            m.setModulationBypassed (value == 0.0f);
            checkLatency();
            break;

        case FlangeSW:
            m.setFlange (value != 0.0f);
            checkLatency();
            break;

        case DlySW:
            checkLatency();
            break;

        case DlyIps:
        {
            const int index = (int) value;
            const double t = index == 0 ? 0.25 : index == 1 ? 0.125 : index == 2 ? 0.0625 : 0.0;
            m.setEchoDelayTime (t);
            break;
        }

        case DlyFB:     m.setEchoFeedback (enabled (p) ? value / 100.0 * 0.7 * 0.25 : 0.0); break;
        case DlyOffset: m.setEchoOffset (enabled (p) ? value / 100.0 : 0.0); break;
        case DlyBlend:  m.setEchoMix (enabled (p) ? value / 100.0 : 0.5); break;
        case DlyLP:     m.setEchoLowPass (enabled (p) ? value : 21000.0f); break;
        case DlyHP:     m.setEchoHighPass (enabled (p) ? value : 1.0f); break;

        case Input:  m.inputGain.target.store (dbToGain (value)); break;
        case Output: m.outputGain.target.store (dbToGain (value)); break;

        case HissLevel:
            effHiss.store (enabled (p) ? value : 0.0f);
            break;

        case HissDim:
            if (! fromPrepare)
                onHissDimChanged (value);
            break;

        case LSGain:
        {
            const double db = enabled (p) ? (value + 10.0) * 12.0 / 20.0 - 6.0 : 0.0;
            m.userLowShelf.setGain ((float) dbToGain (db));
            break;
        }

        case HSGain:
        {
            const double db = enabled (p) ? (value + 10.0) * 13.8 / 20.0 - 6.9 : 0.0;
            m.userHighShelf.setGain ((float) dbToGain (db));
            break;
        }

        case IpsSW:
        case FormulaSW:
        case TapeSW:
            if (fromPrepare || dimFXSwitch.load() == 0.0f)
                updateModelParams();
            else if (juce::MessageManager::existsAndIsCurrentThread())
                startSmoothTransitionOut();
            else
                transitionRequested.store (true); // picked up by the message thread's meter timer
            break;

        case LofiRange:
        {
            const float r = enabled (p) ? value : 0.0f;
            const float hp = r >= 0.0f ? 904.0f * r / 10.0f + 96.0f : 95.0f;
            const float lp = r > 0.0f ? 5000.0f : (r + 10.0f) * 4500.0f / 10.0f + 500.0f;
            m.setLofiFrequencies (hp, lp);
            break;
        }

        case BiasLoSW:
            updateOomph();
            break;

        case BiasLoRange:
        {
            const float r = enabled (p) ? value : 0.0f;
            effLowBias.store (r);
            updateOomph();
            m.lowBiasShelf150.setGain ((float) dbToGain (r / 10.0));
            m.lowBiasShelf80.setGain ((float) dbToGain (1.5 * r / 10.0));
            break;
        }

        case BiasHiRange:
        {
            const float r = enabled (p) ? value : 0.0f;
            effHighBias.store (r);
            m.highBiasShelf8k.setGain ((float) dbToGain (1.5 * r / 10.0));
            m.highBiasShelf12k.setGain ((float) dbToGain (1.5 * r / 10.0));
            break;
        }

        case Wow:
            effWow.store (enabled (p) ? value : 0.0f);
            m.setUnitBDepth (effWow.load());
            break;

        case Flutter:
            effFlutter.store (enabled (p) ? value : 0.0f);
            m.setUnitBRate (effFlutter.load());
            break;

        default:
            break; // read by the chain at the next block
    }
}

void PluginProcessor::parameterChanged (int index, float value)
{
    if (index < 0 || index >= numModelParams)
        return;

    auto& m = *modules;
    auto store = [&] { modelParams[(size_t) index].store (value, std::memory_order_relaxed); };

    if (index < 65)
    {
        store();
        // A band's on/off never changes the latency, so there is nothing to re-check here.
        m.setBandParameter (index / 13, index % 13, value);
        return;
    }

    switch (index)
    {
        case 65:
        case 66:
        {
            store();
            // The model's base depth and rate, scaled by the user's Wow and Flutter around the
            // reference of 10; in lo-fi a fresh random factor is drawn on every update.
            const bool lofi = getCachedValue (LofiSW) != 0.0f;
            const double seed = lofi ? getAnalogSeed (m.random) : 0.0;
            if (index == 65)
                m.setUnitADepth ((float) PloverFX::modelDepthPercent (value, effWow.load(), lofi, seed));
            else
                m.setUnitARate ((float) PloverFX::modelRatePercent (value, effFlutter.load(), lofi, seed));
            break;
        }

        case 69:
            store();
            if (value == 3.0f)
            {
                m.crosstalkLevel.store (-89.9);
                m.crosstalkSat->setVolume (ChainModules::crosstalkBaseVolume / 1.618f);
            }
            else if (value == 4.0f)
            {
                m.crosstalkSat->setVolume (ChainModules::crosstalkBaseVolume);
                m.crosstalkLevel.store (-91.9);
            }
            break;

        case 70:
        {
            store();
            const float u = getCachedValue (BiasHiSW) != 0.0f ? std::pow (10.0f, std::abs (effHighBias.load()) / 20.0f) : 1.0f;
            m.setEngineO2 (juce::jlimit (0.001f, 100.0f, value / 100.0f * u));
            break;
        }

        case 71:
            store();
            m.oomphPeak.bypassed = (value == 0.0f);
            m.oomphHighPass.bypassed = (value == 0.0f);
            updateOomph();
            break;

        case 72:
        case 73:
            store();
            updateOomph();
            break;

        case 75:
            store();
            m.setLimiterThreshold (value);
            break;

        case 76:
            store();
            m.setLimiterRelease (value);
            break;

        case 77:
            store();
            m.mainSat->update (value / 100.0f);
            break;

        case 78:
        {
            const float focus = getCachedValue (StageFocus);
            if (focus != 0.0f && focus != 1.0f && focus != 2.0f)
                break;
            const int exponent = (getCachedValue (CenterSW) != 0.0f ? 5 : 2) - (int) focus;
            static constexpr float divisors[] = { 1.0f, 1.618034f, 2.618034042f, 4.236068106f, 6.854102244f, 11.09017051f };
            modelParams[78].store (value / divisors[exponent], std::memory_order_relaxed);
            break;
        }

        default:
            store(); // 67, 68, 74, 79, 80: read by the chain
            break;
    }
}

void PluginProcessor::updateModelParams()
{
    tapeMode.store ((int) getCachedValue (TapeSW));
    formulation.store ((int) getCachedValue (FormulaSW));
    speed.store ((int) getCachedValue (IpsSW));

    // History, trims and the model shelf belong to the audio thread; it applies them at the
    // start of its next block.
    tapeSwitchesChanged.store (true, std::memory_order_release);
    modules->tapeModel.requestReset();

    modules->modelHighShelf.setGain (formulation.load() == 0 && speed.load() == 0 ? 1.01601f : 1.0f);
}

void PluginProcessor::updateOomph()
{
    auto& m = *modules;
    const float F = modelParams[72].load (std::memory_order_relaxed);
    const float U = modelParams[73].load (std::memory_order_relaxed);
    const float r = effLowBias.load();
    const float a = getCachedValue (BiasLoSW) != 0.0f ? std::abs (r) * 3.135f / 10.0f : 0.0f;
    const float s = r > 0.0f ? -1.0f : 1.0f;
    const float e = U * (1.0f + a * s);

    const float offset = e < 0.001f ? -5.00679e-5f : e > 100.0f ? -5.0f : -(5.0f * e / 100.0f);
    m.setLowBandB (F / 1.618f, offset);

    m.oomphPeak.setFrequency (F);
    m.oomphPeak.setGain (2.914f - ((F - 10.0f) * 0.486f / 35.0f + 1.214f));
    m.oomphHighPass.setFrequency (0.2f * F);

    m.setLowBandA (m.oomphPeak.bypassed ? 16.18f : 1.618f * F);
}

//==============================================================================
// Wet chain: one function, the stages in their fixed order.

void PluginProcessor::processWet (juce::AudioBuffer<double>& H)
{
    auto& m = *modules;
    const int n = H.getNumSamples();

    if (tapeSwitchesChanged.exchange (false, std::memory_order_acquire))
        applyTapeSwitchesOnAudioThread();

    const bool tapeOn = tapeMode.load (std::memory_order_relaxed) == 0;
    const bool is456 = formulation.load (std::memory_order_relaxed) == 1;
    const bool is30ips = speed.load (std::memory_order_relaxed) == 1;
    const bool stereoPrepared = preparedChannels >= 2 && H.getNumChannels() >= 2;
    const bool stereoBus = getMainBusNumInputChannels() >= 2 && H.getNumChannels() >= 2;
    auto on = [this] (Param p) { return getCachedValue (p) != 0.0f; };
    auto model = [this] (int i) { return modelParams[(size_t) i].load (std::memory_order_relaxed); };

    auto& W = m.work;
    copyInto (W, H, n);                                                   // 1

    m.inputGain.process (W, n);                                           // 2
    io_calPeak (W, 0, peakMeters[0]);                                     // 3
    io_calPeak (W, 1, peakMeters[1]);

    auto userShelves = [&]
    {
        if (on (LSSW)) m.userLowShelf.process (W);
        if (on (HSSW)) m.userHighShelf.process (W);
    };
    if (on (ShelfPos))                                                    // 4
        userShelves();

    if (mMeterRawInBtn.load (std::memory_order_relaxed) != 0.0f)          // 5
    {
        io_calRMS (W, 0, rmsMeters[0]);
        io_calRMS (W, 1, rmsMeters[1]);
    }

    if (tapeOn && ! is456)                                                // 6
        m.preTapeTrim.process (W, n);

    copyInto (m.sideChain, W, n);                                         // 7

    if (tapeOn)                                                           // 8
    {
        if (on (LofiSW))                                                  // 9
            loFiStage (W);

        if (is456)                                                        // 10
            W.applyGain (std::pow (10.0, is30ips ? -0.045 : -0.015));
        else if (is30ips)
            W.applyGain (std::pow (10.0, -0.045));

        runBandsAndTapeModel (W);                                         // 11, 12

        if (on (BiasHiSW))                                                // 13
        {
            m.highBiasShelf8k.process (W);
            m.highBiasShelf12k.process (W);
        }

        if (model (67) != 0.0f)                                           // 14
        {
            juce::ScopedNoDenormals noDenormals;
            m.processEngine (W);
        }

        const float modMode = getCachedValue (ModMode);                   // 15
        if (modMode == 1.0f)
            m.processWowFlutterA (W);
        else if (modMode == 0.0f)
            m.processWowFlutterB (W);

        m.processEcho (W, on (DlySW));                                    // 16
    }

    if (model (69) > 2.0f && stereoPrepared)                              // 17
        crosstalkStage (W);

    if (model (68) != 0.0f && stereoPrepared)                             // 18
        midResidualStage (W);

    if (tapeOn)
    {
        if (on (BiasLoSW))                                                // 19
        {
            m.lowBiasShelf150.process (W);
            m.lowBiasShelf80.process (W);
        }

        oomphStage (W);                                                   // 20
        m.mainSat->process (W);
        m.midDip.process (W);
        updateSideGain();
        if (model (79) == 0.0f && stereoBus)
            stereoWidthStage (W);
    }

    if (! tapeOn && model (75) != 0.0f)                                   // 21
        parameterChanged (75, 0.0f);

    if (model (74) != 0.0f)                                               // 22
        limiterStage (W);

    if (tapeOn)                                                           // 23
        m.modelHighShelf.process (W);

    if (! on (ShelfPos))                                                  // 24
        userShelves();

    if (tapeOn && model (79) == 1.0f && stereoBus)                        // 25
        stereoWidthStage (W);

    if (tapeOn && effHiss.load (std::memory_order_relaxed) > 0.0f)        // 26
        hissStage (W);

    if (tapeOn)                                                           // 27
    {
        if (! is456)
            m.postTapeTrim.process (W, n);
        W.applyGain (std::pow (10.0, is456 ? -0.015 : (is30ips ? 0.0225 : -0.015)));
    }

    m.outputGain.process (W, n);                                          // 28

    copyInto (m.outputMixer, W, n);                                       // 29
    m.outputMixer.processBlock (H);

    // With the tape stages out, the modulation delay is gone from the path: delay by the
    // reported latency instead, so switching "Tape SW" never shifts the audio in time.
    alignThruLatency (H, tapeOn);

    const float gain = tapeOn && ! isNonRealtime() ? transitionGain.load (std::memory_order_relaxed) : 1.0f; // 30
    if (gain != lastTransitionGain || gain != 1.0f)
        H.applyGainRamp (0, n, lastTransitionGain, gain);
    lastTransitionGain = gain;

    if (on (Polarity))                                                    // 31
        H.applyGain (-1.0);
}

void PluginProcessor::applyTapeSwitchesOnAudioThread()
{
    auto& m = *modules;
    const bool fast = speed.load() == 1;
    const double pre = std::pow (10.0, fast ? -0.45 : -0.225);
    const double post = std::pow (10.0, fast ? 0.45 : 0.225);
    m.preTapeTrim.target.store (pre);
    m.preTapeTrim.previous = pre;
    m.postTapeTrim.target.store (post);
    m.postTapeTrim.previous = post;
}

void PluginProcessor::alignThruLatency (juce::AudioBuffer<double>& H, bool tapeOn)
{
    auto& m = *modules;
    const int n = H.getNumSamples();
    if (! tapeOn && latencySamples.load (std::memory_order_relaxed) > 0)
    {
        m.thruDelay.process (H);
        return;
    }
    // Keep the line fed so a switch to THRU continues seamlessly from what was just heard.
    copyInto (m.tempD, H, n);
    m.thruDelay.process (m.tempD);
}

void PluginProcessor::processWetOnModelGrid (juce::AudioBuffer<double>& H)
{
    // The model retunes the stages after the bands at fixed points in the stream; cutting the
    // wet chain there makes every stage see the same settings on the same samples, whatever
    // the host's block size.
    const int n = H.getNumSamples();
    for (int start = 0; start < n;)
    {
        const int length = juce::jmin (n - start, modules->samplesLeftInModelPeriod());
        juce::AudioBuffer<double> piece (H.getArrayOfWritePointers(), H.getNumChannels(), start, length);
        processWet (piece);
        start += length;
    }
}

void PluginProcessor::runBandsAndTapeModel (juce::AudioBuffer<double>& W)
{
    // Split at the fixed band periods, so every retune lands on the same sample whatever the
    // host's block size. The model updates at the start of the piece that follows each
    // sixteenth band period, so every later stage also changes on that sample.
    auto& m = *modules;
    if (m.modelUpdateDue)
    {
        m.modelUpdateDue = false;
        m.tapeModel.updateFromPeriod (formulation.load (std::memory_order_relaxed), speed.load (std::memory_order_relaxed),
                                      [this] (int index, float value) { parameterChanged (index, value); });
        // The model's static gains must not stand in for the dynamic ones until the next band update.
        for (auto& band : m.bands)
            band.applyGainFromAverages();
    }
    const int n = W.getNumSamples();
    for (int start = 0; start < n;)
    {
        const int length = juce::jmin (n - start, m.samplesLeftInBandPeriod());
        m.processBandSegment (W, m.sideChain, start, length);
        start += length;
    }
}

void PluginProcessor::loFiStage (juce::AudioBuffer<double>& W)
{
    modules->processLofi (W);
    W.applyGain (std::pow (10.0, -0.15));
}

void PluginProcessor::oomphStage (juce::AudioBuffer<double>& W)
{
    auto& m = *modules;
    m.oomphPeak.process (W);
    m.processLowBandA (W);
    if (! m.oomphPeak.bypassed && modelParams[73].load (std::memory_order_relaxed) != 0.0f)
        m.processLowBandB (W);
    m.oomphHighPass.process (W);
}

void PluginProcessor::updateSideGain()
{
    auto& m = *modules;
    double w = modelParams[78].load (std::memory_order_relaxed);
    if (modelParams[80].load (std::memory_order_relaxed) != 0.0f)
        w += juce::jlimit (0.0, 2.0, m.limiterGainReduction.getCurrentValue()) * (w / 1.618) * 0.5;
    m.sideGain.target.store (dbToGain (w));
}

void PluginProcessor::stereoWidthStage (juce::AudioBuffer<double>& W)
{
    auto& m = *modules;
    const int n = W.getNumSamples();
    auto& Y = m.tempA;
    Y.setSize (2, n, false, false, true);
    double* l = W.getWritePointer (0);
    double* r = W.getWritePointer (1);
    double* y0 = Y.getWritePointer (0);
    double* y1 = Y.getWritePointer (1);
    for (int i = 0; i < n; ++i)
        y0[i] = y1[i] = (l[i] - r[i]) / 2.0;

    m.applySideGain (Y);

    for (int i = 0; i < n; ++i)
    {
        const double x = (double) (float) ((l[i] + r[i]) / 2.0);
        l[i] = x + y0[i];
        r[i] = x - y1[i];
    }
}

void PluginProcessor::crosstalkStage (juce::AudioBuffer<double>& W)
{
    auto& m = *modules;
    const int n = W.getNumSamples();
    auto& T = m.tempA;
    copyInto (T, W, n);

    for (int ch = 0; ch < T.getNumChannels(); ++ch)
    {
        double* t = T.getWritePointer (ch);
        for (int i = 0; i < n; ++i)
            m.crosstalkSat->render (t[i], ch);
    }

    const float mode = modelParams[69].load (std::memory_order_relaxed);
    if (mode == 1.0f || mode == 2.0f || mode == 3.0f || mode == 4.0f)
        m.crosstalkHighPass.process (T);
    else if (mode == 5.0f)
        for (int ch = 0; ch < T.getNumChannels(); ++ch)
        {
            double* t = T.getWritePointer (ch);
            for (int i = 0; i < n; ++i)
                t[i] = m.crosstalkAltFilter.processSample (ch, t[i]);
        }

    T.applyGain (dbToGain (m.crosstalkLevel.load (std::memory_order_relaxed)));

    const int pairs = W.getNumChannels() & ~1;
    for (int ch = 0; ch < pairs; ++ch)
        W.addFrom (ch ^ 1, 0, T, ch, 0, n);
}

void PluginProcessor::midResidualStage (juce::AudioBuffer<double>& W)
{
    auto& m = *modules;
    const int n = W.getNumSamples();
    const double down = std::pow (10.0, -1.2), up = std::pow (10.0, 1.2);
    auto& M = m.tempA;
    auto& S = m.tempB;
    auto& D = m.tempC;
    M.setSize (2, n, false, false, true);
    S.setSize (2, n, false, false, true);
    D.setSize (2, n, false, false, true);

    const double* wl = W.getReadPointer (0);
    const double* wr = W.getReadPointer (1);
    for (int i = 0; i < n; ++i)
    {
        const double al = wl[i] * down, ar = wr[i] * down;
        const double mid = (double) (float) ((al + ar) / 2.0);
        const double side = (al - ar) / 2.0;
        M.setSample (0, i, mid);
        M.setSample (1, i, mid);
        S.setSample (0, i, side);
        S.setSample (1, i, side);
    }

    for (int ch = 0; ch < 2; ++ch)
    {
        double* s = S.getWritePointer (ch);
        for (int i = 0; i < n; ++i)
            s[i] = m.midResidualSideFilter.processSample (ch, s[i]);
    }

    const double preSat = std::pow (10.0, -0.95) + 2.0, postSat = std::pow (10.0, 0.95) - 2.0;
    const double lift = std::pow (10.0, 0.3);
    for (int i = 0; i < n; ++i)
    {
        const double al = (M.getSample (0, i) + S.getSample (0, i)) * up - wl[i];
        const double ar = (M.getSample (1, i) - S.getSample (1, i)) * up - wr[i];
        const double d = (double) (float) ((al * lift + ar * lift) / 2.0) * preSat;
        D.setSample (0, i, d);
        D.setSample (1, i, d);
    }

    for (int ch = 0; ch < 2; ++ch)
    {
        double* d = D.getWritePointer (ch);
        for (int i = 0; i < n; ++i)
        {
            m.midResidualSat1->render (d[i], ch);
            m.midResidualSat2->render (d[i], ch);
            d[i] = -(d[i] * postSat);
        }
    }

    W.addFrom (0, 0, D, 0, 0, n);
    W.addFrom (1, 0, D, 1, 0, n);
}

void PluginProcessor::limiterStage (juce::AudioBuffer<double>& W)
{
    auto& m = *modules;
    copyInto (m.tempB, W, W.getNumSamples());
    m.processLimiter (W);
    m.measureLimiterGainReduction (m.tempB, W);
    limiterGrDisplay.store (m.limiterGainReduction.getCurrentValue(), std::memory_order_relaxed);
}

void PluginProcessor::hissStage (juce::AudioBuffer<double>& W)
{
    const int form = formulation.load (std::memory_order_relaxed);
    const int ips = speed.load (std::memory_order_relaxed);
    const double level = Hiss::effectiveLevel (effHiss.load (std::memory_order_relaxed),
                                               mHissDimBtn.load (std::memory_order_relaxed) != 0.0f,
                                               playing.load (std::memory_order_relaxed));
    // A dimmed level of 0 would still leave the generator's -50 dB floor: skip it as "Hiss" 0 does.
    if (level <= 0.0)
        return;
    modules->processHiss (W, Hiss::toneFactorFor (form, ips), form == 1, level);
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
}

void PluginProcessor::setEXTRAState (juce::var value, juce::String id, juce::String type)
{
    StateIO::setEXTRAState (apvts.state, value, id, type, &undoManager);
}

juce::var PluginProcessor::getEXTRAState (juce::String id, juce::String type) const
{
    return StateIO::getEXTRAState (apvts.state, id, type);
}

void PluginProcessor::setDefaultPresetParam (juce::var value, juce::String id, juce::String type)
{
    presetManager.setDefaultPresetParam (value, id, type);
}

void PluginProcessor::setGlobalOption (juce::var value, juce::String id, juce::String type, juce::var defaultValue)
{
    presetManager.setGlobalOption (value, id, type, defaultValue);
}

juce::var PluginProcessor::getGlobalOption (juce::String id, juce::String type)
{
    return presetManager.getGlobalOption (id, type);
}

void PluginProcessor::onRedDot()
{
    setEXTRAState (1, Globals::pRedDotState, Globals::pEXTRATree);
}

void PluginProcessor::onHissDimChanged (float value)
{
    // May run on the audio thread: only hand the value over; the preset files are rewritten
    // later on the message thread.
    optionWriter.post (GlobalOptionWriter::hissDim, value);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new PluginProcessor();
}
