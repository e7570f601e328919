#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "gui/ProcessorLink.h"
#include "plugin/PluginProcessor.h"
#include "TestHelpers.h"

#include <cstdlib>
#include <memory>

namespace juce
{
// The framework's own message-loop step on Linux; lets a test deliver posted messages
// (async clicks, async slider notifications) without a modal loop.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace panels_test
{
// Delivers every message already posted (and any that those post in turn).
inline void pumpMessages (int rounds = 20)
{
    for (int i = 0; i < rounds; ++i)
        while (juce::dispatchNextMessageOnSystemQueue (true)) {}
}

// Each test gets a data root of its own, so options written by one test (they go into the
// preset files) never reach the next.
class ScopedDataRoot
{
public:
    ScopedDataRoot()
    {
        if (const char* given = std::getenv ("XDG_DATA_HOME"))
            previous = given;
        const auto base = previous.isNotEmpty() ? juce::File (previous) : juce::File::getSpecialLocation (juce::File::tempDirectory);
        folder = base.getChildFile ("panels-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
        folder.createDirectory();
        setenv ("XDG_DATA_HOME", folder.getFullPathName().toRawUTF8(), 1);
    }
    ~ScopedDataRoot()
    {
        if (previous.isNotEmpty())
            setenv ("XDG_DATA_HOME", previous.toRawUTF8(), 1);
        folder.deleteRecursively();
    }
    juce::File folder;

private:
    juce::String previous;
};

// A processor, its link and a clean process-wide raw-input value.
class PanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ProcessWideSwitches::shared().meterRawInput.store (1.0f);
        processor = std::make_unique<PluginProcessor>();
        link = std::make_unique<ProcessorLink> (*processor);
    }
    void TearDown() override
    {
        pumpMessages();
        link.reset();
        processor.reset();
    }

    // Sets a host parameter to a real value, as the host would.
    void setParameter (const juce::String& id, float realValue)
    {
        auto* p = processor->getValueTreeState().getParameter (id);
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (p->convertTo0to1 (realValue));
    }
    // The host transport as the processor sees it on its next block.
    void setPlaying (bool playing)
    {
        static k340test::TransportHead head;
        head.playing = playing;
        if (! prepared)
        {
            processor->prepareToPlay (44100.0, 256);
            prepared = true;
        }
        processor->setPlayHead (&head);
        juce::AudioBuffer<float> block (2, 256);
        block.clear();
        juce::MidiBuffer midi;
        processor->processBlock (block, midi);
    }
    bool prepared = false;

    float parameter (const juce::String& id)
    {
        auto* p = processor->getValueTreeState().getParameter (id);
        return p->convertFrom0to1 (p->getValue());
    }

    ScopedDataRoot dataRoot;
    std::unique_ptr<PluginProcessor> processor;
    std::unique_ptr<ProcessorLink> link;
};

// A mouse event on a component, for calling mouse handlers directly.
inline juce::MouseEvent mouseEventOn (juce::Component& c, juce::Point<float> position = {}, juce::ModifierKeys mods = {})
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, position, now, 1, false);
}

// Paints a component into an image; with K340_SNAPSHOT_DIR set it is also written there as
// a PNG for a person to look at.
inline juce::Image snapshot (juce::Component& c, const juce::String& name)
{
    auto image = c.createComponentSnapshot (c.getLocalBounds(), false, 1.0f);
    if (const char* dir = std::getenv ("K340_SNAPSHOT_DIR"))
    {
        const auto file = juce::File (juce::String::fromUTF8 (dir)).getChildFile (name + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
    return image;
}

// Mean brightness (0 ... 1) of an area of an image.
inline float brightness (const juce::Image& image, juce::Rectangle<int> area)
{
    area = area.getIntersection (image.getBounds());
    double sum = 0.0;
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x, ++n)
            sum += image.getPixelAt (x, y).getPerceivedBrightness();
    return n > 0 ? (float) (sum / n) : 0.0f;
}
} // namespace panels_test
