/*
 * Benchmarks the wow/flutter unit in both range settings, the lofi filter unit driven one sample
 * at a time, and the low-band shaper, all on stereo 512-frame blocks at 44.1 kHz. Every benchmark
 * builds one noise block outside its timed loop. Each iteration copies that block into a work
 * buffer, processes it in place, keeps it observable and counts 512 items.
 */
#include <benchmark/benchmark.h>

#include "dsp/LofiFilterUnit.h"
#include "dsp/tapefx/LowBandShaper.h"
#include "dsp/tapefx/WowFlutterUnit.h"

namespace
{
constexpr int blockSize = 512;
// Shared by every prepare call in this file: 44.1 kHz, 512 frames, two channels.
const juce::dsp::ProcessSpec spec { 44100.0, (juce::uint32) blockSize, 2 };

juce::AudioBuffer<double> noiseBlock()
{
    juce::AudioBuffer<double> b (2, blockSize);
    // JUCE's nextDouble draws from 0 to 1, so subtracting 0.5 centres the noise on zero within
    // ±0.5. Seed 1 gives every benchmark the same block.
    juce::Random rng (1);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            b.setSample (ch, i, rng.nextDouble() - 0.5);
    return b;
}

void runWowFlutter (benchmark::State& state, bool wide)
{
    WowFlutterUnit fx;
    // Range, depth and rate are assigned before prepare; the two wrappers below differ only in
    // wideRange.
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

static void BM_WowFlutterUnit_A_Stereo512 (benchmark::State& state) { runWowFlutter (state, false); }
static void BM_WowFlutterUnit_B_Stereo512 (benchmark::State& state) { runWowFlutter (state, true); }
BENCHMARK (BM_WowFlutterUnit_A_Stereo512);
BENCHMARK (BM_WowFlutterUnit_B_Stereo512);

static void BM_LofiFilterUnit_Stereo512 (benchmark::State& state)
{
    LofiFilterUnit<double> unit ("peak");
    unit.mode = 5;
    unit.prepare (spec);
    unit.useRamp = true;
    unit.setFreq (800.0);
    unit.gain = 0.63;
    unit.drawGainFactor();
    const auto input = noiseBlock();
    juce::AudioBuffer<double> work (2, blockSize);
    for (auto _ : state)
    {
        work.makeCopyOf (input, true);
        // Runs all 512 samples of channel 0, then all of channel 1, passing each channel's index
        // to processSample.
        for (int ch = 0; ch < 2; ++ch)
        {
            auto* d = work.getWritePointer (ch);
            for (int i = 0; i < blockSize; ++i)
                d[i] = unit.processSample (ch, d[i]);
        }
        // Called once per block, after both channels are done.
        unit.snapToZero();
        benchmark::DoNotOptimize (work.getReadPointer (0));
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (BM_LofiFilterUnit_Stereo512);

static void BM_LowBandShaper_Stereo512 (benchmark::State& state)
{
    LowBandShaper bf;
    bf.prepare (spec);
    bf.baseFrequency = 35.0f;
    // Called after baseFrequency is assigned, so the new value is applied before timing starts.
    bf.update();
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
BENCHMARK (BM_LowBandShaper_Stereo512);
