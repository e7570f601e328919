#pragma once

#include "dsp/BandwidthLimiter.h"
#include "dsp/Decibels.h"
#include "dsp/LofiFilterUnit.h"
#include "dsp/RampedGain.h"
#include "dsp/StageSaturator.h"
#include "dsp/StereoBiquad.h"
#include "dsp/TptHighPass.h"
#include "dsp/tapefx/LowBandShaper.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

// The small single-purpose stages of the tape chain. Each owns its filters, saturators and
// scratch buffers, is prepared before use and never allocates while processing.

// Lo-fi band limiter: a low shelf and a high shelf at the "Lofi Range" corners and a fixed
// presence peak, then -3 dB so that switching it in does not jump in level.
class LofiStage
{
public:
    static constexpr double makeUpDb = -3.0;

    explicit LofiStage (k340::Random& random);

    void prepare (const juce::dsp::ProcessSpec& spec);
    // Corner frequencies of the two shelves, Hz.
    void setCorners (float highPassHz, float lowPassHz) noexcept;
    void process (juce::AudioBuffer<double>& buffer) noexcept;

    LofiFilterUnit<double> lowShelf, highShelf, peak;

private:
    DecibelGain makeUpGain;
};

// Crosstalk: each channel picks up a saturated, high-passed trace of the other, as between
// neighbouring tracks on the head. Stereo only.
class CrosstalkStage
{
public:
    static constexpr float baseVolume = 0.04f;

    explicit CrosstalkStage (stk::Stk& context);

    void prepare (const juce::dsp::ProcessSpec& spec);
    // The model's crosstalk mode: 3 and 4 set two strengths, 5 swaps in the alternative filter.
    void setMode (float mode) noexcept;
    // Runs for modes above 2 only.
    bool isActive() const noexcept { return mode > 2.0f; }
    void process (juce::AudioBuffer<double>& buffer) noexcept;

    StageSaturator saturator;
    StereoBiquad highPass { StereoBiquad::HighPass };
    TptHighPass alternativeHighPass;
    double levelDb = -89.9;
    float mode = 0.0f;

private:
    juce::AudioBuffer<double> trace;
    DecibelGain levelGain;
};

// Mid/side colour: the difference between the signal and a copy rebuilt from a high-passed side
// and an unfiltered mid (rounded to single precision, as the reference hardware's converter path
// did), lifted 6 dB, saturated twice and added back inverted. What is added is the low side
// content and the converter rounding, coloured by the saturators. Stereo only.
class MidSideColour
{
public:
    static constexpr double headroomDb = -24.0;      // level into the rebuild, undone after it
    static constexpr double residualLiftDb = 6.0;
    static constexpr double saturatorDriveDb = -19.0; // drive in is 10^(-19/20) + 2, out 10^(19/20) - 2

    explicit MidSideColour (stk::Stk& context);

    void prepare (const juce::dsp::ProcessSpec& spec);
    void process (juce::AudioBuffer<double>& buffer) noexcept;

    TptHighPass sideHighPass;
    StageSaturator saturator1, saturator2;

private:
    juce::AudioBuffer<double> mid, side, residual;
    DecibelGain blockGains[5]; // headroom down and up, drive in and out, residual lift
};

// Low-end enhancement ("oomph"): a peak at the model's frequency with two low-band shapers tuned
// to it by the golden ratio, then a high-pass a little over two octaves below it.
class LowEndEnhancer
{
public:
    static constexpr float goldenRatio = 1.618f;

    void prepare (const juce::dsp::ProcessSpec& spec);
    // frequency: the model's oomph frequency; depth: its second-shaper depth (per cent);
    // lowBiasRange: the "Low Bias" control when switched on, else 0.
    void setShape (bool on, float frequency, float depth, float lowBiasRange) noexcept;
    void process (juce::AudioBuffer<double>& buffer) noexcept;
    // The filters process() runs, in its order, for running them with neighbouring ones.
    void addFiltersTo (StereoBiquadSeries& series) noexcept;

    StereoBiquad peak { StereoBiquad::Peak };
    StereoBiquad highPass { StereoBiquad::HighPass };
    LowBandShaper shaperA, shaperB;
    bool shaperBActive = false;
};

// Stereo width: the side signal through a ramped gain, the mid kept (rounded to single
// precision). Stereo only.
class StereoWidthStage
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec);
    void setWidthDb (double db) noexcept { sideGainTarget = dbToGain (db); }
    // The side gain starts where it is set instead of gliding there after a prepare.
    void startAtTarget() noexcept { sideGain.setCurrentAndTargetValue (sideGainTarget); }
    void process (juce::AudioBuffer<double>& buffer) noexcept;

private:
    // The side gain glides per sample over a fixed time, not over the host's block.
    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear> sideGain;
    double sideGainTarget = 1.0;
};

// The bandwidth limiter with a measurement of its gain reduction: the drop of the channels' mean
// RMS level across the limiter, smoothed over 2 s. The width stage widens with it.
class MeasuredLimiter
{
public:
    // measurePeriod: samples per level measurement.
    void prepare (const juce::dsp::ProcessSpec& spec, int measurePeriod);
    void setThreshold (float db) noexcept;
    void setRelease (float ms) noexcept;
    void process (juce::AudioBuffer<double>& buffer) noexcept;
    double getGainReductionDb() const noexcept { return gainReduction.getCurrentValue(); }

    BandwidthLimiter<double> limiter;
    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear> gainReduction;

private:
    void measure (const juce::AudioBuffer<double>& before, const juce::AudioBuffer<double>& after) noexcept;

    // The levels are measured over fixed periods of samples (64 at 44.1 kHz), not over the
    // host's block, so the reduction does not depend on the block size.
    juce::AudioBuffer<double> before;
    double squares[2][2] {}; // [before, after][channel]
    int period = 64, position = 0;
};
