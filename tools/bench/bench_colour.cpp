/*
 * Benchmarks three tape-colour stages (the saturation engine, the bandwidth limiter and hiss) on
 * stereo blocks at 48 kHz. Each benchmark builds and prepares its stage, then hands runStage a
 * lambda. runStage refills a work buffer from one fixed noise source before every call, so each
 * stage always processes identical input, and it reports throughput as samples per channel.
 */
#include <benchmark/benchmark.h>

#include "dsp/Hiss.h"
#include "dsp/SaturationEngine.h"
#include "dsp/BandwidthLimiter.h"

#include <memory>

namespace
{
constexpr double kRate = 48000.0;

// Loud enough that the engine compresses and the limiter works on some of it.
juce::AudioBuffer<double> makeSource (int block)
{
    // The fixed seed makes the source the same on every run, so timings compare across builds.
    juce::Random r (17);
    juce::AudioBuffer<double> b (2, block);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < block; ++i)
            b.setSample (ch, i, 1.4 * (2.0 * r.nextDouble() - 1.0));
    return b;
}

template <typename Stage>
void runStage (benchmark::State& state, Stage&& stage)
{
    const int block = (int) state.range (0);
    const auto source = makeSource (block);
    juce::AudioBuffer<double> work (2, block);
    for (auto _ : state)
    {
        // The stages process in place, so without this copy each pass would run on the previous
        // pass's output instead of the source.
        for (int ch = 0; ch < 2; ++ch)
            work.copyFrom (ch, 0, source, ch, 0, block);
        stage (work);
        benchmark::DoNotOptimize (work.getReadPointer (0));
    }
    // One item is one sample frame: at a block of 512, three iterations count 1536 items.
    state.SetItemsProcessed (state.iterations() * block);
}

// The saturation engine stage as the chain runs it (input trim included), flush-to-zero on.
void BM_SaturationEngine (benchmark::State& state)
{
    const int block = (int) state.range (0);
    k340::Random random (1);
    auto engine = std::make_unique<SaturationEngine> (random);
    engine->prepare ({ kRate, (juce::uint32) block, 2 });
    engine->parameterChanged (35, 0.1f);
    runStage (state, [&] (juce::AudioBuffer<double>& b)
    {
        juce::ScopedNoDenormals noDenormals;
        engine->process (b);
    });
}

// The tape path's limiter with a model threshold and release, retuned every block.
void BM_Limiter (benchmark::State& state)
{
    const int block = (int) state.range (0);
    BandwidthLimiter<double> limiter;
    limiter.threshold = -4.6;
    limiter.release = 3.5;
    limiter.prepare ({ kRate, (juce::uint32) block, 2 });
    runStage (state, [&] (juce::AudioBuffer<double>& b)
    {
        limiter.update();
        juce::dsp::AudioBlock<double> audio (b);
        limiter.process (juce::dsp::ProcessContextReplacing<double> (audio));
    });
}

// Hiss for 456 (all five filters per channel).
void BM_Hiss (benchmark::State& state)
{
    const int block = (int) state.range (0);
    k340::Random random (2);
    stk::Stk context;
    context.setSampleRate (kRate);
    context.setRandom (&random);
    auto hiss = std::make_unique<Hiss> (context);
    hiss->prepare ({ kRate, (juce::uint32) block, 2 });
    hiss->level = 50.0;
    hiss->toneFactor = Hiss::toneFactorFor (1, 0);
    hiss->formulation456 = true;
    runStage (state, [&] (juce::AudioBuffer<double>& b) { hiss->process (b); });
}
} // namespace

// Running 512 and 64 side by side shows how much fixed per-block cost each stage adds.
BENCHMARK (BM_SaturationEngine)->Arg (512)->Arg (64);
BENCHMARK (BM_Limiter)->Arg (512)->Arg (64);
BENCHMARK (BM_Hiss)->Arg (512)->Arg (64);
