/*
 * Forwards each editor-side request to the processor, mostly as a single call. A few calls add a
 * step of their own. Saving empties the block first, and restoring ignores an empty block.
 * Choosing oversampling also stores the factor as a global option. Activating a slot switches only
 * when the other slot is the active one.
 */
#include "gui/EditorLink.h"

#include "plugin/PluginProcessor.h"

EditorLink::EditorLink (PluginProcessor& p) : processor (p) {}

void EditorLink::saveState (juce::MemoryBlock& into)
{
    // Earlier bytes are dropped, so the block ends up holding only this state.
    into.reset();
    processor.getStateInformation (into);
}

void EditorLink::restoreState (const juce::MemoryBlock& from)
{
    // An empty block leaves the current settings untouched.
    if (from.getSize() > 0)
        processor.loadPresetState (from.getData(), (int) from.getSize());
}

int EditorLink::oversamplingFactor() const noexcept { return processor.getOversamplingFactor(); }

void EditorLink::chooseOversamplingFactor (int factor)
{
    processor.setOversamplingFactor (factor);
    processor.setGlobalOption (factor, Globals::pOversampling, 1);
}

juce::MemoryBlock& EditorLink::slotA() noexcept { return processor.stateSlotA; }
juce::MemoryBlock& EditorLink::slotB() noexcept { return processor.stateSlotB; }
bool EditorLink::slotBActive() const noexcept { return processor.isSlotBActive(); }

void EditorLink::activateSlot (bool slotB)
{
    // switchABSlot is called only on a mismatch, so asking for the slot that is already active
    // does nothing.
    if (processor.isSlotBActive() != slotB)
        processor.switchABSlot();
}

void EditorLink::setDefaultPresetParam (const juce::var& value, const juce::String& key)
{
    processor.setDefaultPresetEntry (value, key);
}

PresetManager& EditorLink::presets() noexcept { return processor.getPresetManager(); }

void EditorLink::redispatchAllParameters()
{
    auto& state = processor.getValueTreeState();
    for (const auto& id : processor.getParameterIds())
        if (auto* value = state.getRawParameterValue (id))
            processor.parameterChanged (id, value->load());
}

void EditorLink::parameterChanged (const juce::String& id, float value) { processor.parameterChanged (id, value); }

void EditorLink::snapBands() { processor.requestBandSnap(); }

void EditorLink::startRedDotWatch() { processor.startRedDotWatch(); }
void EditorLink::stopRedDotWatch() { processor.stopRedDotWatch(); }

void EditorLink::clearPendingRedDot() { processor.clearRedDotPending(); }
