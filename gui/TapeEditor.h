#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "gui/AboutWindow.h"
#include "gui/PanelContainer.h"
#include "gui/ProcessorLink.h"

class PluginProcessor;

// The plug-in window for now: the panel container at the design's size, with the expand
// buttons resizing the window behind the fade. The top bar, settings menu and free resizing
// are still to come; a hidden bypass toggle stands in for the top bar's so that the deck's
// power hot spot works.
class TapeEditor : public juce::AudioProcessorEditor,
                   private juce::Button::Listener
{
public:
    explicit TapeEditor (PluginProcessor&);
    ~TapeEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    static constexpr int designWidth = 784;
    // Design height for the panel combination: 787, 457, 630 or 300.
    static int baseHeightFor (bool deckShown, bool barShown);

    ProcessorLink link;
    PanelContainer container;
    juce::ToggleButton bypassButton;
    AboutWindow about;

private:
    void buttonClicked (juce::Button*) override;
    void applySize();

    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> bypassAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TapeEditor)
};
