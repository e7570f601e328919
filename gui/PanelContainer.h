#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "gui/BottomBar.h"
#include "gui/FadeOverlay.h"
#include "gui/MainPanel.h"
#include "gui/TransportPanel.h"

#include <functional>
#include <memory>

class ProcessorLink;

// Fills the editor window: stacks the tape deck, the main panel and the bottom bar, draws
// the top strip and the collapsed-bar strip, places the expand buttons and the hiss knob,
// and runs the temporary bypass: Ctrl+Alt held over one of 13 knobs switches its effect off
// until both keys are released.
class PanelContainer : public juce::Component,
                       private juce::Button::Listener,
                       private juce::Slider::Listener,
                       private juce::MultiTimer
{
public:
    explicit PanelContainer (ProcessorLink&);
    ~PanelContainer() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void sliderValueChanged (juce::Slider*) override;

    enum Timers { bypassGestureTimer = 8 };
    void timerCallback (int timerID) override;

    // The knobs the temporary bypass acts on, in order.
    juce::Array<juce::Slider*> bypassableKnobs();
    juce::Rectangle<float> hissIndicatorArea() const;

    // Where the gesture reads the keys and the pointer; tests replace them.
    std::function<juce::ModifierKeys()> modifiers = [] { return juce::ModifierKeys::getCurrentModifiersRealtime(); };
    std::function<bool (juce::Component&)> pointerOver = [] (juce::Component& c) { return c.isMouseOverOrDragging (true); };

    looks::ButtonLook fxExpandLook { looks::ButtonLook::expandDeck, false, false };
    juce::ToggleButton fxExpand;
    looks::ButtonLook barExpandLook { looks::ButtonLook::expandBar, false, false };
    juce::ToggleButton barExpand;
    FadeOverlay fadeOverlay;
    TransportPanel transport;
    MainPanel mainPanel;
    BottomBar bottomBar;
    looks::SliderLook hissLook { looks::SliderLook::smallKnob, looks::SliderLook::continuous };
    looks::ShapedSlider hiss;

    static constexpr int fxDefault = 1, barDefault = 0;   // expansion when nothing is stored

private:
    void buttonClicked (juce::Button*) override {}
    void disableEffect (juce::Slider&);
    void enableEffect (juce::Slider&);

    ProcessorLink& link;
    juce::Image hissIndicator;
    ScaledImage topStrip, collapsedStrip;
    juce::Rectangle<float> shownHissArea;
    bool anyBypassed = true;   // so a first release also re-enables flags left off elsewhere
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> hissAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PanelContainer)
};
