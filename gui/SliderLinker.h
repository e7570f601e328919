#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class ProcessorLink;

// Couples two knobs: turning one turns the other by the same amount, in the opposite or the
// same direction, measured from reference values taken when the link is switched on or the
// modifier keys change. Shift alone couples oppositely and Shift+Alt in parallel even while
// the link is off.
class SliderLinker : public juce::MouseListener,
                     private juce::Slider::Listener
{
public:
    SliderLinker (ProcessorLink&, juce::Slider& first, juce::Slider& second,
                  bool opposite = true, bool bothWays = true);
    ~SliderLinker() override;

    void enableLink (bool on);
    bool isLinkOn() const noexcept { return linkOn; }

    void mouseDown (const juce::MouseEvent&) override;
    void sliderValueChanged (juce::Slider*) override;

    // Where the modifier keys come from; tests replace it.
    std::function<juce::ModifierKeys()> modifiers = [] { return juce::ModifierKeys::getCurrentModifiersRealtime(); };

    float firstReference = 0.0f, secondReference = 0.0f;

private:
    void takeReferences();

    ProcessorLink& link;
    juce::Slider& first;
    juce::Slider& second;
    bool linkOn = false;
    bool opposite, bothWays;
    bool lastShiftOnly = false, lastShiftAlt = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SliderLinker)
};
