#include "dsp/primitives/Random.h"
#include "dsp/tapefx/TapeEcho.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>

namespace
{
// Bytes the heap holds right now, mmapped blocks included (the 18 s lines are mmapped).
std::size_t heapInUse()
{
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// One echo unit with the knobs at their defaults (7.5 ips, offset off, blend 50 %, LP 21 kHz,
// HP 1 Hz), and feedback either at its default (0) or at its maximum ("DLY FB" 100).
void BM_EchoUnit (benchmark::State& state)
{
    const int blockSize = static_cast<int> (state.range (0));
    const bool maxFeedback = state.range (1) != 0;

    stk::Stk context;
    context.setSampleRate (48000.0);
    TapeEcho echo (context);
    echo.setDelayTime (0.25);
    echo.setFeedback (maxFeedback ? 100.0 / 100.0 * 0.7 * 0.25 : 0.0);
    echo.prepare ({ 48000.0, static_cast<juce::uint32> (blockSize), 2 });
    echo.applyEchoStaging();
    echo.setDelayOffset (0.0f, 0.0f);
    echo.setMix (0.5f);
    echo.lowPassCutoff = 21000.0;
    echo.highPassCutoff = 1.0;

    k340::Random random (1);
    juce::AudioBuffer<double> input (2, blockSize);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            input.setSample (ch, i, 0.5 * (2.0 * random.nextDouble() - 1.0));
    juce::AudioBuffer<double> buffer (2, blockSize);

    for (auto _ : state)
    {
        buffer.makeCopyOf (input, true);
        echo.advanceMix (blockSize);
        echo.process (buffer);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
    state.counters["realtime_x"] = benchmark::Counter (static_cast<double> (state.iterations()) * blockSize / 48000.0,
                                                       benchmark::Counter::kIsRate);
}
BENCHMARK (BM_EchoUnit)->ArgNames ({ "block", "maxfb" })->Args ({ 512, 0 })->Args ({ 512, 1 })->Args ({ 64, 0 })->Args ({ 64, 1 });

// Memory an echo unit takes in prepare at a given host rate (stereo, 512-sample blocks).
void BM_EchoPrepareMemory (benchmark::State& state)
{
    const double rate = static_cast<double> (state.range (0));
    std::size_t bytes = 0;
    for (auto _ : state)
    {
        stk::Stk context;
        context.setSampleRate (rate);
        auto echo = std::make_unique<TapeEcho> (context);
        const auto before = heapInUse();
        echo->prepare ({ rate, 512, 2 });
        bytes = heapInUse() - before;
        benchmark::DoNotOptimize (echo.get());
    }
    state.counters["prepare_bytes"] = static_cast<double> (bytes);
    state.counters["prepare_MiB"] = static_cast<double> (bytes) / (1024.0 * 1024.0);
}
BENCHMARK (BM_EchoPrepareMemory)->Arg (48000)->Arg (192000)->Iterations (3)->Unit (benchmark::kMillisecond);
} // namespace
