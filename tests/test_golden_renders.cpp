// Golden renders: seeded signals through the whole processor for a matrix of settings and host
// block sizes, compared bit for bit (by hash of the double-precision output) against stored
// references. Refactors and speed-ups must keep every hash; a deliberate change of sound
// regenerates the references in its own commit that says why:
//
//     K340_UPDATE_GOLDEN=1 build-tests/tests/k340_tests --gtest_filter='GoldenRenders*'
//
// K340_GOLDEN_DUMP=folder also writes each render as raw little-endian doubles (interleaved),
// so two builds can be compared sample by sample when a hash moves.

#include <gtest/gtest.h>

#include "cli/Render.h"
#include "plugin/PluginProcessor.h"

#include <cmath>
#include <cstdlib>
#include <map>

using namespace Globals;

namespace
{
// One named render setting: `channels` picks a mono or stereo layout, and `settings` lists the
// parameter values applied before prepare, so an empty list renders with the defaults.
struct GoldenCase
{
    const char* name;
    int channels;
    std::vector<std::pair<Param, float>> settings;
};

// Built once as a function-local static. The order matters because RepeatedRenderIsBitIdentical
// picks entry 10. Each name is the first half of its reference key, so renaming a case leaves its
// stored hash unmatched.
const std::vector<GoldenCase>& goldenCases()
{
    static const std::vector<GoldenCase> cases {
        { "defaults", 2, {} },
        { "thru", 2, { { TapeSW, 1 } } },
        { "bypass", 2, { { Bypass, 1 } } },
        { "900-15", 2, { { FormulaSW, 0 }, { IpsSW, 0 }, { Input, 6 } } },
        { "900-30", 2, { { FormulaSW, 0 }, { IpsSW, 1 }, { Input, 6 } } },
        { "456-15", 2, { { FormulaSW, 1 }, { IpsSW, 0 }, { Input, 6 } } },
        { "456-30", 2, { { FormulaSW, 1 }, { IpsSW, 1 }, { Input, 12 } } },
        { "echo-feedback", 2, { { DlySW, 1 }, { DlyIps, 2 }, { DlyFB, 60 }, { DlyOffset, 2.5f }, { DlyBlend, 70 }, { DlyLP, 6000 }, { DlyHP, 120 } } },
        { "lofi", 2, { { LofiSW, 1 }, { LofiRange, 6 } } },
        { "hiss", 2, { { HissLevel, 60 } } },
        { "modulation-slow", 2, { { ModMode, 1 }, { Wow, 80 }, { Flutter, 40 } } },
        { "modulation-fast", 2, { { ModMode, 0 }, { Wow, 30 }, { Flutter, 90 } } },
        { "flange", 2, { { FlangeSW, 1 }, { Wow, 50 } } },
        { "shelves-first", 2, { { ShelfPos, 1 }, { LSGain, 6 }, { HSGain, -5 }, { BiasLoRange, 4 }, { BiasHiRange, -3 } } },
        { "shelves-last", 2, { { ShelfPos, 0 }, { LSGain, -4 }, { HSGain, 7 }, { BiasLoRange, -6 }, { BiasHiRange, 5 } } },
        { "width-output", 2, { { StageFocus, 0 }, { CenterSW, 1 }, { Output, -3.5f }, { Polarity, 1 } } },
        { "mono", 1, { { Input, 4 } } },
        { "mono-echo-modulation", 1, { { DlySW, 1 }, { DlyFB, 40 }, { Wow, 60 } } },
    };
    return cases;
}

// The 66150-sample input divides evenly by none of these sizes. Its last block is 38 samples at
// 64, 102 at 512 and 7 at 77, so every render also covers a short final block.
constexpr int goldenBlockSizes[] = { 64, 512, 77 };
constexpr double goldenRate = 44100.0;

// Impulse, a noise burst, a low and a high sine at different levels, silence for tails.
juce::AudioBuffer<double> goldenInput (int channels)
{
    // 1.5 s is 66150 samples: an impulse at 100, noise from 2000 to 20000, two sines from 22000 to
    // 44000, a 5 kHz sine from 44000 to 56000, then about 10150 samples of silence.
    const int length = (int) (1.5 * goldenRate);
    juce::AudioBuffer<double> b (channels, length);
    b.clear();
    // A fixed seed gives the same noise on every run. The one generator runs channel after
    // channel, so channel 1's noise continues the sequence rather than repeating channel 0's.
    juce::Random rng (340);
    for (int ch = 0; ch < channels; ++ch)
    {
        b.setSample (ch, 100, 0.7);
        for (int i = 2000; i < 20000; ++i)
            b.setSample (ch, i, 0.4 * (2.0 * rng.nextDouble() - 1.0));
        for (int i = 22000; i < 44000; ++i)
            b.setSample (ch, i, 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 41.0 * i / goldenRate)
                                    + 0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * (1000.0 + 700.0 * ch) * i / goldenRate));
        for (int i = 44000; i < 56000; ++i)
            b.setSample (ch, i, 0.9 * std::sin (2.0 * juce::MathConstants<double>::pi * 5000.0 * i / goldenRate));
    }
    return b;
}

juce::AudioBuffer<double> renderCase (const GoldenCase& c, int blockSize)
{
    // A fresh processor for each render, so no state carries from one case or block size to the
    // next.
    PluginProcessor proc;
    const auto set = c.channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    EXPECT_TRUE (proc.setBusesLayout (layout));
    // Fixes the processor's own random draws, which makes renders of one case repeatable.
    proc.setRandomSeed (0x5eed);
    for (const auto& [p, v] : c.settings)
        k340cli::setParameter (proc, p, v);
    // Rate and block size are set last, after layout, seed and parameters, so prepareToPlay sees
    // the final configuration.
    proc.setRateAndBufferSizeDetails (goldenRate, blockSize);
    proc.prepareToPlay (goldenRate, blockSize);

    auto buffer = goldenInput (c.channels);
    juce::MidiBuffer midi;
    // Processes the input in place, one host-sized view at a time; `len` shortens the last block.
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const int len = juce::jmin (blockSize, buffer.getNumSamples() - start);
        // The view points into `buffer`'s channel memory at offset `start`, so processBlock writes
        // straight into the buffer this function returns.
        juce::AudioBuffer<double> block (buffer.getArrayOfWritePointers(), c.channels, start, len);
        proc.processBlock (block, midi);
    }
    return buffer;
}

// FNV-1a over the exact bits of every output sample, channel after channel.
std::uint64_t hashOf (const juce::AudioBuffer<double>& b)
{
    // The standard 64-bit FNV-1a offset basis, with its prime below: XOR each byte, then multiply.
    // Hashing raw bytes makes every mantissa bit and the sign of zero count, and ties the hash to
    // the machine's byte order.
    std::uint64_t h = 14695981039346656037ull;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
    {
        const auto* bytes = reinterpret_cast<const unsigned char*> (b.getReadPointer (ch));
        for (size_t i = 0; i < (size_t) b.getNumSamples() * sizeof (double); ++i)
            h = (h ^ bytes[i]) * 1099511628211ull;
    }
    return h;
}

// Keys look like "echo-feedback/77": case name, slash, block size.
juce::String keyOf (const GoldenCase& c, int blockSize) { return juce::String (c.name) + "/" + juce::String (blockSize); }

// The path comes from the K340_GOLDEN_REFERENCES macro supplied at build time.
juce::File referenceFile() { return juce::File (K340_GOLDEN_REFERENCES); }

// Each line that is not blank and does not start with '#' is "key hash", split at the first space.
// A repeated key keeps its last hash. A file with no entries gives an empty map.
std::map<juce::String, juce::String> readReferences()
{
    std::map<juce::String, juce::String> refs;
    juce::StringArray lines;
    referenceFile().readLines (lines);
    for (const auto& line : lines)
    {
        const auto t = line.trim();
        if (t.isEmpty() || t.startsWithChar ('#'))
            continue;
        refs[t.upToFirstOccurrenceOf (" ", false, false)] = t.fromFirstOccurrenceOf (" ", false, false).trim();
    }
    return refs;
}

// Does nothing unless K340_GOLDEN_DUMP is set. The slash in the key becomes '_', so "mono/64" is
// written as "mono_64.f64". Samples are stored frame by frame, all channels of a sample before the
// next sample.
void dumpRender (const juce::String& key, const juce::AudioBuffer<double>& b)
{
    const char* dir = std::getenv ("K340_GOLDEN_DUMP");
    if (dir == nullptr)
        return;
    const auto file = juce::File (juce::String::fromUTF8 (dir)).getChildFile (key.replaceCharacter ('/', '_') + ".f64");
    file.getParentDirectory().createDirectory();
    juce::MemoryBlock data;
    for (int i = 0; i < b.getNumSamples(); ++i)
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
        {
            const double v = b.getSample (ch, i);
            data.append (&v, sizeof v);
        }
    file.replaceWithData (data.getData(), data.getSize());
}
} // namespace

TEST (GoldenRenders, EverySettingAndBlockSizeMatchesItsStoredReference)
{
    // Any value of the variable, even an empty one, switches to update mode.
    const bool update = std::getenv ("K340_UPDATE_GOLDEN") != nullptr;
    const auto refs = readReferences();
    if (! update)
    {
        // Without references every key would fail, so the test stops at once and names the file it
        // read.
        ASSERT_FALSE (refs.empty()) << "no references in " << referenceFile().getFullPathName();
    }

    // Collected in both modes, but written to disk only in update mode.
    juce::String written = "# Hashes of the golden renders (FNV-1a of the double output); regenerate with K340_UPDATE_GOLDEN=1.\n";
    for (const auto& c : goldenCases())
        for (int blockSize : goldenBlockSizes)
        {
            const auto out = renderCase (c, blockSize);
            const auto key = keyOf (c, blockSize);
            dumpRender (key, out);

            // These sanity checks also run in update mode, so a regenerated reference can never
            // hold a NaN, a peak of 4.0 or more, or a near-silent render with a peak at or below
            // 0.01.
            bool finite = true;
            double peak = 0.0;
            for (int ch = 0; ch < out.getNumChannels(); ++ch)
                for (int i = 0; i < out.getNumSamples(); ++i)
                {
                    finite = finite && std::isfinite (out.getSample (ch, i));
                    peak = std::max (peak, std::abs (out.getSample (ch, i)));
                }
            EXPECT_TRUE (finite) << key;
            EXPECT_LT (peak, 4.0) << key;
            EXPECT_GT (peak, 0.01) << key << " is silent";

            // The hash is formatted as 16 zero-padded hex digits, so it compares as text with the
            // stored entry.
            const auto hash = juce::String::toHexString ((juce::int64) hashOf (out)).paddedLeft ('0', 16);
            written << key << " " << hash << "\n";
            if (! update)
            {
                const auto it = refs.find (key);
                // A missing key stops the test. A hash that differs only records a failure, so
                // every changed render is reported in one run.
                ASSERT_NE (it, refs.end()) << "no reference for " << key;
                EXPECT_EQ (hash, it->second) << key << " no longer renders as its reference";
            }
        }

    if (update)
    {
        // Replaces the whole file, which drops keys of removed cases. In update mode nothing is
        // compared.
        ASSERT_TRUE (referenceFile().replaceWithText (written)) << referenceFile().getFullPathName();
    }
}

// A render must not depend on anything but its input, settings and seed: two instances built
// one after the other give the same bits, so the references above can be trusted.
TEST (GoldenRenders, RepeatedRenderIsBitIdentical)
{
    // Entry 10 is "modulation-slow".
    const auto& c = goldenCases()[10]; // modulation draws from the seeded generator
    EXPECT_EQ (hashOf (renderCase (c, 512)), hashOf (renderCase (c, 512)));
}
