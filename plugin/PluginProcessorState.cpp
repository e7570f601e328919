#include "plugin/PluginProcessor.h"

#include "plugin/StateIO.h"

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
