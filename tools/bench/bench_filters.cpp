/*
 * Measures throughput of the peak biquad, the per-sample stage saturator and the block main
 * saturator under Google Benchmark. Each benchmark sets up its processor at 48 kHz and builds a
 * noise input once, outside the timed loop. The block benchmarks then copy that input into a work
 * buffer on every iteration and process it in place, so each pass starts from identical samples.
 * Throughput is reported as frames: 512 per block, or one per satRender call.
 */
#include "dsp/StereoBiquad.h"
#include "dsp/MainSaturator.h"
#include "dsp/StageSaturator.h"
#include "dsp/primitives/Random.h"

#include <benchmark/benchmark.h>

namespace
{
// Frames per block, and the item count each block benchmark reports per iteration.
constexpr int blockSize = 512;

// Fills every channel by mapping nextDouble through 2x - 1, so a draw of 0.25 becomes -0.5. Each
// benchmark passes its own fixed seed (1 or 3).
void fillNoise (juce::AudioBuffer<double>& buffer, std::uint64_t seed)
{
    k340::Random rng (seed);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, 2.0 * rng.nextDouble() - 1.0);
}

// Stereo peak filter on 512-sample blocks; with retune, a new frequency every block keeps the
// coefficient glide running all the time.
void benchStereoBiquadPeak (benchmark::State& state, bool retune)
{
    StereoBiquad filter (StereoBiquad::Peak);
    filter.setFrequency (1000.0f);
    filter.setQ (0.8f);
    filter.setGain (2.0f);
    // Spec: 48 kHz sample rate, blocks of 512, two channels.
    filter.prepare ({ 48000.0, blockSize, 2 });

    juce::AudioBuffer<double> source (2, blockSize), work (2, blockSize);
    fillNoise (source, 1);

    // Let the fade-in glide finish so the static case measures the settled path.
    for (int i = 0; i < 40; ++i)
    {
        // Reloading from the untouched source on each pass means the filter never processes its
        // own output; the sizes match, so no reallocation is needed.
        work.makeCopyOf (source, true);
        filter.process (work);
    }

    bool high = false;
    for (auto _ : state)
    {
        if (retune)
        {
            // `high` starts false, so the first timed block moves the filter to 900 Hz, away from
            // the 1000 Hz set above, and later blocks alternate with 1200 Hz.
            filter.setFrequency (high ? 1200.0f : 900.0f);
            high = ! high;
        }
        work.makeCopyOf (source, true);
        filter.process (work);
        // Keeps the processed block observable so the compiler cannot drop the work.
        benchmark::DoNotOptimize (work.getReadPointer (0));
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
}

void BM_StereoBiquadPeakStereo512 (benchmark::State& state) { benchStereoBiquadPeak (state, false); }
void BM_StereoBiquadPeakStereo512RetunedEveryBlock (benchmark::State& state) { benchStereoBiquadPeak (state, true); }

// Times one satRender call per iteration on a single sample; `mode` is handed to setSatMode (0 or
// 1 from the wrappers below).
void benchStageSaturator (benchmark::State& state, int mode)
{
    stk::Stk context;
    context.setSampleRate (48000.0);
    StageSaturator stage (context);
    stage.prepare (48000.0);
    stage.setSatMode (mode);
    stage.setDCBlockerHpfFreq (15.0f);
    stage.setVolume (0.7f);

    k340::Random rng (2);
    // Precomputed so that random generation stays out of the timed loop.
    std::vector<double> input (1024);
    for (auto& x : input)
        x = 2.0 * rng.nextDouble() - 1.0;

    size_t i = 0;
    for (auto _ : state)
    {
        // Masking with 1023 wraps the index because 1024 is a power of two. For example, when i
        // reaches 1024 the read goes back to input[0].
        double x = input[i++ & 1023];
        // After the post-increment, i & 1 is 1 on the first call and 0 on the next, so the second
        // argument alternates.
        stage.satRender (x, static_cast<int> (i & 1));
        benchmark::DoNotOptimize (x);
    }
    // One item per iteration, unlike the 512 counted by the block benchmarks.
    state.SetItemsProcessed (state.iterations());
}

void BM_StageSaturatorSatRenderClipCascade (benchmark::State& state) { benchStageSaturator (state, 0); }
void BM_StageSaturatorSatRenderStageCascade (benchmark::State& state) { benchStageSaturator (state, 1); }

void BM_MainSaturatorStereo512 (benchmark::State& state)
{
    stk::Stk context;
    context.setSampleRate (48000.0);
    MainSaturator sat (context);
    sat.prepare (48000.0);
    sat.update (1.5f);

    juce::AudioBuffer<double> source (2, blockSize), work (2, blockSize);
    fillNoise (source, 3);
    for (auto _ : state)
    {
        // No warm-up runs here, so timing starts from the state that prepare and update left.
        work.makeCopyOf (source, true);
        sat.process (work);
        benchmark::DoNotOptimize (work.getReadPointer (0));
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
}
} // namespace

BENCHMARK (BM_StereoBiquadPeakStereo512);
BENCHMARK (BM_StereoBiquadPeakStereo512RetunedEveryBlock);
BENCHMARK (BM_StageSaturatorSatRenderClipCascade);
BENCHMARK (BM_StageSaturatorSatRenderStageCascade);
BENCHMARK (BM_MainSaturatorStereo512);
