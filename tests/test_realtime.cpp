// Checks that the audio thread's work allocates nothing: block processing, the model-parameter
// dispatch and host-parameter changes delivered on the audio thread. Counting replaces the C
// library's allocator entry points, so it is compiled out under the sanitizers, which own them.

#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "cli/Render.h"
#include "plugin/PluginProcessor.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>

#if ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__) && defined(__GLIBC__)
 // Counting is on only when neither AddressSanitizer nor ThreadSanitizer builds the test and the C
 // library is glibc, whose __libc_ entry points the wrappers below forward to.
 #define K340_COUNT_ALLOCATIONS 1
#endif

#if K340_COUNT_ALLOCATIONS
namespace
{
// Per thread, so only the thread that opened an AllocationScope is counted; allocations made
// meanwhile by other threads stay out of the total.
thread_local bool countingAllocations = false;
// Relaxed increments are enough because the total is only read back on the counting thread after
// the counted work.
std::atomic<int> allocationCount { 0 };

// Called first by every allocating wrapper; it must not allocate itself, since it runs inside
// malloc.
void noteAllocation() noexcept
{
    if (countingAllocations)
        allocationCount.fetch_add (1, std::memory_order_relaxed);
}
} // namespace

// These definitions take the place of the C library's malloc family for the whole test binary;
// each notes the call and then forwards to glibc's internal implementation.
extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void __libc_free (void*);

void* malloc (size_t n)
{
    noteAllocation();
    return __libc_malloc (n);
}
void* calloc (size_t count, size_t n)
{
    noteAllocation();
    return __libc_calloc (count, n);
}
// Every realloc counts, whatever its size, because the wrapper cannot tell whether the block will
// move.
void* realloc (void* p, size_t n)
{
    noteAllocation();
    return __libc_realloc (p, n);
}
void* memalign (size_t alignment, size_t n)
{
    noteAllocation();
    return __libc_memalign (alignment, n);
}
// aligned_alloc and posix_memalign both go through __libc_memalign.
void* aligned_alloc (size_t alignment, size_t n)
{
    noteAllocation();
    return __libc_memalign (alignment, n);
}
// Failure is reported as a nonzero return code, as the posix_memalign contract requires, rather
// than through errno.
int posix_memalign (void** out, size_t alignment, size_t n)
{
    noteAllocation();
    *out = __libc_memalign (alignment, n);
    return *out != nullptr ? 0 : 12; // ENOMEM
}
// free is replaced too, so blocks from the wrappers go back through the same glibc allocator;
// releasing memory is not counted.
void free (void* p) { __libc_free (p); }
}
#endif

namespace
{
// Opens a counted region on the current thread: construction zeroes the shared total and turns
// counting on, destruction turns it off, so two scopes must not overlap. With counting compiled
// out, count() is always 0.
struct AllocationScope
{
#if K340_COUNT_ALLOCATIONS
    AllocationScope()
    {
        allocationCount = 0;
        countingAllocations = true;
    }
    ~AllocationScope() { countingAllocations = false; }
    int count() const { return allocationCount.load(); }
#else
    int count() const { return 0; }
#endif
};

// Uniform noise in [-0.5, 0.5): nextFloat in [0, 1) maps to [-1, 1) and is halved.
void fillNoise (juce::AudioBuffer<float>& b, juce::Random& r)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (ch, i, 0.5f * (2.0f * r.nextFloat() - 1.0f));
}
} // namespace

TEST (RealtimeTest, AudioThreadWorkAllocatesNothing)
{
#if ! K340_COUNT_ALLOCATIONS
    GTEST_SKIP() << "allocation counting is compiled out under sanitizers";
#else
    using namespace Globals;
    // Each case sets its parameters before preparing, so any allocating set-up they cause happens
    // before the counted region.
    struct Case
    {
        const char* label;
        int channels;
        std::initializer_list<std::pair<Param, float>> settings;
    };
    const Case cases[] = {
        { "defaults", 2, {} },
        { "everything on", 2, { { LofiSW, 1 }, { DlySW, 1 }, { DlyFB, 80 }, { HissLevel, 40 }, { FormulaSW, 1 }, { IpsSW, 1 } } },
        { "fast flange", 2, { { ModMode, 0 }, { FlangeSW, 1 }, { ShelfPos, 1 } } },
        { "thru", 2, { { TapeSW, 1 } } },
        { "bypass", 2, { { Bypass, 1 } } },
        { "mono", 1, { { DlySW, 1 }, { HissLevel, 40 } } },
    };

    for (const auto& c : cases)
    {
        // A fresh processor per case keeps one case's state out of the next.
        PluginProcessor proc;
        for (const auto& [p, v] : c.settings)
            k340cli::setParameter (proc, p, v);
        k340test::prepareProcessor (proc, 48000.0, 256, c.channels);

        // All buffers and the random source are created before the scope opens, so only processing
        // is counted.
        juce::AudioBuffer<float> block (c.channels, 256), oversized (c.channels, 1000);
        juce::AudioBuffer<double> doubleBlock (c.channels, 256);
        juce::MidiBuffer midi;
        juce::Random r (5);

        AllocationScope scope;
        // The double block copies the noisy float block, so both precision paths see signal in
        // each of the 100 rounds.
        for (int i = 0; i < 100; ++i)
        {
            fillNoise (block, r);
            proc.processBlock (block, midi);
            doubleBlock.makeCopyOf (block, true);
            proc.processBlock (doubleBlock, midi);
            // Automation that a host delivers on the audio thread.
            proc.parameterChanged (pInputSldr, (float) (i % 7) - 3.0f);
            // Like the line above, each value cycles through a few steps: i % 7 - 3 walks the
            // input through -3 to 3, and i % 2 toggles the button every round.
            proc.parameterChanged (pLSGainSldr, (float) (i % 5));
            proc.parameterChanged (pDeCiBlendSldr, (float) (i % 100));
            proc.parameterChanged (pWPercSldr, (float) (i % 30));
            proc.parameterChanged (pHissDimBtn, (float) (i % 2));
        }
        fillNoise (oversized, r);
        proc.processBlock (oversized, midi); // larger than prepared: processed in pieces
        proc.processBlockBypassed (block, midi);
        EXPECT_EQ (scope.count(), 0) << c.label;
    }
    // The loop's last round (i = 99) sent 1 to pHissDimBtn; the process-wide hissDim is set back
    // to 0 so later tests in this process start without it.
    ProcessWideSwitches::shared().hissDim = 0.0f;
#endif
}

TEST (RealtimeTest, ChangingTheOversamplingFactorAllocatesNothingOnTheAudioThread)
{
#if ! K340_COUNT_ALLOCATIONS
    GTEST_SKIP() << "allocation counting is compiled out under sanitizers";
#else
    PluginProcessor proc;
    k340test::prepareProcessor (proc, 48000.0, 256);
    juce::AudioBuffer<float> block (2, 256);
    juce::MidiBuffer midi;
    juce::Random r (7);
    // Upward, downward and back to a factor already used.
    for (int factor : { 2, 4, 1, 4 })
    {
        proc.setOversamplingFactor (factor); // message thread: state entry and latency
        // The scope opens after the message-thread call, so only the audio-thread half of each
        // switch is counted; it closes at the end of each round.
        AllocationScope scope;
        for (int i = 0; i < 20; ++i) // fade out, switch, refill, fade in
        {
            fillNoise (block, r);
            proc.processBlock (block, midi);
        }
        proc.processBlockBypassed (block, midi);
        EXPECT_EQ (scope.count(), 0) << factor;
        // The switch must have completed within those 20 blocks, not merely been requested.
        EXPECT_EQ (proc.getChain().getOversamplingFactor(), factor);
    }
#endif
}

// Host automation and the editor change parameters on their own threads while the audio thread
// runs; under ThreadSanitizer this shows any value shared without an atomic or a hand-over.
TEST (RealtimeTest, ParameterChangesFromAnotherThreadWhileProcessingStayFinite)
{
    using namespace Globals;
    PluginProcessor proc;
    proc.parameterChanged (pDimFXBtn, 0.0f);
    k340cli::setParameter (proc, DlySW, 1.0f);
    proc.setRateAndBufferSizeDetails (44100.0, 128);
    proc.prepareToPlay (44100.0, 128);

    std::atomic<bool> done { false };
    std::thread automation ([&]
    {
        juce::Random r (11);
        // Continuous controls mixed with switches and stepped ones.
        const Param targets[] = { Input, Output, LSGain, HSGain, BiasLoRange, BiasHiRange, Wow, Flutter, LofiRange,
                                  DlyFB, DlyBlend, DlyLP, DlyHP, DlyOffset, DlyIps, HissLevel, FlangeSW, ModMode,
                                  LofiSW, StageFocus, CenterSW, IpsSW, FormulaSW, ModulationSW, ShelfPos };
        for (int i = 0; i < 3000; ++i)
        {
            const auto p = targets[(size_t) r.nextInt ((int) std::size (targets))];
            const auto& info = paramTable()[(size_t) p];
            // A uniform value across the parameter's whole range; switches and the stepped
            // StageFocus and DlyIps are rounded to whole steps.
            float v = info.minimum + r.nextFloat() * (info.maximum - info.minimum);
            if (info.isSwitch || p == StageFocus || p == DlyIps)
                v = std::round (v);
            proc.parameterChanged (*info.id, v);
            // Every 97th change toggles whether that control is enabled: i = 0 disables it, i = 97
            // enables, i = 194 disables, and so on.
            if (i % 97 == 0)
                proc.setControlEnabled (*info.id, (i / 97) % 2 != 0);
        }
        // done is atomic, so the audio loop sees the end without a data race.
        done = true;
    });

    juce::AudioBuffer<float> block (2, 128);
    juce::MidiBuffer midi;
    juce::Random r (12);
    bool finite = true;
    // Keeps processing while the automation thread runs, and for at least 50 blocks either way.
    for (int n = 0; ! done || n < 50; ++n)
    {
        fillNoise (block, r);
        proc.processBlock (block, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 128; ++i)
                finite = finite && std::isfinite (block.getSample (ch, i));
    }
    // Joined before the check, so the thread never outlives proc.
    automation.join();
    EXPECT_TRUE (finite);
}
