#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace looks
{
// Draws a slider from an image strip (a knob frame per angle, lamp switches, a step
// selector) and adds the clicks, fine drag and fading value label a plain slider lacks.
// One look per slider, owned by the panel; the panel tells it the slider's size after layout.
class SliderLook : public juce::LookAndFeel_V4,
                   public juce::MouseListener,
                   private juce::MultiTimer
{
public:
    // The value is the design's look-type number.
    enum Type : int
    {
        none = 0, silverKnob = 1, inputKnob = 2, outputKnob = 3, smallKnob = 9,
        shelfKnob = 10, biasKnob = 11, threeLampSwitch = 14, tapeSwitch = 18,
        formulaSwitch = 19, speedSwitch = 20, shelfLever = 21, lofiKnob = 23,
        modulationKnob = 24, delayKnob = 25, blendKnob = 26, modeLever = 27,
        widthSelector = 28, sensitivityScrew = 29
    };
    enum Mode : int { continuous = 0, switchMode = 1, stepped = 2 };

    SliderLook (Type type, Mode mode);
    ~SliderLook() override;

    // (Re)loads the pictures of a type; call again after changing colourBlind.
    void setupLook (Type type);

    // Frame a continuous knob shows at a proportion 0..1 (halves round away from zero).
    int frameForProportion (double proportion) const;

    int mode;
    int type;
    int colourBlind = 0;          // 1: colour-blind lamp pictures (three-lamp switch)
    bool showValueBox = true;
    int stepCount = 3;            // positions of a stepped selector
    int frameCount = 100;
    juce::Array<juce::Image> frames;
    juce::Rectangle<float> drawArea;        // where the frame was last drawn
    juce::Image zeroOverlay;                // small knob only: drawn at value 0
    juce::Point<float> componentSize { 90.0f, 90.0f };   // set by the panel after layout
    juce::Point<float> targetSize;          // drawn width/height; 0 means the slider width
    juce::Point<float> centreFraction;      // centre of the frame as fractions; 0: derived
    bool needsAttach = true;                // next draw registers with the slider
    juce::Component::SafePointer<juce::Label> valueLabel;      // created by createSliderTextBox
    juce::Component::SafePointer<juce::Slider> attachedSlider;
    juce::Font font { 17.0f };
    int lampsOff = 0;                       // three-lamp switch: every lamp without power

    // Switch mode: click and draw regions, and per region the unlit and lit picture.
    juce::Rectangle<float> switchRegions[3];
    juce::Image switchImages[3][2];
    juce::Image switchOverlay;

    // Fine drag, step and switch clicks.
    void mouseDown (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    // LookAndFeel
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float startAngle, float endAngle, juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int, int, juce::TextEditor&) override {}

    // Label fading, exposed so tests can step it without waiting.
    enum Timers { fadeInTimer = 0, fadeOutTimer = 1, leaveDelayTimer = 2 };
    void timerCallback (int timerID) override;
    bool isTimerRunning (int timerID) const noexcept { return juce::MultiTimer::isTimerRunning (timerID); }
    int timerInterval (int timerID) const noexcept { return juce::MultiTimer::getTimerInterval (timerID); }

private:
    void attachTo (juce::Slider&);
    void updateDrawArea();
    void handleSwitchClick (const juce::MouseEvent&);
    void handleStepClick (const juce::MouseEvent&);
    void startFadeIn();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SliderLook)
};

// A slider that reacts to the mouse only inside a circle or a rectangle of its bounds.
class ShapedSlider : public juce::Slider
{
public:
    enum HitShape { wholeBounds = 0, rectangle = 1, circle = 2 };

    using juce::Slider::Slider;
    bool hitTest (int x, int y) override;

    int hitShape = wholeBounds;
    juce::Point<float> circleCentreFactor { 1.0f, 1.0f };   // centre = factor * half size
    float circleRadiusFactor = 1.0f;
    juce::Rectangle<float> hitRect { 1.0f, 1.0f, 1.0f, 1.0f };      // fractions of the bounds
    juce::Rectangle<float> valueBoxRect { 0.1f, 0.8f, 0.8f, 0.2f }; // also hit by a circle
};
} // namespace looks
