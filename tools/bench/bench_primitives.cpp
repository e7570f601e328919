/*
 * Times three small building blocks on stereo 512-frame sine buffers: the alignment delay, the
 * ramped gain and the interpolating delay ticked one sample at a time. Unlike the other benches,
 * the buffer is never reloaded, so each iteration processes the previous iteration's output in
 * place.
 */
#include <benchmark/benchmark.h>

#include "dsp/RampedGain.h"
#include "dsp/primitives/InterpolatingDelay.h"
#include "dsp/primitives/AlignmentDelay.h"

#include <cmath>

namespace
{
// Channel ch is offset by ch radians; sample i of channel 1 is sin(0.01 i + 1).
juce::AudioBuffer<double> stereoBlock (int n)
{
    juce::AudioBuffer<double> b (2, n);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
            b.setSample (ch, i, std::sin (0.01 * i + ch));
    return b;
}
} // namespace

static void BM_AlignmentDelay_Stereo512 (benchmark::State& state)
{
    AlignmentDelay line;
    // 0.0011 s is 52.8 samples at the 48 kHz passed to prepare below.
    line.delayTime = 0.0011f;
    line.prepare ({ 48000.0, 512, 2 });
    auto buffer = stereoBlock (512);
    for (auto _ : state)
    {
        line.process (buffer);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.SetItemsProcessed (state.iterations() * 512);
}
BENCHMARK (BM_AlignmentDelay_Stereo512);

// Alternates a ramp and a steady block, the two paths a gain change takes.
static void BM_RampedGain_Stereo512 (benchmark::State& state)
{
    RampedGain gain;
    auto buffer = stereoBlock (512);
    bool up = false;
    for (auto _ : state)
    {
        up = ! up;
        // `up` flips before use, so the first iteration targets 0.9 and the next 0.8.
        gain.target = up ? 0.9 : 0.8;
        gain.process (buffer, 512);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        buffer.applyGain (up ? 1.0 / 0.9 : 1.0 / 0.8); // keep the signal from decaying to denormals
    }
    state.SetItemsProcessed (state.iterations() * 512);
}
BENCHMARK (BM_RampedGain_Stereo512);

// The echo's offset lines: per-sample ticks with the delay glide on, two channels of 512.
static void BM_InterpolatingDelay_SmoothedTick_Stereo512 (benchmark::State& state)
{
    stk::Stk ctx;
    stk::InterpolatingDelay left (ctx, 0.0, 4095), right (ctx, 0.0, 4095);
    for (auto* line : { &left, &right })
    {
        // Room for 18 s at 48 kHz: 864000 samples.
        line->setMaximumDelay (static_cast<unsigned long> (18 * 48000));
        line->prepareDelaySmoother ({ 48000.0, 512, 2 }, 0.001);
        // 4800 samples is 0.1 s at 48 kHz.
        line->setDelay (4800.0);
    }
    auto buffer = stereoBlock (512);
    for (auto _ : state)
    {
        double* l = buffer.getWritePointer (0);
        double* r = buffer.getWritePointer (1);
        for (int i = 0; i < 512; ++i)
        {
            // Left and right are ticked alternately, one sample each, as in a stereo per-sample
            // loop.
            l[i] = left.tick (l[i]);
            r[i] = right.tick (r[i]);
        }
        benchmark::DoNotOptimize (l);
    }
    state.SetItemsProcessed (state.iterations() * 512);
}
BENCHMARK (BM_InterpolatingDelay_SmoothedTick_Stereo512);
