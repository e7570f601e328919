// A NaN or an infinity from the host is silence at the input, on every path, and a stage whose
// state went non-finite is prepared afresh instead of poisoning everything after it.

#include <gtest/gtest.h>

#include "ProcessorRig.h"

#include <limits>

using namespace Globals;
using namespace soundtest;

namespace
{
constexpr double rate = 44100.0;
constexpr int block = 256;
constexpr int length = 16384;

enum class Entry { floatBlock, doubleBlock, hostBypass };

// Runs the input through a fresh, seeded processor; the host's bypass goes through
// processBlockBypassed as hosts call it.
Stereo run (const Settings& settings, const Stereo& input, Entry entry)
{
    PluginProcessor p;
    prepareProcessor (p, settings, rate, block);
    Stereo out = input;
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> floats (2, block);
    for (int start = 0; start < length; start += block)
    {
        double* channels[2] { out[0].data() + start, out[1].data() + start };
        juce::AudioBuffer<double> view (channels, 2, block);
        if (entry == Entry::doubleBlock)
        {
            p.processBlock (view, midi);
            continue;
        }
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                floats.setSample (ch, i, (float) view.getSample (ch, i));
        if (entry == Entry::hostBypass)
            p.processBlockBypassed (floats, midi);
        else
            p.processBlock (floats, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                view.setSample (ch, i, floats.getSample (ch, i));
    }
    return out;
}

Stereo noise()
{
    juce::Random r (3);
    // Float values, so the float entry sees exactly what the double entry sees.
    return makeSignal (length, [&] (int) { return (double) (0.3f * (2.0f * r.nextFloat() - 1.0f)); });
}

bool allFinite (const Stereo& s)
{
    for (const auto& channel : s)
        for (double x : channel)
            if (! std::isfinite (x))
                return false;
    return true;
}
} // namespace

TEST (NonFiniteInputTest, ASingleBadSampleIsSilenceOnEveryPathAndLeavesNoTrace)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* label;
        Settings settings;
        Entry entry;
        double bad;
    };
    const Case cases[] = {
        { "defaults, float", {}, Entry::floatBlock, nan },
        { "defaults, double", {}, Entry::doubleBlock, nan },
        { "defaults, +inf", {}, Entry::floatBlock, inf },
        { "defaults, -inf", {}, Entry::doubleBlock, -inf },
        { "THRU", { { TapeSW, 1 } }, Entry::floatBlock, nan },
        { "THRU, double, inf", { { TapeSW, 1 } }, Entry::doubleBlock, inf },
        { "echo on", { { DlySW, 1 }, { DlyFB, 60 } }, Entry::floatBlock, nan },
        { "Bypass", { { Bypass, 1 } }, Entry::doubleBlock, nan },
        { "host bypass", {}, Entry::hostBypass, inf },
        { "host bypass, no latency", { { ModulationSW, 0 } }, Entry::hostBypass, nan },
    };

    const auto input = noise();
    auto clean = input;
    clean[0][1000] = 0.0;
    clean[1][5000] = 0.0;
    auto poisoned = input;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        poisoned[0][1000] = c.bad;
        poisoned[1][5000] = c.bad;
        const auto out = run (c.settings, poisoned, c.entry);
        ASSERT_TRUE (allFinite (out));
        // Exactly what the same input with a silent sample there gives, to the last bit.
        const auto reference = run (c.settings, clean, c.entry);
        EXPECT_TRUE (out[0] == reference[0] && out[1] == reference[1]);
    }
}

TEST (NonFiniteInputTest, AStageWhoseStateWentNonFiniteIsPreparedAfresh)
{
    const auto input = noise();
    const Settings settings { { DlySW, 1 }, { DlyFB, 60 } };
    const auto clean = render (settings, input, rate, block);
    const size_t tail = length - 4096;
    const double cleanTailRms = rms (clean[0], tail, length);

    for (const bool offline : { true, false })
    {
        SCOPED_TRACE (offline ? "offline" : "real time");
        PluginProcessor p;
        prepareProcessor (p, settings, rate, block);
        p.setNonRealtime (offline);
        Stereo out = input;
        juce::MidiBuffer midi;
        auto process = [&] (int start)
        {
            double* channels[2] { out[0].data() + start, out[1].data() + start };
            juce::AudioBuffer<double> view (channels, 2, block);
            p.processBlock (view, midi);
            return view;
        };
        for (int start = 0; start < 4096; start += block)
            process (start);

        // A stage that blows up leaves NaN in its state: here every stage of the chain.
        juce::AudioBuffer<double> poison (2, 64);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (poison.getWritePointer (ch), std::numeric_limits<double>::quiet_NaN(), 64);
        p.getChain().process (poison, {});

        // The block that shows it is silent. Offline the chain is prepared again at once; in
        // real time the message thread's next meter tick does it, silence until then.
        const auto first = process (4096);
        EXPECT_EQ (first.getMagnitude (0, block), 0.0);
        if (! offline)
        {
            EXPECT_EQ (process (4096 + block).getMagnitude (0, block), 0.0);
            p.timerCallback (PluginProcessor::meterTimer);
        }
        for (int start = 4096 + (offline ? 1 : 2) * block; start < length; start += block)
            process (start);

        ASSERT_TRUE (allFinite (out));
        EXPECT_NEAR (toDb (rms (out[0], tail, length)), toDb (cleanTailRms), 1.0);
    }
}
