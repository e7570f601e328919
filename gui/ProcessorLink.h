#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/Globals.h"

#include <atomic>

class PluginProcessor;

// The one place where the editor's panels reach the processor. Panels read meter values,
// cached parameter values, flags and stored settings here and never include the processor.
// Everything runs on the message thread; the meter reads go through the processor's
// lock-free hand-overs, so no panel ever blocks the audio thread.
class ProcessorLink
{
public:
    explicit ProcessorLink (PluginProcessor&);

    juce::AudioProcessor& audioProcessor() noexcept;
    juce::AudioProcessorValueTreeState& valueTreeState() noexcept;

    // Real value of a host parameter, as the audio code sees it.
    float value (Globals::Param p) const noexcept;
    // The host transport's is-playing flag (false in the Standalone and the tool).
    bool isPlaying() const noexcept;
    int mainBusChannels() const noexcept;

    // Meters, in dB. The RMS reads consume the processor's freshness flag, so each meter
    // index must be read by exactly one caller (the meter of its channel).
    float inputRms (int channel);
    float outputRms (int channel);
    float inputPeak (int channel);   // a mono bus feeds channel 0 to both meters
    float outputPeak (int channel);
    // How hard the tape is driven: the limiter's gain reduction in dB (0 when idle).
    float tapeDriveActivity() const noexcept;

    // EXTRA entries of the live state and machine-wide options (kept in the preset files).
    juce::var extra (const juce::String& key) const;
    void setExtra (const juce::var& value, const juce::String& key);
    juce::var option (const juce::String& key);
    void setOption (const juce::var& value, const juce::String& key);
    static bool isAbsentOption (const juce::var& v) { return v.isInt() && (int) v == -1; }

    // The meters' raw-input button, shared by every instance: it selects where the processor
    // measures the input level.
    void setRawInputMetering (bool on) noexcept;

    // Temporary-bypass enable flags of the knobs' effects (not saved).
    bool isEffectEnabled (const juce::String& parameterId) const;
    void setEffectEnabled (const juce::String& parameterId, bool enabled);

    // The processor's editor state, so it survives closing the window. guiRefreshPending asks
    // the main panel to nudge the host ("InfoDump"); presetLoading pauses slider linking;
    // guiBaseHeight is the current design height: 787, 457, 630 or 300.
    std::atomic<bool>& guiRefreshPending;
    std::atomic<bool>& presetLoading;
    float& guiBaseHeight;

private:
    PluginProcessor& processor;
};
