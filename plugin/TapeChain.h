#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "dsp/ChainStages.h"
#include "dsp/DryWetBlend.h"
#include "dsp/DynamicEqBand.h"
#include "dsp/Hiss.h"
#include "dsp/MainSaturator.h"
#include "dsp/Oversampler.h"
#include "dsp/RampedGain.h"
#include "dsp/SaturationEngine.h"
#include "dsp/StartupFade.h"
#include "dsp/StereoBiquad.h"
#include "dsp/Decibels.h"
#include "dsp/TapeModel.h"
#include "dsp/TapeSnapshots.h"
#include "dsp/primitives/AlignmentDelay.h"
#include "dsp/primitives/Random.h"
#include "dsp/primitives/Stk.h"
#include "dsp/tapefx/TapeEcho.h"
#include "dsp/tapefx/WowFlutterUnit.h"
#include "plugin/Globals.h"

#include <array>
#include <memory>

// The wet signal path of the tape machine: every module, the fixed order of the stages and the
// translation of host parameters and tape-model settings into module settings.
//
// Single-threaded: everything here runs on the audio thread (or before it starts, in prepare).
// The processor hands parameter changes over at the start of a block; the chain needs no
// processor, parameter tree or preset file, so tests and the benchmark build it on its own.
class TapeChain
{
public:
    // Level taps the meters read in the middle of the chain.
    struct InputTaps
    {
        virtual ~InputTaps() = default;
        virtual void afterInputGain (const juce::AudioBuffer<double>& buffer) = 0;
        virtual void afterInputShelves (const juce::AudioBuffer<double>& buffer) = 0;
    };

    // What the chain needs to know about the host for one block.
    struct BlockContext
    {
        bool transportPlaying = false;
        bool hissDim = false;
        InputTaps* taps = nullptr;
    };

    // Decibel trims of the tape path. The 900 formulation runs 4.5 dB hotter into the tape at 15 ips
    // and 9 dB at 30 ips and is brought back by the same amount after it; the small per-tape
    // trims line up the four tapes' output levels.
    static constexpr double preTapeTrimDb15ips = -4.5, preTapeTrimDb30ips = -9.0;
    static constexpr double trim30ipsDb = -0.9;        // into the bands at 30 ips, and 456 at 30 ips
    static constexpr double trim456at15ipsDb = -0.3;   // into the bands, 456 at 15 ips
    static constexpr double outputTrim456Db = -0.3;
    static constexpr double outputTrim900at15ipsDb = -0.3;
    static constexpr double outputTrim900at30ipsDb = 0.45;
    static constexpr double midDipDb = -1.21;
    // How the tape saturates when driven: the engine's headroom, the drive into the main
    // saturation, and the trim at the end of the tape path that makes up for both.
    static constexpr double engineHeadroomDb = 22.0;
    static double saturationDriveDb (bool is456, bool is30ips) noexcept;
    static double finalTrimDb (bool is456, bool is30ips) noexcept;
    // The model's high shelf lifts 900 at 15 ips by this linear gain.
    static constexpr float modelShelf900at15ips = 1.01601f;
    // Fixed delay of the modulation units' centre: what the host is told as latency.
    static constexpr double modulationLatencySeconds = 0.0011;

    TapeChain();

    // Sizes every module and scratch buffer for spec (numChannels: the bus, 1 or 2).
    void prepare (const juce::dsp::ProcessSpec& spec);
    void setRandomSeed (std::uint64_t seed) { random.setSeed (seed); }

    // A host parameter's real value; enabled is false while the editor has switched the control
    // off, which applies the control's neutral value.
    void setParameter (Globals::Param p, float value, bool enabled);
    // Tape switches: mode 0 runs the tape stages, 1 is THRU; formulation 0 = 900, 1 = 456;
    // speed 0 = 15 ips, 1 = 30 ips. Resets the tape model's level history.
    void setTapeSelection (int tapeMode, int formulation, int speed);
    // One interpolated tape-model setting (index: Globals::ModelParam or a band setting below 65).
    void setModelParameter (int index, float value);
    float getModelParameter (int index) const noexcept;

    // After prepare and the first settings: the gain stages start where they are set instead of
    // ramping over the first host block, whose length is the host's choice.
    void startGainsAtTargets() noexcept;
    // After a whole new state (preset, A/B slot): the dynamic-EQ bands jump to their settings.
    void snapBandsToTargets() noexcept;

    // The echo's wet-proportion ramp advances by every host block, also while the echo is out.
    void advanceEchoMix (int numSamples) noexcept;

    // Runs the wet path over the buffer in place. The buffer must not exceed the prepared block.
    void process (juce::AudioBuffer<double>& buffer, const BlockContext& context);

    // Latency the path has for these switches: the modulation units' centre delay while they run
    // as a delay (not as a flanger), in whole samples, plus the oversampling filters' delay.
    static int latencyFor (bool modulationOn, bool flangeOn, double sampleRate, int oversamplingFactor = 1);
    int getLatencySamples() const noexcept
    {
        return modulationLatencyFor (value (Globals::ModulationSW) != 0.0f, value (Globals::FlangeSW) != 0.0f, sampleRate) + oversamplingLatency;
    }

    // The saturation engine and the main saturation run at 1, 2 or 4 times the rate. A new
    // factor takes effect at once, with the filters' history cleared: switch it while the
    // output is faded out. Real-time safe after prepare.
    void setOversamplingFactor (int factor) noexcept;
    int getOversamplingFactor() const noexcept { return oversamplingFactor; }
    // Filter delay of the two oversampled sections together, in host samples.
    static int oversamplingLatencyFor (int factor);

    double getLimiterGainReduction() const noexcept { return limiter.getGainReductionDb(); }
    bool isTapeOn() const noexcept { return tapeMode == 0; }
    int getFormulation() const noexcept { return formulation; }
    int getSpeed() const noexcept { return speed; }

    //==============================================================================
    k340::Random random;
    stk::Stk satContext, echoContext;

    RampedGain inputGain, outputGain, preTapeTrim, postTapeTrim;

    StereoBiquad userLowShelf { StereoBiquad::LowShelf }, userHighShelf { StereoBiquad::HighShelf }, modelHighShelf { StereoBiquad::HighShelf };
    StereoBiquad lowBiasShelf150 { StereoBiquad::LowShelf }, lowBiasShelf80 { StereoBiquad::LowShelf };
    StereoBiquad highBiasShelf8k { StereoBiquad::HighShelf }, highBiasShelf12k { StereoBiquad::HighShelf };
    StereoBiquad midDip { StereoBiquad::Peak };

    LofiStage lofi { random };
    std::array<DynamicEqBand, Globals::numModelBands> bands; // dynamic-EQ bands in chain order
    TapeModel tapeModel;
    std::unique_ptr<SaturationEngine> engine;
    WowFlutterUnit wowFlutterSlow, wowFlutterFast;
    std::unique_ptr<TapeEcho> echo;
    StartupFade startupFade;
    CrosstalkStage crosstalk { satContext };
    MidSideColour midSideColour { satContext };
    LowEndEnhancer lowEnd;
    MainSaturator mainSaturator { satContext };
    StereoWidthStage width;
    MeasuredLimiter limiter;
    std::unique_ptr<Hiss> hiss;
    DryWetBlend outputMixer;
    AlignmentDelay thruDelay; // keeps "Tape SW" THRU aligned with the reported latency

    // The saturating stages again for 2x ([0]) and 4x ([1]) the rate; the ones above run at 1x.
    struct OversampledStages
    {
        explicit OversampledStages (k340::Random& random);
        stk::Stk context;
        std::unique_ptr<SaturationEngine> engine;
        MainSaturator mainSaturator { context };
    };
    std::array<std::unique_ptr<OversampledStages>, 2> oversampled;
    Oversampler engineOversampler, saturationOversampler;

private:
    float value (Globals::Param p) const noexcept { return hostValues[(size_t) p]; }
    bool on (Globals::Param p) const noexcept { return value (p) != 0.0f; }
    float model (int index) const noexcept { return modelValues[(size_t) index]; }

    void applyTapeTrims();
    void updateLowEnd();
    void updateStereoWidth();
    void processPiece (juce::AudioBuffer<double>& buffer, const BlockContext& context);
    void runBandsAndTapeModel (juce::AudioBuffer<double>& buffer);
    // Bands over samples [start, start + length) of buffer, which lie within one band period.
    void runBandSegment (juce::AudioBuffer<double>& buffer, int start, int length);
    int samplesLeftInModelPeriod() const noexcept { return (bandPeriodsPerModelPeriod - bandPeriodsDone) * bandPeriod - bandPeriodPosition; }
    void addUserShelves (StereoBiquadSeries& series);
    // The bands' filters over a measured segment in one loop; false when they must run one by one.
    bool runBandFiltersTogether (juce::AudioBuffer<double>& segment);
    void runModulation (juce::AudioBuffer<double>& buffer);
    void runEcho (juce::AudioBuffer<double>& buffer);
    void runHiss (juce::AudioBuffer<double>& buffer, const BlockContext& context);
    void runEngine (juce::AudioBuffer<double>& buffer);
    void runTapeOutputTrims (juce::AudioBuffer<double>& buffer);
    void alignThruLatency (juce::AudioBuffer<double>& buffer);
    void runMainSaturation (juce::AudioBuffer<double>& buffer);
    static int modulationLatencyFor (bool modulationOn, bool flangeOn, double sampleRate) noexcept;
    SaturationEngine& engineAt (int factor) noexcept { return factor == 1 ? *engine : *oversampled[factor == 2 ? 0 : 1]->engine; }
    MainSaturator& mainSaturatorAt (int factor) noexcept { return factor == 1 ? mainSaturator : oversampled[factor == 2 ? 0 : 1]->mainSaturator; }
    template <typename Fn> void forEachEngine (Fn&& fn) { for (int f : { 1, 2, 4 }) fn (engineAt (f)); }
    template <typename Fn> void forEachMainSaturator (Fn&& fn) { for (int f : { 1, 2, 4 }) fn (mainSaturatorAt (f)); }

    std::array<float, Globals::NumParams> hostValues {};
    std::array<float, Globals::numModelParams> modelValues {};
    // Values after the enable flags.
    float wowAmount = 10.0f, flutterAmount = 10.0f, hissAmount = 0.0f, lowBiasRange = 0.0f, highBiasRange = 0.0f;
    int tapeMode = 0, formulation = 0, speed = 0;
    double saturationDrive = -3.0; // dB, for the formulation and speed in use
    double sampleRate = 44100.0;
    int channels = 2;
    int oversamplingFactor = 1, oversamplingLatency = 0;
    int thruBaseDelay = 0; // the THRU line's delay while the path has no latency
    bool tapeWasOn = true;

    juce::AudioBuffer<double> work, sideChain, thruScratch;
    DecibelGain blockGains[5]; // the tape trims, the engine headroom down and back up, the final trim
    std::array<juce::AudioBuffer<double>, Globals::numModelBands> detectors; // each band's band-limited side chain

    // Band gains and the tape model are retuned on fixed periods of samples, scaled with the
    // rate, so the sound does not depend on the host's block size.
    static constexpr int bandPeriodAt44k = 64;
    static constexpr int bandPeriodsPerModelPeriod = TapeModel::periodAt44k / bandPeriodAt44k;
    int bandPeriod = bandPeriodAt44k, bandPeriodPosition = 0, bandPeriodsDone = 0;
    bool modelUpdateDue = false; // a model period has closed; the update opens the next one
};
