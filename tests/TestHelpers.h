#pragma once

// Helpers shared by the test files.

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

template <typename Sample>
bool allFinite (const juce::AudioBuffer<Sample>& b)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (ch, i)))
                return false;
    return true;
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
} // namespace k340test
