#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "plugin/DimmingTransition.h"
#include "plugin/Globals.h"
#include "plugin/LevelMeters.h"
#include "plugin/ParameterValues.h"
#include "plugin/TapeChain.h"
#include "presets/PresetManager.h"

#include <array>
#include <atomic>

// The plug-in as the host sees it: parameters, block processing with bypass and latency,
// metering, state, presets and the dimming transition. The sound itself is the TapeChain's.
//
// Threads: a parameter change (any thread) only stores the value and marks it dirty; the audio
// thread hands dirty values to the chain at the start of its next block. Latency reaches the
// host from the message thread.
class PluginProcessor : public juce::AudioProcessor,
                        public juce::AudioProcessorValueTreeState::Listener,
                        public juce::MultiTimer,
                        private TapeChain::InputTaps
{
public:
    enum TimerId
    {
        redDotTimer = 1,    // 1 s: marks the preset modified after a change
        meterTimer = 17     // 50 ms: meters, hand-overs from the audio thread
    };

    static constexpr float meterFloor = LevelMeters::floorDb;

    PluginProcessor();
    ~PluginProcessor() override;

    //==============================================================================
    const juce::String getName() const override { return Globals::ProjectName; }
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<double>&, juce::MidiBuffer&) override;
    bool supportsDoublePrecisionProcessing() const override { return true; }

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorParameter* getBypassParameter() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================
    // Parameter changes from the tree (any thread), and the option keys that are not parameters.
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    // Controls the editor can switch off without moving them; while off the chain gets the
    // control's neutral value. Controls that cannot be switched off always read enabled.
    bool isControlEnabled (const juce::String& id) const;
    void setControlEnabled (const juce::String& id, bool enabled);

    void timerCallback (int timerID) override;
    // Asks for the dimming transition (any thread); the audio thread starts it with its next block.
    void startSmoothTransitionOut();

    //==============================================================================
    juce::AudioProcessorValueTreeState& getValueTreeState() noexcept { return apvts; }
    const juce::Array<juce::String>& getParameterIds() const noexcept { return parameterIds; }

    // Real value of a host parameter as last set.
    float getCachedValue (Globals::Param p) const noexcept { return values.get (p); }

    // Meter read-out in dB (0 in L, 1 in R, 2 out L, 3 out R): any thread, no side effects.
    // The values move on with the message thread's 50 ms meter tick.
    float readRms (int meter) const noexcept;
    float readPeak (int meter) const noexcept;
    void advanceMeters() { meters.advance(); }

    float getTransitionGain() const noexcept { return transition.getGain(); }
    int getTransitionStepSamples() const noexcept { return transition.getStepSamples(); }
    float getDimmingSwitch() const noexcept { return dimFXSwitch.load (std::memory_order_relaxed); }
    double getLimiterGainReduction() const noexcept { return limiterGainReduction.load (std::memory_order_relaxed); }
    int getTapeMode() const noexcept { return tapeMode.load (std::memory_order_relaxed); }
    int getFormulation() const noexcept { return formulation.load (std::memory_order_relaxed); }
    int getSpeed() const noexcept { return speed.load (std::memory_order_relaxed); }
    bool isPlaying() const noexcept { return playing.load (std::memory_order_relaxed); }

    // Red-dot watch (timer 1): armed by the preset browser.
    void startRedDotWatch();
    void stopRedDotWatch();
    bool isRedDotPending() const noexcept { return redDotPending.load(); }
    // Forgets a change the watch noticed but has not yet turned into the red dot (the browser
    // clears the dot itself after a load or save).
    void clearRedDotPending() noexcept { redDotPending.store (false); }

    // After the editor re-applies a restored view (preset load, A/B switch): the dynamic-EQ
    // bands jump to their settings at the start of the next block instead of gliding there.
    void requestBandSnap() noexcept { bandSnapRequested.store (true, std::memory_order_release); }
    bool isBandSnapPending() const noexcept { return bandSnapRequested.load(); }

    // EXTRA entries of the live state (message thread).
    void setExtra (const juce::var& value, const juce::String& id);
    juce::var getExtra (const juce::String& id) const;
    // An EXTRA entry written straight into the Default preset file(s).
    void setDefaultPresetEntry (const juce::var& value, const juce::String& id);

    // Machine-wide options kept in the preset files.
    void setGlobalOption (const juce::var& value, const juce::String& id, const juce::var& defaultValue);
    juce::var getGlobalOption (const juce::String& id);

    // A preset's state in place of the live one, keeping the instance's oversampling factor.
    void loadPresetState (const void* data, int sizeInBytes) { restoreState (data, sizeInBytes, true); }

    // Presets and the A/B comparison (message thread). Loading replaces the live state; false
    // when the file cannot be read or holds no state of ours, which leaves the state as it was.
    bool loadPreset (const juce::File& file);
    // Writes the live state to file; false when it could not be written (the old file stays).
    bool savePresetAs (const juce::File& file);
    // Keeps the live state in the active slot and switches to the other one.
    void switchABSlot();
    bool isSlotBActive() const noexcept { return abSlotBActive; }

    // For the editor: true while a preset or slot is being loaded (its parameter changes are not
    // the user's), and a count that moves on whenever the whole state was replaced, so every
    // panel can tell it must re-read its values.
    bool isLoadingPreset() const noexcept { return loadingPreset.load (std::memory_order_relaxed); }
    int getStateGeneration() const noexcept { return stateGeneration.load (std::memory_order_relaxed); }

    PresetManager& getPresetManager() noexcept { return presetManager; }

    // Editor state that must outlive the editor window (message thread). guiRefreshPending: an
    // editor setting was stored and the host should see a change (the main panel consumes it).
    // presetLoading: the browser is loading a chosen preset; slider linking pauses until the
    // editor clears it. guiBaseHeight: the editor's current design height (787, 457, 630 or 300).
    std::atomic<bool> guiRefreshPending { false };
    std::atomic<bool> presetLoading { false };
    float guiBaseHeight = 630.0f;

    // A/B comparison slots, each a complete saved state.
    juce::MemoryBlock stateSlotA, stateSlotB;

    // How many times the host rate the saturating stages run at: 1, 2 or 4; other values are
    // ignored. Message thread: stored in the state and the new latency told to the host; the
    // audio fades out, switches at a block boundary and fades back in.
    void setOversamplingFactor (int factor);
    int getOversamplingFactor() const noexcept { return oversamplingFactor.load (std::memory_order_relaxed); }

    // Seeds every random source of the instance, so renders can be reproduced.
    void setRandomSeed (std::uint64_t seed) { chain.setRandomSeed (seed); }

    // The wet path, for tests and the command-line analysis. Not thread-safe: only while no
    // audio runs, or from the audio thread.
    TapeChain& getChain() noexcept { return chain; }

    juce::UndoManager undoManager;

private:
    void hostParameterChanged (Globals::Param p, float value);
    void selectTape();
    void applyTapeSelection();
    void applyPendingChanges();
    void prepareChain();
    void restartChain();
    void checkLatency (bool fromHostCall);
    // Replaces the live state; presets and A/B slots keep the instance's oversampling factor.
    void restoreState (const void* data, int sizeInBytes, bool keepOversampling);
    void followOversamplingFactor() noexcept;
    void applyFactorFade (juce::AudioBuffer<double>& buffer) noexcept;
    void alignDryDelay() noexcept;
    void publishLatency();
    void updateTransportState();

    template <typename Fn> void forEachDoubleChunk (juce::AudioBuffer<float>& buffer, Fn&& fn);
    template <typename Fn> void forEachDoubleChunk (juce::AudioBuffer<double>& buffer, Fn&& fn);
    template <typename Sample> void processHostBlock (juce::AudioBuffer<Sample>& buffer);
    template <typename Sample> void bypassHostBlock (juce::AudioBuffer<Sample>& buffer);
    void processBlockInDouble (juce::AudioBuffer<double>& buffer);
    void processPiece (juce::AudioBuffer<double>& buffer);
    void outputWhileChainRestarts (juce::AudioBuffer<double>& buffer);
    void bypassBlockInDouble (juce::AudioBuffer<double>& buffer);

    void afterInputGain (const juce::AudioBuffer<double>& buffer) override;
    void afterInputShelves (const juce::AudioBuffer<double>& buffer) override;
    void measureRms (const juce::AudioBuffer<double>& buffer, LevelMeters::Meter left, LevelMeters::Meter right);
    void measurePeak (const juce::AudioBuffer<double>& buffer, LevelMeters::Meter left, LevelMeters::Meter right);

    //==============================================================================
    ParameterValues values;
    juce::Array<juce::String> parameterIds;
    juce::AudioProcessorValueTreeState apvts;

    ProcessWideSwitches& switches = ProcessWideSwitches::shared();
    PresetManager presetManager;
    GlobalOptionWriter optionWriter { presetManager };

    // Tape switches as selected (message thread), handed to the chain at the next block.
    std::atomic<int> tapeMode { 0 }, formulation { 0 }, speed { 0 };
    std::atomic<bool> tapeSelectionDirty { false };

    std::atomic<bool> playing { false };
    std::atomic<float> dimFXSwitch { 1.0f };
    int dimFXDefault = 1;
    std::atomic<bool> transitionRequested { false };
    DimmingTransition transition; // audio thread

    bool abSlotBActive = false;
    std::atomic<bool> loadingPreset { false };
    std::atomic<int> stateGeneration { 0 };

    std::atomic<bool> redDotPending { false };
    std::atomic<bool> redDotWatchArmed { false };
    std::atomic<bool> bandSnapRequested { false };

    LevelMeters meters;
    std::atomic<double> limiterGainReduction { 0.0 };

    std::atomic<int> latencySamples { 0 };
    std::atomic<bool> latencyToPublish { false };

    bool prepared = false;
    double currentSampleRate = 44100.0;
    int maxBlockSize = 512;
    int preparedChannels = 2;

    juce::AudioBuffer<double> doubleBuffer; // host float blocks converted to double
    juce::AudioBuffer<double> dryCopy;
    AlignmentDelay latencyDelay; // dry path under Bypass and the host's bypass
    int latencyDelayBase = 0;    // its delay while there is no latency

    std::atomic<int> oversamplingFactor { 1 };
    // Output gain around a change of the oversampling factor (audio thread).
    double factorFadeGain = 1.0, factorFadeStep = 1.0;
    int factorHoldSamples = 0;

    TapeChain chain;
    // Set by the audio thread when the chain's output went non-finite. Until the message thread
    // has prepared the chain afresh, the audio thread leaves the chain alone and plays silence
    // (offline, where allocating is harmless, the audio thread prepares it at once).
    std::atomic<bool> chainNeedsRestart { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginProcessor)
};
