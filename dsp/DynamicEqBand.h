#pragma once

#include "dsp/StereoBiquad.h"
#include "dsp/DynamicEqDetector.h"
#include "dsp/primitives/PeakHolder.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>


// One dynamic-EQ band: a peaking filter whose gain follows the average gain reduction of a
// compressor gain computer listening to a band-limited copy of the pre-tape signal. The gain is
// retuned once per block; the filter's coefficient glide smooths the steps.
class DynamicEqBand
{
public:
    // Band operations, in the order of the cached settings.
    enum Operation : int
    {
        opActive = 0, opFrequency, opQ, opGain, opDynamicMode, opThreshold, opAttack, opRelease,
        opRatio, opKnee, opSideChainLowPass, opSideChainHighPass, opSolo,
        numOperations
    };

    // The model sends each band's settings in a different order: release before attack and knee
    // before ratio. Maps a position within the band's 13 model values to the operation.
    static constexpr int operationForModelPosition (int position) noexcept
    {
        switch (position)
        {
            case 6: return opRelease;
            case 7: return opAttack;
            case 8: return opKnee;
            case 9: return opRatio;
            default: return position;
        }
    }

    DynamicEqBand();

    void prepare (const juce::dsp::ProcessSpec& newSpec);

    // Applies one band operation (0..12); any other number is ignored. Audio thread.
    void parameterChanged (int operation, float value) noexcept;

    // Filters the buffer in place. detectorInput is this band's private copy of the side-chain
    // signal and is band-limited in place.
    void process (juce::AudioBuffer<double>& buffer, juce::AudioBuffer<double>& detectorInput) noexcept;

    // The same work on a fixed period, so the band does not depend on how the host splits its
    // blocks: processSegment measures and filters any stretch of samples with the gain in force;
    // updateGainFromPeriod retunes from everything measured since the last update.
    void processSegment (juce::AudioBuffer<double>& buffer, juce::AudioBuffer<double>& detectorInput) noexcept;
    void updateGainFromPeriod() noexcept;
    // processSegment split for an owner that runs several bands' detectors together: with each
    // band's detector input already through its sideChainLowPass and sideChainHighPass, first
    // measureBandsTogether on all of them, then processMeasuredSegment band by band in chain order.
    static void measureBandsTogether (DynamicEqBand* const* bands, const juce::AudioBuffer<double>* const* bandLimited,
                                      int numBands, int numSamples) noexcept;
    void processMeasuredSegment (juce::AudioBuffer<double>& buffer, const juce::AudioBuffer<double>& bandLimited) noexcept;
    // What processMeasuredSegment notes besides filtering, for an owner that runs the bands'
    // filters together: the stretch's length, the detector's channels, and whether the band's
    // right input held a sample that was not zero.
    void noteSegment (int numSamples, int detectorChannels, bool rightHeard) noexcept;
    // Writes static gain plus the current average into the filter again, for after a new static
    // gain (operation 3 sets the static gain alone) between two updates.
    void applyGainFromAverages() noexcept;
    // The gain in force and its display jump to where they are heading instead of gliding
    // there, as after prepare; what the detectors measured is kept.
    void snapToTargets() noexcept;

    // True when no block has been processed for 100 ms. Safe from any thread.
    bool isIdle() const noexcept { return isIdleAt (nowMs()); }
    bool isIdleAt (double timeMs) const noexcept { return timeMs - lastProcessMs > idleAfterMs; }
    double getLastProcessTimeMs() const noexcept { return lastProcessMs; }

    double getAverageGainReduction (int channel) const noexcept { return averageGainReduction[channel == 0 ? 0 : 1]; }
    float getSetting (int operation) const noexcept { return settings[juce::jlimit (0, numOperations - 1, operation)]; }

    static double nowMs() noexcept { return juce::Time::getMillisecondCounterHiRes(); }
    static constexpr double idleAfterMs = 100.0;

    juce::dsp::ProcessSpec spec { 44100.0, 512, 2 };
    StereoBiquad filter { StereoBiquad::Peak };
    StereoBiquad sideChainLowPass { StereoBiquad::LowPass };
    StereoBiquad sideChainHighPass { StereoBiquad::HighPass };
    PeakHolder dynamicPeakHolder; // dynamic part of the gain, dB
    PeakHolder gainPeakHolder;    // total gain, dB
    DynamicEqDetector<double> leftDetector, rightDetector;

private:
    void setDetectors (int operation, double value) noexcept;
    void measureDetectors (const juce::AudioBuffer<double>& buffer, juce::AudioBuffer<double>& detectorInput) noexcept;
    void measureBandLimited (const juce::AudioBuffer<double>& buffer, const juce::AudioBuffer<double>& detectorInput) noexcept;
    // The period's sample count and whether the right channel was heard.
    void noteSegment (const juce::AudioBuffer<double>& buffer, const juce::AudioBuffer<double>& detectorInput) noexcept;
    void filterAndSolo (juce::AudioBuffer<double>& buffer, const juce::AudioBuffer<double>& detectorInput) noexcept;

    float settings[numOperations] {};
    double averageGainReduction[2] { 0.0, 0.0 };
    double periodSum[2] { 0.0, 0.0 }; // detector gain in dB, summed since the last update
    int periodSamples = 0;
    bool periodStereo = false, periodRightHeard = false;
    double lastProcessMs { 0.0 };
};
