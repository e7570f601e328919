#pragma once

#include "dsp/StageSaturator.h"

#include <juce_audio_basics/juce_audio_basics.h>

// Main saturation of the tape path: two stages in series; an amount of 0..1 brings in stage A,
// 1..2 adds stage B on top.
class MainSaturator
{
public:
    explicit MainSaturator (stk::Stk& context);

    // Both stages: 50 ms volume ramps, clip cascade, 15 Hz DC blockers, volume 0.
    void prepare (double sampleRate);
    void update (float amount) noexcept;
    // Every channel through A, then B.
    void process (juce::AudioBuffer<double>& buffer) noexcept;

    stk::Stk& context;
    float dcBlockerFrequency = 15.0f;
    StageSaturator stageA;
    StageSaturator stageB;
};
