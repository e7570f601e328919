#pragma once

// Helpers shared by the test files.

#include "cli/Render.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace k340test
{
// Sets a mono or stereo layout and prepares the processor as a host would.
inline void prepareProcessor (PluginProcessor& processor, double rate, int blockSize, int channels = 2)
{
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    ASSERT_TRUE (processor.setBusesLayout (layout));
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);
}

// A host transport that only tells whether it plays.
struct TransportHead : juce::AudioPlayHead
{
    bool playing = false;
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        return info;
    }
};

template <typename Sample>
bool allFinite (const juce::AudioBuffer<Sample>& b)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (ch, i)))
                return false;
    return true;
}

// The one split-block check for any stateful unit: input run through a fresh unit in one piece
// and through another in uneven pieces (1, 14, 27, ... samples) must give the same bits.
// makeUnit() returns a prepared unit; process (unit, block) processes a block in place.
template <typename MakeUnit, typename Process>
void expectSplitBlocksMatchOneBlock (MakeUnit&& makeUnit, Process&& process, const juce::AudioBuffer<double>& input)
{
    auto whole = input;
    auto split = input;
    auto a = makeUnit();
    auto b = makeUnit();
    process (a, whole);
    const int n = split.getNumSamples();
    for (int start = 0, len = 1; start < n; start += len, len = len % 97 + 13)
    {
        juce::AudioBuffer<double> piece (split.getArrayOfWritePointers(), split.getNumChannels(), start, juce::jmin (len, n - start));
        process (b, piece);
    }
    for (int ch = 0; ch < input.getNumChannels(); ++ch)
        for (int i = 0; i < n; ++i)
        {
            ASSERT_TRUE (std::isfinite (whole.getSample (ch, i)));
            ASSERT_EQ (whole.getSample (ch, i), split.getSample (ch, i)) << "channel " << ch << ", sample " << i;
        }
}

// Builds a processor and its editor as a host does, runs the check, then destroys the editor
// before the processor.
inline void runWithinPluginEditor (const std::function<void (PluginProcessor&, juce::AudioProcessorEditor&)>& check)
{
    auto processor = std::make_unique<PluginProcessor>();
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    check (*processor, *editor);
    processor->editorBeingDeleted (editor.get());
    editor.reset();
}
// A processor with the helpers most processor tests need.
struct ProcessorFixture : ::testing::Test
{
    std::unique_ptr<PluginProcessor> proc = std::make_unique<PluginProcessor>();
    juce::MidiBuffer midi;

    void set (Globals::Param p, float value) { k340cli::setParameter (*proc, p, value); }

    // Parameter changes reach the chain at the start of the next block; an empty block hands
    // them over as a host's parameter flush does.
    void flush()
    {
        juce::AudioBuffer<float> empty (2, 0);
        proc->processBlock (empty, midi);
    }

    void prepare (double rate, int block, int channels = 2) { prepareProcessor (*proc, rate, block, channels); }

    static juce::AudioBuffer<float> impulse (int channels, int length, int at = 0)
    {
        juce::AudioBuffer<float> b (channels, length);
        b.clear();
        for (int ch = 0; ch < channels; ++ch)
            b.setSample (ch, at, 0.5f);
        return b;
    }

    static juce::AudioBuffer<float> noise (int channels, int length, float amplitude, int seed = 1)
    {
        juce::Random r (seed);
        juce::AudioBuffer<float> b (channels, length);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < length; ++i)
                b.setSample (ch, i, amplitude * (2.0f * r.nextFloat() - 1.0f));
        return b;
    }

    // Runs a whole buffer through in blocks of the given size (float entry point).
    void run (juce::AudioBuffer<float>& b, int block)
    {
        for (int start = 0; start < b.getNumSamples(); start += block)
        {
            const int len = std::min (block, b.getNumSamples() - start);
            juce::AudioBuffer<float> chunk (b.getArrayOfWritePointers(), b.getNumChannels(), start, len);
            proc->processBlock (chunk, midi);
        }
    }

    static int firstNonZero (const juce::AudioBuffer<float>& b, int ch)
    {
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (std::abs (b.getSample (ch, i)) > 1.0e-6f)
                return i;
        return -1;
    }

    static bool allFinite (const juce::AudioBuffer<float>& b) { return k340test::allFinite (b); }
};
} // namespace k340test
