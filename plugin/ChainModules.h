#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "dsp/MSIIR.h"
#include "dsp/MasterGain.h"
#include "dsp/MerlinMainSat.h"
#include "dsp/MixUtil.h"
#include "dsp/Osprey.h"
#include "dsp/API5500.h"
#include "dsp/Hiss.h"
#include "dsp/Kestrel.h"
#include "dsp/MLimiter.h"
#include "dsp/SubProcessor.h"
#include "dsp/TapeModel.h"
#include "dsp/tapefx/AvocetBF.h"
#include "dsp/tapefx/Heron.h"
#include "dsp/tapefx/PloverFX.h"
#include "dsp/primitives/MDelayLine.h"
#include "dsp/primitives/Random.h"
#include "dsp/primitives/Stk.h"

#include <array>
#include <memory>

// Every module and scratch buffer of the wet chain, owned by the processor. Scratch buffers are
// sized in prepare() so that the audio thread never allocates.
class PluginProcessor;

struct ChainModules
{
    ChainModules();

    void prepare (const juce::dsp::ProcessSpec& spec, int bufferChannels);
    void advanceEchoMix (int numSamples) noexcept;
    // After prepare and the first settings: the gain stages start where they are set instead of
    // ramping over the first host block, whose length is the host's choice.
    void startGainsAtTargets() noexcept;

    // Stage entry points used by the processor's wet chain.
    // Bands over samples [start, start + length) of w, which must lie within one band period.
    // Returns true when that closes a model period (modelUpdateDue is then set too).
    bool processBandSegment (juce::AudioBuffer<double>& w, const juce::AudioBuffer<double>& sideChainCopy, int start, int length);
    int samplesLeftInBandPeriod() const noexcept { return bandPeriod - bandPeriodPosition; }
    int samplesLeftInModelPeriod() const noexcept { return (bandPeriodsPerModelPeriod - bandPeriodsDone) * bandPeriod - bandPeriodPosition; }
    void processEngine (juce::AudioBuffer<double>& w);
    void processWowFlutterA (juce::AudioBuffer<double>& w);
    void processWowFlutterB (juce::AudioBuffer<double>& w);
    void processEcho (juce::AudioBuffer<double>& w, bool echoOn);
    void processLofi (juce::AudioBuffer<double>& w);
    void processLowBandA (juce::AudioBuffer<double>& w);
    void processLowBandB (juce::AudioBuffer<double>& w);
    void processLimiter (juce::AudioBuffer<double>& w);
    void processHiss (juce::AudioBuffer<double>& w, double toneFactor, bool is456, double level);

    // Settings written by the parameter dispatch.
    void setBandParameter (int band, int position, float value);
    void setModulationBypassed (bool bypassed);
    void setFlange (bool on);
    void setUnitADepth (float percent);
    void setUnitARate (float percent);
    void setUnitBDepth (float percent);
    void setUnitBRate (float percent);
    void setEchoDelayTime (double seconds);
    void setEchoFeedback (double feedback);
    void setEchoOffset (double offset);
    void setEchoMix (double mix);
    void setEchoLowPass (float hz);
    void setEchoHighPass (float hz);
    void setLofiFrequencies (float highPassHz, float lowPassHz);
    void setEngineO2 (float amount);
    void setLimiterThreshold (float db);
    void setLimiterRelease (float value);
    void setLowBandA (float baseFrequency);
    void setLowBandB (float baseFrequency, float gainOffsetDb);

    k340::Random random;
    stk::Stk satContext, echoContext;

    MasterGain inputGain, outputGain, sideGain, preTapeTrim, postTapeTrim;

    MSIIR userLowShelf { MSIIR::LowShelf }, userHighShelf { MSIIR::HighShelf }, modelHighShelf { MSIIR::HighShelf };
    MSIIR lowBiasShelf150 { MSIIR::LowShelf }, lowBiasShelf80 { MSIIR::LowShelf };
    MSIIR highBiasShelf8k { MSIIR::HighShelf }, highBiasShelf12k { MSIIR::HighShelf };
    MSIIR midDip { MSIIR::Peak };
    MSIIR crosstalkHighPass { MSIIR::HighPass };
    MSIIR oomphPeak { MSIIR::Peak }, oomphHighPass { MSIIR::HighPass };

    juce::dsp::StateVariableTPTFilter<double> crosstalkAltFilter, midResidualSideFilter;
    std::unique_ptr<Osprey> crosstalkSat, midResidualSat1, midResidualSat2;
    std::unique_ptr<MerlinMainSat> mainSat;
    std::atomic<double> crosstalkLevel { -89.9 };
    static constexpr float crosstalkBaseVolume = 0.04f;

    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear> limiterGainReduction;

    // The side gain glides per sample over a fixed time, and the limiter's gain reduction is
    // measured over fixed periods, so neither depends on the host's block size.
    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear> sideGainRamp;
    void applySideGain (juce::AudioBuffer<double>& y) noexcept;
    void measureLimiterGainReduction (const juce::AudioBuffer<double>& before, const juce::AudioBuffer<double>& after) noexcept;
    double gainReductionSquares[2][2] {}; // [before, after][channel]
    int gainReductionPosition = 0, gainReductionChannels = 0;

    std::array<SubProcessor, 5> bands; // dynamic-EQ bands in chain order
    TapeModel tapeModel;

    // Band gains and the tape model are retuned on fixed periods of samples, scaled with the
    // rate, so the sound does not depend on the host's block size.
    static constexpr int bandPeriodAt44k = 64;
    static constexpr int bandPeriodsPerModelPeriod = TapeModel::periodAt44k / bandPeriodAt44k;
    int bandPeriod = bandPeriodAt44k, bandPeriodPosition = 0, bandPeriodsDone = 0;
    bool modelUpdateDue = false; // a model period has closed; the update opens the next one

    PloverFX wowFlutterA, wowFlutterB; // "Slow" and "Fast" transports
    API5500<double> lofiLowShelf { "lowShelf", random }, lofiHighShelf { "highShelf", random }, lofiPeak { "peak", random };
    AvocetBF lowBandA, lowBandB;

    std::unique_ptr<Kestrel> engine;   // saturation engine
    MLimiter<double> limiter;          // bandwidth limiter
    std::unique_ptr<Hiss> hiss;

    std::unique_ptr<Heron> echoA; // the "DLY" echo
    std::unique_ptr<Heron> echoB; // silent companion: fades to dry after each prepare
    int silentEchoSettledSamples = 0, silentEchoSettleLength = 0;
    int silentEchoPiece = 16, silentEchoPiecePosition = 0;
    static void prepareSilentEcho (Heron& echo, const juce::dsp::ProcessSpec& spec);

    DSPMixer outputMixer;
    MDelayLine latencyDelay; // dry path under Bypass and the host's bypass
    MDelayLine thruDelay;    // keeps "Tape SW" THRU aligned with the reported latency

    // Scratch: work buffer, side-chain copy, detector copy and stage temporaries.
    juce::AudioBuffer<double> work, sideChain, detector, tempA, tempB, tempC, tempD;
};
