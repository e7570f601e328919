#pragma once

#include "dsp/EnvelopeFollower.h"
#include "dsp/primitives/Random.h"

#include <juce_dsp/juce_dsp.h>

// Feed-forward compressor gain computer with its own envelope follower. The limiter uses the
// plain hard-knee law (`processStage`); the saturation engine uses the knee, gain-reduction
// range, random attack variation and crest-factor release (`processEngineSample`).
class CompressorStage
{
public:
    CompressorStage() = default;

    // Rate and channel count from the spec; envelopes zeroed; factors and coefficients recomputed.
    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;

    void setAttack (double ms) noexcept;
    void setRelease (double ms) noexcept;
    void setOpMode (int mode) noexcept { opMode = mode; }
    void setTauFactor (float factor) noexcept { ballistics.setTauFactor (factor); }

    // Threshold and ratio are plain fields; call this after writing them.
    void updateFactors() noexcept;
    void setThreshold (double db) noexcept { threshold = db; updateFactors(); }
    void setRatio (double r) noexcept { ratio = r; updateFactors(); }

    // Hard-knee law: 1 below T, else (e / T)^(1/ratio - 1).
    double staticGain (double envelopeValue) const noexcept;

    // One limiter stage over every channel of the block, in place.
    void processStage (juce::dsp::AudioBlock<double>& block) noexcept;
    // first.processStage (block) then second.processStage (block), in one loop over the samples:
    // the same steps on the same values, while the four envelope recurrences (two stages, two
    // channels) overlap instead of waiting on one another.
    static void processStagesInSeries (CompressorStage& first, CompressorStage& second, juce::dsp::AudioBlock<double>& block) noexcept;

    //==============================================================================
    // Saturation-engine law: the knee below the threshold, then the gain-reduction range.
    // `levelDb` is the envelope in dB; the gain in dB goes to `gainDbOut` when given.
    double engineGain (double envelopeValue, double levelDb, double* gainDbOut = nullptr) const noexcept;

    // Detector step on `side` for channel `channel`; returns the linear gain for that sample
    // and leaves it in dB in `lastGain`.
    double processEngineSample (int channel, double side) noexcept;

    // Once per block: sets the release time from the crest factor of the mean of the
    // side-chain channels. Samples whose crest factor is undefined (silence) are skipped; a
    // block with none left keeps the previous release time.
    void analyseCrestFactor (const juce::AudioBuffer<double>& sideChain, int numChannels, int numSamples) noexcept;

    // The same measurement split in two, so the times can change on a fixed grid of samples
    // whatever the host's block size: accumulate any stretch, then apply at the grid point.
    void accumulateCrestFactor (const juce::AudioBuffer<double>& sideChain, int numChannels, int numSamples) noexcept;
    void applyCrestFactorTimes() noexcept;
    double crestSumAttack = 0.0, crestSumRelease = 0.0;
    int crestCounted = 0;

    //==============================================================================
    double threshold = 0.0;
    double thresholdFactor = 1.0;
    double inverseThresholdFactor = 1.0;
    double ratio = 1.0;
    double inverseRatio = 1.0;
    double attack = 1.0;
    double release = 100.0;
    double sampleRate = 44100.0;
    int opMode = 0;
    EnvelopeFollower ballistics;

    // Engine extras.
    double maxGainReduction = 0.0; // dB; 0 leaves the gain unlimited
    double kneeWidth = 0.0;        // dB
    bool autoAttack = false;
    bool autoRelease = false;
    float attackScale = 1.0f;
    float releaseScale = 1.0f;
    double peakPower = 0.0;
    double meanPower = 0.0;
    double crestWindow = 0.0;         // exp(-1 / (0.2 * rate))
    double crestWindowComplement = 1.0;
    double attackMax = 0.001;         // s
    double releaseMax = 1.0;          // s
    bool randomAttack = false;
    bool randomRelease = false;
    int riseFall = 0;
    double previousRoundedLevel = -999.0;
    float lastGain = 0.0f; // dB
    k340::Random* random = nullptr;

private:
    // What the engine step needs to know of the envelope's level in dB: whether it lies inside
    // the knee, above -60 dB, and its value rounded. Kept per channel with the envelope range
    // in which all three certainly stay the same, so the logarithm is only taken when the
    // envelope leaves that range (or the threshold or knee change).
    struct LevelClass
    {
        bool inKnee = false, above60 = false;
        double rounded = 0.0;
        double envelopeAbove = 1.0, envelopeBelow = 0.0; // empty: always measure
        double threshold = 0.0, kneeWidth = 0.0;
    };
    LevelClass levelClasses[2];
    const LevelClass& classifyLevel (int channel, double envelopeValue) noexcept;
    double engineGainFor (double envelopeValue, bool inKnee, double* gainDbOut) const noexcept;
};
