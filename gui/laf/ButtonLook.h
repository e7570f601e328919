#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace looks
{
// Draws a toggle button from a two-frame strip (off over on), with optional spring-back,
// blinking, lights-off, a linked-value overlay and colour-blind lamp pictures.
// One look per button, owned by the panel; the panel tells it where to draw after layout.
class ButtonLook : public juce::LookAndFeel_V4,
                   public juce::MouseListener,
                   private juce::MultiTimer
{
public:
    // The value is the design's button-type number.
    enum Type : int
    {
        hotSpot = 0, sectionLamp = 2, barLamp = 3, bypass = 5, polarity = 6, abSelect = 19,
        abCopy = 20, settings = 21, presetSave = 25, presetSaveAs = 26, presetPrevious = 27,
        presetNext = 28, saveSize = 29, link = 33, expandDeck = 46, expandBar = 47,
        rawInput = 48, flange = 51, widenerStage = 52
    };

    ButtonLook (Type type, bool blinkOnRelease, bool momentary);
    ~ButtonLook() override;

    // (Re)loads the strip of a type; call again after changing colourBlind.
    void setupLook (Type type);
    // A/B copy button only: picture pair for copying A to B (0) or B to A (non-zero).
    void selectCopyDirection (int bActive);
    // -1: repaint only; 0: normal; anything else: the button looks off in both states.
    void setLightsOff (int value);

    int type;
    int colourBlind = 0;
    bool blinkPhase = true;
    bool blinkOnRelease;
    juce::Component::SafePointer<juce::Button> attachedButton;
    bool momentary;
    int frameCount = 2;
    juce::Array<juce::Image> frames;
    juce::Image onImage, offImage, overlay;
    juce::Point<float> drawSize;            // set by the panel after layout
    juce::Point<float> drawCentre;
    bool needsAttach = true;
    int releaseDelayMs = 300;               // momentary spring-back delay
    float linkedValue = 0.0f;               // overlay shows only while this is exactly 0

    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    void mouseUp (const juce::MouseEvent&) override;

    enum Timers { springBackTimer = 3, blinkTimer = 4 };
    void timerCallback (int timerID) override;
    bool isTimerRunning (int timerID) const noexcept { return juce::MultiTimer::isTimerRunning (timerID); }
    int timerInterval (int timerID) const noexcept { return juce::MultiTimer::getTimerInterval (timerID); }

private:
    void repaintButton();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ButtonLook)
};

// A toggle button that reacts to the mouse only inside a rectangle given as fractions of
// its bounds (the bottom bar's lo-fi switch reacts on its left 60 %).
class ShapedToggleButton : public juce::ToggleButton
{
public:
    using juce::ToggleButton::ToggleButton;
    bool hitTest (int x, int y) override;

    juce::Rectangle<float> hitArea { 0.0f, 0.0f, 1.0f, 1.0f };
};
} // namespace looks
