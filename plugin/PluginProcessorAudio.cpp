#include "plugin/PluginProcessor.h"

#include "dsp/AudioBuffers.h"
#include "plugin/NonFiniteGuard.h"

// The audio path: host blocks in pieces of the prepared size, the tape chain, Bypass and the
// host's bypass through the latency delay, the switch of the oversampling factor, and the
// silence played while a chain that blew up is rebuilt. Audio thread.

using namespace Globals;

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
