/*
 * Modulated delay built from a sine LFO, two ModulationDelayLines and a dry/wet mixer. Settings
 * travel from the public fields through update into pending targets. applyPendingTargets then
 * hands those targets to the oscillator, the ramps and the mixer, at each process call or reset.
 * Each chunk pushes the dry signal to the mixer and builds the LFO scaled by the depth ramp. It
 * turns that into a per-sample delay in milliseconds around baseDelay, runs the first two channels
 * through the lines, applies the gain ramp and mixes the wet result back in. prepare must come
 * before process.
 */
#include "dsp/tapefx/ModulatedDelay.h"

#include <cmath>

namespace
{
template <typename T>
T sineWave (T x)
{
    return std::sin (x);
}
} // namespace

//==============================================================================
template <typename SampleType>
void Oscillator<SampleType>::setWaveType (WaveTypes type) noexcept
{
    switch (type)
    {
        case WaveTypes::sine:
        default:
            // Every wave type, including an out-of-range value, selects the sine.
            generator = &sineWave<SampleType>;
            break;
    }
}

template <typename SampleType>
void Oscillator<SampleType>::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    rampBuffer.assign ((size_t) spec.maximumBlockSize, (SampleType) 0);
    // The frequency glides over 50 ms, which is 2400 samples at 48 kHz.
    frequency.reset ((int) std::floor (0.05 * sampleRate));
}

template <typename SampleType>
void Oscillator<SampleType>::reset() noexcept
{
    phase = 0.0;
    frequency.reset ((int) std::floor (0.05 * sampleRate));
}

template <typename SampleType>
void Oscillator<SampleType>::process (SampleType* output, int numSamples) noexcept
{
    constexpr auto twoPi = juce::MathConstants<double>::twoPi;
    // A null generator falls back to the sine.
    const auto gen = generator != nullptr ? generator : &sineWave<SampleType>;
    const auto n = juce::jmin (numSamples, (int) rampBuffer.size());

    for (int i = 0; i < n; ++i)
    {
        const auto f = (double) frequency.getNextValue();
        // The value is stored before the phase advances, so the first sample after reset sees -pi,
        // and the generator's input always lies between -pi and pi.
        rampBuffer[(size_t) i] = (SampleType) (phase - juce::MathConstants<double>::pi);
        phase += twoPi * f / sampleRate;
        // These loops keep the phase between 0 and 2 pi for any step, including a negative
        // frequency. At 1 Hz and 48 kHz the step is about 1.3e-4 rad.
        while (phase >= twoPi)
            phase -= twoPi;
        while (phase < 0.0)
            phase += twoPi;
    }

    for (int i = 0; i < n; ++i)
        output[i] = gen (rampBuffer[(size_t) i]);
}

//==============================================================================
template <typename SampleType>
ModulatedDelay<SampleType>::ModulatedDelay()
{
    mixer.setMixingRule (juce::dsp::DryWetMixingRule::linear);
    update();
}

template <typename SampleType>
void ModulatedDelay<SampleType>::prepare (const juce::dsp::ProcessSpec& processSpec)
{
    spec = processSpec;
    const auto fs = spec.sampleRate;

    // Each line gets one channel, and its length comes from the rate alone: 200 ms worth.
    for (auto& line : delayLines)
        line.prepare ({ fs, spec.maximumBlockSize, 1 }, fs);

    mixer.prepare (spec);
    osc.prepare (spec);
    modulationBuffer.setSize (1, (int) spec.maximumBlockSize, false, true, false);
    delayBuffer.assign (spec.maximumBlockSize, 0.0f);

    // update publishes the fields, and reset applies them with the ramps jumped to their targets,
    // so the first block starts at the settings instead of gliding toward them.
    update();
    reset();
    reset();

    osc.setWaveType (Oscillator<SampleType>::WaveTypes::sine);
    for (auto& line : delayLines)
        line.glideCoefficient = 0.0008317f;

    // The mix is left as the owner set it: the flange switch must survive a re-prepare.
    baseDelay = 1.1;
    update();
    gain = std::pow (10.0, 0.0);
    update();
}

template <typename SampleType>
void ModulatedDelay<SampleType>::update() noexcept
{
    // Bypass keeps the chain running with zero rate, depth and wet and unity gain, rather than
    // skipping it.
    if (bypassed)
    {
        pendingFrequency = 0.0;
        pendingDepth = 0.0;
        pendingWet = 0.0;
        pendingGain = 1.0;
    }
    else
    {
        pendingFrequency = rate;
        pendingDepth = depth;
        // Only the wet proportion is clamped; rate, depth and gain pass through as set.
        pendingWet = juce::jlimit (0.0, 1.0, mix);
        pendingGain = gain;
    }
}

template <typename SampleType>
void ModulatedDelay<SampleType>::applyPendingTargets() noexcept
{
    osc.setFrequency ((SampleType) pendingFrequency);
    depthRamp.setTargetValue ((SampleType) pendingDepth);
    mixer.setWetMixProportion ((SampleType) pendingWet);
    gainRamp.setTargetValue ((SampleType) pendingGain);
}

template <typename SampleType>
void ModulatedDelay<SampleType>::reset()
{
    applyPendingTargets();

    for (auto& line : delayLines)
        line.reset();

    osc.reset();
    mixer.reset();
    // Depth ramps over 50 ms and gain over 100 ms; reset jumps both to their targets.
    depthRamp.reset ((int) std::floor (0.05 * spec.sampleRate));
    gainRamp.reset ((int) std::floor (0.1 * spec.sampleRate));
}

template <typename SampleType>
void ModulatedDelay<SampleType>::process (juce::AudioBuffer<SampleType>& buffer) noexcept
{
    const auto total = buffer.getNumSamples();
    const auto maxBlock = juce::jmin ((int) spec.maximumBlockSize, modulationBuffer.getNumSamples());
    if (total <= 0 || buffer.getNumChannels() <= 0 || maxBlock <= 0)
        return;

    // Targets are applied once per process call, so every chunk of an oversized block shares them.
    applyPendingTargets();

    // A host that overshoots its announced block size is served in pieces.
    for (int start = 0; start < total; start += maxBlock)
        processChunk (buffer, start, juce::jmin (maxBlock, total - start));
}

template <typename SampleType>
void ModulatedDelay<SampleType>::processChunk (juce::AudioBuffer<SampleType>& buffer, int start, int numSamples) noexcept
{
    const auto numChannels = buffer.getNumChannels();
    // Host channels beyond the prepared count get the gain but no dry/wet blend, and only the
    // first two channels are delayed.
    const auto mixChannels = juce::jmin (numChannels, (int) spec.numChannels);

    auto block = juce::dsp::AudioBlock<SampleType> (buffer)
                     .getSubBlock ((size_t) start, (size_t) numSamples);
    auto mixBlock = block.getSubsetChannelBlock (0, (size_t) mixChannels);

    mixer.pushDrySamples (juce::dsp::AudioBlock<const SampleType> (mixBlock));

    // Depth and gain ramp sample by sample, so the host's block size never shows in the output.
    auto* m = modulationBuffer.getWritePointer (0);
    osc.process (m, numSamples);
    // While the depth ramp is moving, it is stepped per sample; once settled, a single vector
    // multiply uses its target.
    if (depthRamp.isSmoothing())
        for (int i = 0; i < numSamples; ++i)
            m[i] *= (SampleType) (float) depthRamp.getNextValue();
    else
        juce::FloatVectorOperations::multiply (m, (SampleType) (float) depthRamp.getTargetValue(), numSamples);

    const auto base = baseDelay;
    const auto delayedChannels = juce::jmin (numChannels, 2);

    // Both channels follow the same delay; the lines run side by side over it.
    float* delaysMs = delayBuffer.data();
    for (int i = 0; i < numSamples; ++i)
    {
        // The delay is base x (1 + m): with base 1.1 ms and depth 0.5 it swings from 0.55 to 1.65
        // ms. A depth above 1 can request a negative delay, which the line clamps to 0.
        const auto swing = (double) (float) (base * (double) m[i]);
        delaysMs[i] = (float) (base + swing);
    }
    ModulationDelayLine* lines[2] { &delayLines[0], &delayLines[1] };
    // For mono the second pointer is null; processRun touches only the first count entries.
    double* data[2] { buffer.getWritePointer (0, start), delayedChannels == 2 ? buffer.getWritePointer (1, start) : nullptr };
    ModulationDelayLine::processRun (lines, data, delayedChannels, delaysMs, numSamples);

    // The gain covers every channel of the chunk, including the undelayed ones.
    if (gainRamp.isSmoothing())
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const auto g = gainRamp.getNextValue();
            for (int ch = 0; ch < numChannels; ++ch)
                buffer.getWritePointer (ch, start)[i] *= g;
        }
    }
    else
    {
        block.multiplyBy (gainRamp.getTargetValue());
    }
    mixer.mixWetSamples (mixBlock);
}

// Only double is instantiated, so these templates serve double buffers alone.
template class Oscillator<double>;
template class ModulatedDelay<double>;
