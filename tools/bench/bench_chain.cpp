#include <benchmark/benchmark.h>

#include "cli/Render.h"
#include "plugin/PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <malloc.h>
#include <unistd.h>

namespace
{
// Real-time factor ("rtf"): seconds of audio processed per second of CPU time.
void runChain (benchmark::State& state, std::initializer_list<std::pair<Globals::Param, float>> settings, int oversampling = 1)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    const double rate = (double) state.range (0);
    const int block = (int) state.range (1);

    PluginProcessor proc;
    for (const auto& [p, v] : settings)
        k340cli::setParameter (proc, p, v);
    proc.setOversamplingFactor (oversampling);
    proc.setRateAndBufferSizeDetails (rate, block);
    proc.prepareToPlay (rate, block);
    proc.setRandomSeed (1);

    juce::AudioBuffer<float> buffer (2, block);
    juce::Random r (3);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                buffer.setSample (ch, i, 0.25f * (2.0f * r.nextFloat() - 1.0f));
        proc.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.counters["rtf"] = benchmark::Counter ((double) block / rate, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_WholeChainDefaults (benchmark::State& state) { runChain (state, {}); }
void BM_WholeChainEchoAndModulation (benchmark::State& state)
{
    runChain (state, { { Globals::DlySW, 1.0f }, { Globals::DlyFB, 60.0f }, { Globals::ModulationSW, 1.0f }, { Globals::HissLevel, 30.0f } });
}
void BM_WholeChainThru (benchmark::State& state) { runChain (state, { { Globals::TapeSW, 1.0f } }); }
// The saturation engine and the main saturation at 2 and 4 times the rate.
void BM_WholeChainOversampled2x (benchmark::State& state) { runChain (state, {}, 2); }
void BM_WholeChainOversampled4x (benchmark::State& state) { runChain (state, {}, 4); }

void oversampledArgs (benchmark::internal::Benchmark* b)
{
    for (int rate : { 44100, 48000 })
        b->Args ({ rate, 512 });
}

void chainArgs (benchmark::internal::Benchmark* b)
{
    for (int rate : { 44100, 48000, 96000, 192000 })
        for (int block : { 32, 64, 512, 2048 })
            b->Args ({ rate, block });
}
} // namespace

// The tape chain on its own, without the processor, its parameter tree or preset files.
void BM_TapeChainAlone (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const int block = (int) state.range (1);
    TapeChain chain;
    chain.setRandomSeed (1);
    chain.prepare ({ rate, (juce::uint32) block, 2 });
    for (int p = 0; p < Globals::NumParams; ++p)
        chain.setParameter ((Globals::Param) p, Globals::paramTable()[(size_t) p].defaultValue, true);
    chain.setTapeSelection (0, 0, 0);

    juce::AudioBuffer<double> buffer (2, block);
    juce::Random r (3);
    for (auto _ : state)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                buffer.setSample (ch, i, 0.25 * (2.0 * r.nextDouble() - 1.0));
        chain.advanceEchoMix (block);
        chain.process (buffer, {});
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.counters["rtf"] = benchmark::Counter ((double) block / rate, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK (BM_TapeChainAlone)->Apply (chainArgs)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_WholeChainDefaults)->Apply (chainArgs)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_WholeChainEchoAndModulation)->Apply (chainArgs)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_WholeChainThru)->Args ({ 48000, 512 })->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_WholeChainOversampled2x)->Apply (oversampledArgs)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_WholeChainOversampled4x)->Apply (oversampledArgs)->Unit (benchmark::kMicrosecond);

namespace
{
double residentMegabytes()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose (f);
    }
    return (double) resident * (double) sysconf (_SC_PAGESIZE) / 1.0e6;
}

// Heap bytes handed out (small blocks and mapped ones), whether touched or not.
double allocatedMegabytes()
{
    const auto info = mallinfo2();
    return (double) (info.uordblks + info.hblkhd) / 1.0e6;
}

void render (PluginProcessor& proc, double seconds, double rate, int block)
{
    juce::AudioBuffer<float> buffer (2, block);
    juce::Random r (3);
    juce::MidiBuffer midi;
    for (int done = 0; done < (int) (seconds * rate); done += block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                buffer.setSample (ch, i, 0.25f * (2.0f * r.nextFloat() - 1.0f));
        proc.processBlock (buffer, midi);
    }
}

// Memory one prepared instance adds to the process: resident ("MB", what the system holds for
// it) and allocated ("alloc_MB", including pages mapped lazily and never touched), after a
// second at the defaults and again after the echo has run for a second at its longest repeat.
void BM_InstanceMemory (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    const double rate = (double) state.range (0);
    constexpr int block = 512;
    {
        // The first instance in a process also builds shared things (presets folder, fonts).
        PluginProcessor warmUp;
        warmUp.prepareToPlay (rate, block);
    }
    double idle = 0.0, idleAllocated = 0.0, echo = 0.0, echoAllocated = 0.0;
    for (auto _ : state)
    {
        malloc_trim (0); // freed pages go back, so reusing them shows as growth again
        const double before = residentMegabytes(), allocatedBefore = allocatedMegabytes();
        auto proc = std::make_unique<PluginProcessor>();
        proc->setRateAndBufferSizeDetails (rate, block);
        proc->prepareToPlay (rate, block);
        render (*proc, 1.0, rate, block);
        idle = residentMegabytes() - before;
        idleAllocated = allocatedMegabytes() - allocatedBefore;

        k340cli::setParameter (*proc, Globals::DlySW, 1.0f);
        k340cli::setParameter (*proc, Globals::DlyIps, 0.0f);
        k340cli::setParameter (*proc, Globals::DlyOffset, 10.0f);
        render (*proc, 1.5, rate, block);
        echo = residentMegabytes() - before;
        echoAllocated = allocatedMegabytes() - allocatedBefore;
        benchmark::DoNotOptimize (proc.get());
    }
    state.counters["MB"] = idle;
    state.counters["alloc_MB"] = idleAllocated;
    state.counters["echo_MB"] = echo;
    state.counters["echo_alloc_MB"] = echoAllocated;
}
} // namespace

BENCHMARK (BM_InstanceMemory)->Arg (48000)->Arg (192000)->Iterations (1)->Unit (benchmark::kMillisecond);
