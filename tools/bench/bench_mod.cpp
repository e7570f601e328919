#include <benchmark/benchmark.h>

#include "dsp/API5500.h"
#include "dsp/tapefx/AvocetBF.h"
#include "dsp/tapefx/PloverFX.h"

namespace
{
constexpr int blockSize = 512;
const juce::dsp::ProcessSpec spec { 44100.0, (juce::uint32) blockSize, 2 };

juce::AudioBuffer<double> noiseBlock()
{
    juce::AudioBuffer<double> b (2, blockSize);
    juce::Random rng (1);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            b.setSample (ch, i, rng.nextDouble() - 0.5);
    return b;
}

void runPlover (benchmark::State& state, bool wide)
{
    PloverFX fx;
    fx.wideRange = wide;
    fx.depthPercent = 50.0f;
    fx.ratePercent = 50.0f;
    fx.prepare (spec);
    const auto input = noiseBlock();
    juce::AudioBuffer<double> work (2, blockSize);
    for (auto _ : state)
    {
        work.makeCopyOf (input, true);
        fx.process (work);
        benchmark::DoNotOptimize (work.getReadPointer (0));
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
}
} // namespace

static void BM_PloverFX_A_Stereo512 (benchmark::State& state) { runPlover (state, false); }
static void BM_PloverFX_B_Stereo512 (benchmark::State& state) { runPlover (state, true); }
BENCHMARK (BM_PloverFX_A_Stereo512);
BENCHMARK (BM_PloverFX_B_Stereo512);

static void BM_API5500_Stereo512 (benchmark::State& state)
{
    API5500<double> unit ("peak");
    unit.mode = 5;
    unit.prepare (spec);
    unit.useRamp = true;
    unit.setFreq (800.0);
    unit.gain = 0.63;
    unit.timerCallback (unit.timerID);
    const auto input = noiseBlock();
    juce::AudioBuffer<double> work (2, blockSize);
    for (auto _ : state)
    {
        work.makeCopyOf (input, true);
        for (int ch = 0; ch < 2; ++ch)
        {
            auto* d = work.getWritePointer (ch);
            for (int i = 0; i < blockSize; ++i)
                d[i] = unit.processSample (ch, d[i]);
        }
        unit.snapToZero();
        benchmark::DoNotOptimize (work.getReadPointer (0));
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (BM_API5500_Stereo512);

static void BM_AvocetBF_Stereo512 (benchmark::State& state)
{
    AvocetBF bf;
    bf.prepare (spec);
    bf.baseFrequency = 35.0f;
    bf.checkTheState();
    const auto input = noiseBlock();
    juce::AudioBuffer<double> work (2, blockSize);
    for (auto _ : state)
    {
        work.makeCopyOf (input, true);
        bf.process (work);
        benchmark::DoNotOptimize (work.getReadPointer (0));
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (BM_AvocetBF_Stereo512);
