/*
 * Runs the two compressor stages in series, in place. prepare stores the rate, prepares both
 * stages and then calls update. update copies the fixed stage-one constants, plus the owner's
 * threshold and release, into the stages. process hands the output block to processStagesInSeries.
 */
#include "dsp/BandwidthLimiter.h"

template <typename SampleType>
void BandwidthLimiter<SampleType>::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    stage1.prepare (spec);
    stage2.prepare (spec);
    update();
}

template <typename SampleType>
void BandwidthLimiter<SampleType>::update() noexcept
{
    stage1.threshold = stage1Threshold;
    stage1.ratio = stage1Ratio;
    // The factors are recomputed after threshold and ratio are both written, so they reflect the
    // pair of new values.
    stage1.updateFactors();
    stage1.setAttack (stage1Attack);
    stage1.setRelease (stage1Release);

    stage2.threshold = threshold;
    stage2.ratio = stage2Ratio;
    stage2.updateFactors();
    stage2.setAttack (stage2Attack);
    stage2.setRelease (release);
}

template <typename SampleType>
void BandwidthLimiter<SampleType>::reset() noexcept
{
    stage1.reset();
    stage2.reset();
}

template <typename SampleType>
void BandwidthLimiter<SampleType>::process (const juce::dsp::ProcessContextReplacing<SampleType>& context) noexcept
{
    if (context.isBypassed)
    {
        // With separate blocks, a bypass copies input to output. In place, the signal is simply
        // left as it is.
        if (context.usesSeparateInputAndOutputBlocks())
            context.getOutputBlock().copyFrom (context.getInputBlock());
        return;
    }

    auto block = context.getOutputBlock();
    CompressorStage::processStagesInSeries (stage1, stage2, block);
}

template class BandwidthLimiter<double>;
