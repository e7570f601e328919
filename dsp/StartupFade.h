#pragma once

#include "dsp/DryWetBlend.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

// The short fade-in of the tape path after each prepare: an equal-power blend against silence
// that starts fully "wet" (the dry signal at 0) and moves to fully dry over 10 ms, through the
// blend's own 50 ms gain smoothing. Once it has sat at fully dry for 0.1 s it is a bit-exact
// pass-through and stops running. The ramp moves on a fixed grid of short pieces (16 samples
// at 44.1 kHz), so the start of every render sounds the same whatever the host's block size.
class StartupFade
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec);
    void process (juce::AudioBuffer<double>& buffer) noexcept;
    bool isFinished() const noexcept { return settledSamples >= settleLength; }
    // Length of one step of the ramp, in samples.
    int getPieceLength() const noexcept { return pieceLength; }

private:
    void processPiece (juce::AudioBuffer<double>& buffer, int start, int length) noexcept;

    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear> mixRamp;
    DryWetBlend blend;
    bool targetPending = false;
    int settledSamples = 0, settleLength = 0;
    int pieceLength = 16, piecePosition = 0;
};
