#pragma once

#include "dsp/primitives/OnePole.h"
#include "dsp/primitives/Stk.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

// Per-sample stage saturator: crossfades from the dry sample to a waveshaped copy as the volume
// rises. Volume, mode and DC-blocker changes may come from any thread; the audio thread picks
// them up at its next render.
class StageSaturator
{
public:
    // -4 dB and +4 dB, formed in single precision.
    static const float kGainCompensate;
    static const float kAltGainCompensate;
    // DC-blocker frequency when none is set.
    static constexpr float defaultDCBlockerFrequency = 3.0f;

    explicit StageSaturator (stk::Stk& context);

    StageSaturator (const StageSaturator&) = delete;
    StageSaturator& operator= (const StageSaturator&) = delete;

    // Volume ramps get 50 ms; DC blockers are tuned to the last frequency set (3 Hz until one is)
    // at the context's base rate.
    void prepare (double newSampleRate);

    // Above 1 clamps to 1, at most 1e-4 is 0. The first call switches rendering on for good.
    void setVolume (float v) noexcept;
    // 0: cubic clip cascade, 1: sine stage cascade.
    void setSatMode (int mode) noexcept;
    void setDCBlockerHpfFreq (float f) noexcept;

    void render (double& sample, int channel) noexcept
    {
        if (saturating)
            satRender (sample, channel);
        else
            cleanRender (sample, channel);
    }

    void cleanRender (double&, int) noexcept {}
    void satRender (double& sample, int channel) noexcept;

    // Audio thread: renders a run of one channel's samples. Settings from other threads are
    // taken once, at the start of the run, so the loop itself touches no shared state.
    void renderBlock (double* samples, int numSamples, int channel) noexcept;

    // Audio thread, for an owner that drives the volume every sample: as if setVolume (volumes[i])
    // came before rendering sample i, except that the values are not handed to the other
    // channel, which keeps its own. On any channel, `volume` ends on the last value.
    void renderAtVolumes (double* samples, const float* volumes, int numSamples, int channel) noexcept;

    double satClipCascade (double t, int channel) noexcept;
    double satStageCascade (double t, int channel) noexcept;

    // The stage cascade's unblocked output for a silent input.
    static float stageCascadeRestValue() noexcept;

    bool isRendering() const noexcept { return saturating; }
    int getSatMode() const noexcept { return stageMode; }
    double getDCBlockerCoefficient() const noexcept { return dcCoefficient; }

    // Last volume accepted by setVolume, after its clamp.
    float volume { 0.5f };
    int sampleRate = 44100;
    // Audio-thread state: the smoothed volume per channel, and the DC blockers of the stage cascade.
    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear> volumeRamps[2];
    OnePoleLP dcBlockers[2];

private:
    void applyPendingVolume (int channel) noexcept;
    static float clampVolume (float v) noexcept;

    // Channel 0 or 1 with the current shaper; nextVolume (i) gives sample i's ramp value.
    template <typename NextVolume>
    void renderRun (double* samples, int numSamples, int channel, NextVolume&& nextVolume) noexcept;

    stk::Stk& context;
    float dcBlockerFrequency = defaultDCBlockerFrequency;
    bool saturating { false };
    int stageMode { 0 };
    bool useStageCascade { false };
    double dcCoefficient { 1.0 };

    // setVolume publishes a target and bumps the version; each channel's ramp takes the target
    // when it sees a version it has not applied yet.
    float pendingTarget { 0.0f };
    std::uint32_t volumeVersion { 0 };
    std::uint32_t appliedVersion[2] { 0, 0 };
};
