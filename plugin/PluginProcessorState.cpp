#include "plugin/PluginProcessor.h"

#include "plugin/StateIO.h"
#include "presets/GlobalOptions.h"

// The processor's state: the host's saved state, EXTRA entries and machine-wide options, presets
// and the A/B slots. All on the message thread.

using namespace Globals;

namespace
{
// Raises a flag for the lifetime of the object.
struct ScopedFlag
{
    explicit ScopedFlag (std::atomic<bool>& f) : flag (f) { flag.store (true); }
    ~ScopedFlag() { flag.store (false); }
    std::atomic<bool>& flag;
};
} // namespace

//==============================================================================
// State

void PluginProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    StateIO::writeState (apvts.copyState(), destData);
}

void PluginProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    restoreState (data, sizeInBytes, false);
}

void PluginProcessor::restoreState (const void* data, int sizeInBytes, bool keepOversampling)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;
    auto tree = StateIO::readState (data, (size_t) sizeInBytes);
    if (! tree.isValid())
        return; // not a state of ours: the current one stays
    apvts.replaceState (tree);

    // The factor is the instance's, not the sound's: a preset or an A/B slot leaves it alone. A
    // state saved before the setting existed gets the machine's default for new instances.
    int factor = getOversamplingFactor();
    if (! keepOversampling)
    {
        factor = GlobalOptions::parseOversamplingFactor (getExtra (pOversampling));
        if (factor == 0)
            factor = presetManager.globalOptions().readOversamplingFactor();
    }
    setOversamplingFactor (factor);

    undoManager.clearUndoHistory();
    stateGeneration.fetch_add (1, std::memory_order_relaxed);
}

void PluginProcessor::setOversamplingFactor (int factor)
{
    if (factor != 1 && factor != 2 && factor != 4)
        return;
    oversamplingFactor.store (factor, std::memory_order_relaxed);
    if (GlobalOptions::parseOversamplingFactor (getExtra (pOversampling)) != factor)
        setExtra (factor, pOversampling);
    checkLatency (false);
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
    restoreState (data.getData(), (int) data.getSize(), true);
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
        restoreState (other.getData(), (int) other.getSize(), true);
    }
}
