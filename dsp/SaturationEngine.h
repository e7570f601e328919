#pragma once

#include "dsp/CompressorStage.h"
#include "dsp/Decibels.h"
#include "dsp/BandwidthLimiter.h"
#include "dsp/StereoBiquad.h"
#include "dsp/StageSaturator.h"
#include "dsp/primitives/Random.h"
#include "dsp/primitives/Stk.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdint>

// The tape path's saturation engine: a limiter, four EQ bands (two on the signal, two on the
// side chain), a compressor whose gain reduction drives two saturators, a soul saturator, an
// O2 stage that adds only the harmonics of extra drive, and a slow random drift of settings.
//
// Configured by 65 engine parameters, all sent from `paramValueArray` at preparation. Only the
// path those values select is built; the parameters of the other features are stored.
class SaturationEngine
{
public:
    static constexpr int numParams = 65;

    // What the engine's parameters do, by index; the others are stored only.
    enum Parameter : int
    {
        sideChainHighPassHz = 0,
        postSaturationGainDb = 1,
        inputGainDb = 2,
        dryMixAmount = 3,
        inputTrimOff = 4,
        compressorThresholdDb = 7,
        compressorRatio = 8,
        compressorAttackSeconds = 9,
        compressorReleaseSeconds = 10,
        compressorMaxGainReductionDb = 11,
        compressorKneeDb = 12,
        gainReductionSaturationOn = 14,
        bandAGain = 15,
        bandAFrequency = 16,
        bandBGain = 17,
        bandBFrequency = 18,
        compressorAutoRelease = 19,
        compressorAutoAttack = 20,
        outputGainDb = 21,
        bandCGain = 25,
        bandCFrequency = 26,
        bandDGain = 27,
        bandDFrequency = 28,
        bandAMode = 30,
        bandBMode = 31,
        bandCMode = 32,
        bandDMode = 33,
        limiterThresholdDb = 34,
        o2Amount = 35,
        compressorTauAmount = 36,
        limiterPlacement = 37,
        compressorMode = 38,
        oversamplingA = 39,
        oversamplingB = 40,
        bandAOn = 43,
        bandBOn = 44,
        bandCOn = 45,
        bandDOn = 46,
        outputTrimOff = 48,
        soulAmount = 51,
        autoAttackScale = 52,
        autoReleaseScale = 53,
        inputTrimDb = 54,
        outputTrimDb = 55,
        o2AfterDryMix = 59,
        dcBlockerSelection = 60,
        compressorRandomAttack = 62,
        compressorRandomRelease = 63
    };


    // The fixed engine configuration, by index.
    static const std::array<float, numParams> paramValueArray;

    explicit SaturationEngine (k340::Random& random);

    SaturationEngine (const SaturationEngine&) = delete;
    SaturationEngine& operator= (const SaturationEngine&) = delete;

    // Rate, buffers, filters, compressor and limiter; saturator shapes; then every parameter of
    // the table is applied, so the engine returns to its fixed configuration.
    void prepare (const juce::dsp::ProcessSpec& spec);

    // Any thread: the value is stored now and applied on the audio thread at the next block.
    void parameterChanged (int index, float value) noexcept;
    double getParameter (int index) const noexcept;

    // The whole engine stage: input trim, side-chain copy, then `processWet`. Channels beyond
    // the prepared count are left alone; blocks longer than prepared run in pieces.
    void process (juce::AudioBuffer<double>& buffer) noexcept;

    // The engine proper, without the input trim; its side chain is the block as it arrives.
    void processWet (juce::AudioBuffer<double>& buffer) noexcept;

    void updateSoul (double x) noexcept;
    void updateO2Saturation (float x) noexcept;
    void updateOS() noexcept { latency = 0; }
    int getLatency() const noexcept { return latency; }

    // Gain applied to what the O2 stage adds: 10^(-2.5 * amount / 20).
    static double o2GainFor (double amount) noexcept;
    // ((10 + v) * 1.95 / 20 + 0.05) * 0.9
    static float autoTimeScaleFor (double v) noexcept;
    // DC-blocker frequency selected by dcBlockerSelection.
    static float dcBlockerFrequencyFor (int selection) noexcept;

    //==============================================================================
    stk::Stk context;
    k340::Random& random;

    juce::AudioBuffer<double> sideChain, dryCopy;
    std::array<juce::AudioBuffer<double>, 4> bandCopies;
    juce::AudioBuffer<double> o2Scratch; // the driven and the base copy of one channel
    juce::AudioBuffer<float> grDrive;    // per channel, the two gain-reduction saturators' volumes

    BandwidthLimiter<double> limiter;
    CompressorStage compressor;

    StereoBiquad sideChainHighPass { StereoBiquad::HighPass };
    // Bands A-D: A and B act on the signal, C and D on the side chain.
    StereoBiquad shelves[4] { StereoBiquad (StereoBiquad::LowShelf), StereoBiquad (StereoBiquad::HighShelf), StereoBiquad (StereoBiquad::LowShelf), StereoBiquad (StereoBiquad::HighShelf) };
    StereoBiquad bandPasses[4] { StereoBiquad (StereoBiquad::BandPass), StereoBiquad (StereoBiquad::BandPass), StereoBiquad (StereoBiquad::BandPass), StereoBiquad (StereoBiquad::BandPass) };
    StereoBiquad peaks[8] { StereoBiquad (StereoBiquad::Peak), StereoBiquad (StereoBiquad::Peak), StereoBiquad (StereoBiquad::Peak), StereoBiquad (StereoBiquad::Peak),
                     StereoBiquad (StereoBiquad::Peak), StereoBiquad (StereoBiquad::Peak), StereoBiquad (StereoBiquad::Peak), StereoBiquad (StereoBiquad::Peak) };

    StageSaturator grSaturator1 { context }, grSaturator2 { context };
    StageSaturator soulSaturator1 { context }, soulSaturator2 { context };
    StageSaturator o2BaseClip { context }, o2DrivenClip { context }, o2BaseStage { context }, o2DrivenStage { context };

    float o2Gain = 1.0f;

    // Drift: last drawn values and the time since each step last acted, counted in samples.
    float lastDrift1 = 0.0f, lastDrift2 = 0.0f;
    std::int64_t samplesSinceDrift1 = 0, samplesSinceDrift2 = 0;
    // The drift is drawn on a fixed grid of samples, not once per host block, so the random
    // sequence and the moments of change do not depend on the block size.
    int driftPeriod = 256, driftPosition = 0;

    double sampleRate = 44100.0;
    int preparedChannels = 0;
    int maxBlockSize = 0;
    int latency = 0;

private:
    static constexpr int bandGain[4] = { bandAGain, bandBGain, bandCGain, bandDGain };
    static constexpr int bandFrequency[4] = { bandAFrequency, bandBFrequency, bandCFrequency, bandDFrequency };
    static constexpr int bandMode[4] = { bandAMode, bandBMode, bandCMode, bandDMode };
    static constexpr int bandOn[4] = { bandAOn, bandBOn, bandCOn, bandDOn };

    double p (int index) const noexcept { return params[(size_t) index]; }
    void applyParameter (int index) noexcept;
    void applyPendingParameters() noexcept;
    void updateBand (int band) noexcept;
    void setFilter (StereoBiquad& filter, double frequency, double q, double gain, double extra) noexcept;
    StageSaturator* allSaturators[8] {};

    void processChunk (juce::AudioBuffer<double>& o, int numChannels, int numSamples) noexcept;
    void runLimiter (juce::AudioBuffer<double>& b) noexcept;
    void runBands (juce::AudioBuffer<double>& x, juce::AudioBuffer<double>& s) noexcept;
    void runCompressor (juce::AudioBuffer<double>& x, const juce::AudioBuffer<double>& s) noexcept;
    void runDrift (int numSamples) noexcept;
    void processO2Saturations (juce::AudioBuffer<double>& o) noexcept;

    DecibelGain blockGains[6]; // the gains applied every block, by use
    std::array<double, numParams> params {};
    std::array<bool, numParams> pending {};
    bool anyPending { false };
};
