#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "dsp/StereoBiquad.h"
#include "dsp/RampedGain.h"
#include "dsp/MainSaturator.h"
#include "dsp/DryWetBlend.h"
#include "dsp/StageSaturator.h"
#include "dsp/LofiFilterUnit.h"
#include "dsp/Hiss.h"
#include "dsp/SaturationEngine.h"
#include "dsp/BandwidthLimiter.h"
#include "dsp/DynamicEqBand.h"
#include "dsp/TapeModel.h"
#include "dsp/tapefx/LowBandShaper.h"
#include "dsp/tapefx/TapeEcho.h"
#include "dsp/tapefx/WowFlutterUnit.h"
#include "dsp/primitives/AlignmentDelay.h"
#include "dsp/primitives/Random.h"
#include "dsp/primitives/Stk.h"

#include <array>
#include <memory>

// Every module and scratch buffer of the wet chain, owned by the processor. Scratch buffers are
// sized in prepare() so that the audio thread never allocates.
class PluginProcessor;

struct TapeChain
{
    TapeChain();

    void prepare (const juce::dsp::ProcessSpec& spec, int bufferChannels);
    void advanceEchoMix (int numSamples) noexcept;

    // Stage entry points used by the processor's wet chain.
    void processBands (juce::AudioBuffer<double>& w, const juce::AudioBuffer<double>& sideChainCopy);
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

    RampedGain inputGain, outputGain, sideGain, preTapeTrim, postTapeTrim;

    StereoBiquad userLowShelf { StereoBiquad::LowShelf }, userHighShelf { StereoBiquad::HighShelf }, modelHighShelf { StereoBiquad::HighShelf };
    StereoBiquad lowBiasShelf150 { StereoBiquad::LowShelf }, lowBiasShelf80 { StereoBiquad::LowShelf };
    StereoBiquad highBiasShelf8k { StereoBiquad::HighShelf }, highBiasShelf12k { StereoBiquad::HighShelf };
    StereoBiquad midDip { StereoBiquad::Peak };
    StereoBiquad crosstalkHighPass { StereoBiquad::HighPass };
    StereoBiquad oomphPeak { StereoBiquad::Peak }, oomphHighPass { StereoBiquad::HighPass };

    juce::dsp::StateVariableTPTFilter<double> crosstalkAltFilter, midResidualSideFilter;
    std::unique_ptr<StageSaturator> crosstalkSat, midResidualSat1, midResidualSat2;
    std::unique_ptr<MainSaturator> mainSat;
    std::atomic<double> crosstalkLevel { -89.9 };
    static constexpr float crosstalkBaseVolume = 0.04f;

    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear> limiterGainReduction;

    std::array<DynamicEqBand, 5> bands; // dynamic-EQ bands in chain order
    TapeModel tapeModel;

    WowFlutterUnit wowFlutterA, wowFlutterB; // "Slow" and "Fast" transports
    LofiFilterUnit<double> lofiLowShelf { "lowShelf", random }, lofiHighShelf { "highShelf", random }, lofiPeak { "peak", random };
    LowBandShaper lowBandA, lowBandB;

    std::unique_ptr<SaturationEngine> engine;   // saturation engine
    BandwidthLimiter<double> limiter;          // bandwidth limiter
    std::unique_ptr<Hiss> hiss;

    std::unique_ptr<TapeEcho> echoA; // the "DLY" echo
    std::unique_ptr<TapeEcho> echoB; // silent companion: fades to dry after each prepare
    int silentEchoSettledSamples = 0, silentEchoSettleLength = 0;
    static void prepareSilentEcho (TapeEcho& echo, const juce::dsp::ProcessSpec& spec);

    DryWetBlend outputMixer;
    AlignmentDelay latencyDelay; // dry path under Bypass and the host's bypass
    AlignmentDelay thruDelay;    // keeps "Tape SW" THRU aligned with the reported latency

    // Scratch: work buffer, side-chain copy, detector copy and stage temporaries.
    juce::AudioBuffer<double> work, sideChain, detector, tempA, tempB, tempC, tempD;
};
