/*
 * Runs two `StageSaturator` stages in series on every channel. `prepare` sets both up alike with
 * volume 0. `update` splits one amount across them, and `process` renders each channel through A
 * and then B.
 */
#include "dsp/MainSaturator.h"

#include <algorithm>

MainSaturator::MainSaturator (stk::Stk& ctx) : context (ctx), stageA (ctx), stageB (ctx) {}

void MainSaturator::prepare (double sampleRate)
{
    stageA.prepare (sampleRate);
    stageB.prepare (sampleRate);
    stageA.setSatMode (0);
    stageB.setSatMode (0);
    stageA.setDCBlockerHpfFreq (dcBlockerFrequency);
    stageB.setDCBlockerHpfFreq (dcBlockerFrequency);
    stageA.setVolume (0.0f);
    stageB.setVolume (0.0f);
}

void MainSaturator::update (float amount) noexcept
{
    stageA.setVolume (std::min (1.0f, amount));
    // Example: amount 1.5 gives A 1.0 and B 0.5.
    stageB.setVolume (amount > 1.0f ? amount - 1.0f : 0.0f);
}

void MainSaturator::process (juce::AudioBuffer<double>& buffer) noexcept
{
    const int numSamples = buffer.getNumSamples();
    for (int k = 0; k < buffer.getNumChannels(); ++k)
    {
        // The stages keep separate state, so A over the block then B is A then B per sample.
        auto* data = buffer.getWritePointer (k);
        stageA.renderBlock (data, numSamples, k);
        stageB.renderBlock (data, numSamples, k);
    }
}
