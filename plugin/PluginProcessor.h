#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "plugin/Globals.h"
#include "plugin/ChainModules.h"
#include "presets/PresetManager.h"

#include <array>
#include <atomic>
#include <thread>

juce::AudioBuffer<double> convertFlaotBufferToDouble (const juce::AudioBuffer<float>& source);
juce::AudioBuffer<float> convertDoubleBufferToFloat (const juce::AudioBuffer<double>& source);

class PluginProcessor : public juce::AudioProcessor,
                        public juce::AudioProcessorValueTreeState::Listener,
                        public juce::MultiTimer,
                        public juce::AudioProcessorParameter::Listener
{
public:
    static constexpr int numModelParams = 81;
    static constexpr float meterFloor = -63.0f;
    static constexpr int rmsHistoryLength = 8;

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
    // Host-parameter dispatch (any thread) and model-parameter dispatch (audio thread).
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void parameterChanged (int index, float value);
    bool getParam (const juce::String& id) const;
    void setParam (const juce::String& id, int enabled);
    void updateModelParams();
    void updateOomph();
    void checkLatency();
    void startSmoothTransitionOut();

    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int, bool) override {}
    void timerCallback (int timerID) override;

    //==============================================================================
    juce::AudioProcessorValueTreeState& getValueTreeState() noexcept { return apvts; }
    const juce::Array<juce::String>& getParameterIds() const noexcept { return parameterIds; }

    // Real value of a host parameter as the audio code sees it.
    float getCachedValue (Globals::Param p) const noexcept;
    float getModelParam (int index) const noexcept { return modelParams[(size_t) index].load (std::memory_order_relaxed); }

    // Meter read-out for the editor (message thread).
    float readRms (int meter);  // 0 in L, 1 in R, 2 out L, 3 out R
    float readPeak (int meter);
    void advancePeakMeters();   // one 50 ms tick of the peak release

    float getTransitionGain() const noexcept { return transitionGain.load (std::memory_order_relaxed); }
    float getDimmingSwitch() const noexcept { return dimFXSwitch.load (std::memory_order_relaxed); }
    double getLimiterGainReduction() const noexcept { return limiterGrDisplay.load (std::memory_order_relaxed); }
    int getTapeMode() const noexcept { return tapeMode.load (std::memory_order_relaxed); }
    int getFormulation() const noexcept { return formulation.load (std::memory_order_relaxed); }
    int getSpeed() const noexcept { return speed.load (std::memory_order_relaxed); }
    bool isPlaying() const noexcept { return playing.load (std::memory_order_relaxed); }

    // Red-dot watch (timer 1): armed by the preset browser.
    void startRedDotWatch();
    void stopRedDotWatch();
    bool isRedDotPending() const noexcept { return redDotPending.load(); }

    // EXTRA entries of the live state (message thread).
    void setEXTRAState (juce::var value, juce::String id, juce::String type);
    juce::var getEXTRAState (juce::String id, juce::String type) const;
    void setDefaultPresetParam (juce::var value, juce::String id, juce::String type);

    // Machine-wide options kept in the preset files.
    void setGlobalOption (juce::var value, juce::String id, juce::String type, juce::var defaultValue);
    juce::var getGlobalOption (juce::String id, juce::String type);

    PresetManager& getPresetManager() noexcept { return presetManager; }

    // A/B comparison slots, each a complete saved state.
    juce::MemoryBlock stateSlotA, stateSlotB;
    int abSlotBActive = 0;

    // Seeds every random source of the instance, so renders can be reproduced.
    void setRandomSeed (std::uint64_t seed);

    // Chain modules, exposed for tests and the benchmark.
    ChainModules& getModules() noexcept { return *modules; }

    juce::UndoManager undoManager;

private:
    struct MeterRecord
    {
        std::atomic<double> accumulated { meterFloor };
        std::atomic<double> lastRead { meterFloor };
        std::atomic<bool> fresh { false };
        std::array<float, rmsHistoryLength> history {};
    };

    struct PeakMeter
    {
        std::atomic<double> pending { -1000.0 }; // highest block level since the last tick (audio thread)
        juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear> smoother; // message thread only
        void absorbPending();
    };

    juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    static int findParamById (const juce::String& id);
    void applyTapeSwitchesOnAudioThread();
    void alignThruLatency (juce::AudioBuffer<double>& hostBuffer, bool tapeOn);
    void runBandsAndTapeModel (juce::AudioBuffer<double>& w);
    void processWetOnModelGrid (juce::AudioBuffer<double>& hostBuffer);
    void updateSideGain();
    void onRedDot();
    void publishLatency();
    void onHissDimChanged (float value);
    template <typename Fn> void forEachDoubleChunk (juce::AudioBuffer<float>& buffer, Fn&& fn);
    template <typename Fn> void forEachDoubleChunk (juce::AudioBuffer<double>& buffer, Fn&& fn);
    template <typename Sample> void processHostBlock (juce::AudioBuffer<Sample>& buffer);
    template <typename Sample> void bypassHostBlock (juce::AudioBuffer<Sample>& buffer);
    void processBlockInDouble (juce::AudioBuffer<double>& buffer);
    void processChunk (juce::AudioBuffer<double>& buffer);
    void processWet (juce::AudioBuffer<double>& hostBuffer);
    void applyAllSettings();
    void dispatch (int param, float value, bool fromPrepare);
    void setCached (Globals::Param p, float v) noexcept;
    bool enabled (Globals::Param p) const noexcept { return enableFlags[(size_t) p].load (std::memory_order_relaxed) != 0; }
    void updateTransportState();

    void io_calRMS (const juce::AudioBuffer<double>& buffer, int channel, MeterRecord& record);
    void io_calPeak (const juce::AudioBuffer<double>& buffer, int channel, PeakMeter& meter);
    void applyLatencyDelay (juce::AudioBuffer<double>& buffer, MDelayLine& line);
    void bypassBlockInDouble (juce::AudioBuffer<double>& buffer);

    void stereoWidthStage (juce::AudioBuffer<double>& w);
    void crosstalkStage (juce::AudioBuffer<double>& w);
    void midResidualStage (juce::AudioBuffer<double>& w);
    void limiterStage (juce::AudioBuffer<double>& w);
    void hissStage (juce::AudioBuffer<double>& w);
    void loFiStage (juce::AudioBuffer<double>& w);
    void oomphStage (juce::AudioBuffer<double>& w);

    //==============================================================================
    std::array<std::atomic<float>, Globals::NumParams> cachedValues;
    std::array<std::atomic<int>, Globals::NumParams> enableFlags;
    std::array<std::atomic<float>, numModelParams> modelParams;
    juce::Array<juce::String> parameterIds;
    juce::AudioProcessorValueTreeState apvts;

    PresetManager presetManager;
    GlobalOptionWriter optionWriter { presetManager };

    // Effective values after the enable flags.
    std::atomic<float> effWow { 10.0f }, effFlutter { 10.0f }, effHiss { 0.0f }, effLowBias { 0.0f }, effHighBias { 0.0f };

    std::atomic<int> tapeMode { 0 }, formulation { 0 }, speed { 0 };
    std::atomic<bool> tapeSwitchesChanged { false };

    std::atomic<bool> playing { false };
    std::atomic<float> transitionGain { 1.0f };
    float transitionDepth = -6.0f;
    std::atomic<float> dimFXSwitch { 1.0f };
    int dimFXDefault = 1;

    std::atomic<bool> transitionRequested { false };
    float lastTransitionGain = 1.0f;

    std::atomic<bool> redDotPending { false };
    std::atomic<bool> redDotWatchArmed { false };

    std::array<MeterRecord, 4> rmsMeters;
    std::array<PeakMeter, 4> peakMeters;

    std::atomic<int> latencySamples { 0 };
    std::atomic<bool> latencyToPublish { false };
    std::atomic<std::thread::id> audioThreadId {}; // the thread that last processed a block
    std::atomic<double> limiterGrDisplay { 0.0 };

    bool prepared = false;
    double currentSampleRate = 44100.0;
    int maxBlockSize = 512;
    int preparedChannels = 2;

    juce::AudioBuffer<double> doubleBuffer; // host float blocks converted to double
    juce::AudioBuffer<double> dryCopy;

    std::unique_ptr<ChainModules> modules;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginProcessor)
};
