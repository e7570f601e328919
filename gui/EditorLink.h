#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class PluginProcessor;
class PresetManager;

// The editor frame's and the preset browser's access to the processor beyond what the
// panels need: whole-state save and restore, the A/B slots, default-preset entries, the
// red-dot watch and the re-dispatch after a preset load. Kept in one place so a change of
// the processor's API is adapted here only.
class EditorLink
{
public:
    explicit EditorLink (PluginProcessor&);

    void saveState (juce::MemoryBlock& into);
    // Loads a preset's state; the instance keeps its oversampling factor.
    void restoreState (const juce::MemoryBlock& from);

    // Oversampling of this instance (1, 2 or 4); choosing one also makes it the machine's
    // default for new instances.
    int oversamplingFactor() const noexcept;
    void chooseOversamplingFactor (int factor);

    juce::MemoryBlock& slotA() noexcept;
    juce::MemoryBlock& slotB() noexcept;
    bool slotBActive() const noexcept;
    // Keeps the live state in the active slot and loads the chosen one, when it is not active.
    void activateSlot (bool slotB);

    void setDefaultPresetParam (const juce::var& value, const juce::String& key);
    PresetManager& presets() noexcept;

    // Hands every host parameter's current value to the engine again, so settings apply
    // even where a loaded value equals the previous one.
    void redispatchAllParameters();
    void parameterChanged (const juce::String& id, float value);
    // The dynamic-EQ bands jump to their settings at the next block instead of gliding.
    void snapBands();

    void startRedDotWatch();
    void stopRedDotWatch();
    // Forgets a change noticed by the watch but not yet turned into the red dot.
    void clearPendingRedDot();

    // Default of the audio-dimming switch when no option is stored.
    static constexpr int dimmingDefault = 1;

private:
    PluginProcessor& processor;
};
