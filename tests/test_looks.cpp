// Image-strip looks: which frame they draw, how clicks change switches and selectors, and
// how buttons spring back, blink and go dark. Everything runs headless on small fixtures.

#include "gui/Artwork.h"
#include "gui/laf/ButtonLook.h"
#include "gui/laf/SliderLook.h"

#include <gtest/gtest.h>

namespace
{
using looks::ButtonLook;
using looks::ShapedSlider;
using looks::ShapedToggleButton;
using looks::SliderLook;

// Gives true only when both images have the same bounds and every pixel colour matches, read
// through read-only bitmap views. Images of different sizes never match, so a frame drawn at the
// wrong size fails the check even where the pixels that overlap agree.
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    // The size check has to come first, because the loops below read b at a's coordinates.
    if (a.getBounds() != b.getBounds())
        return false;
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (da.getPixelColour (x, y) != db.getPixelColour (x, y))
                return false;
    return true;
}

// Gives true only when every pixel has alpha 0; the colour of transparent pixels is ignored. An
// image with no width or height counts as blank.
bool isBlank (const juce::Image& image)
{
    const juce::Image::BitmapData d (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (d.getPixelColour (x, y).getAlpha() != 0)
                return false;
    return true;
}

// What a frame drawn alone into the given area looks like at the component's size.
juce::Image expectedDrawing (juce::Rectangle<int> bounds, const juce::Image& frame, juce::Rectangle<float> area)
{
    // The image is created cleared, so any pixel the frame does not cover stays transparent, as it
    // does in a snapshot where the look draws nothing but the frame. drawImage scales the frame to
    // fill the float area.
    juce::Image image (juce::Image::ARGB, bounds.getWidth(), bounds.getHeight(), true);
    juce::Graphics g (image);
    g.drawImage (frame, area);
    return image;
}

// Builds a single left or right click with the target as both event component and originator. The
// same position serves as the event and mouse-down position, the time as both times, with pressure
// 1, one click and no drag.
juce::MouseEvent click (juce::Component& target, juce::Point<float> position, bool rightButton)
{
    // The looks read the button from these modifiers to choose a direction or a flip.
    const auto mods = rightButton ? juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)
                                  : juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), position, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
             &target, &target, now, position, now, 1, false };
}

// A panel holding one slider with its look, laid out the way the panels do it.
struct SliderFixture
{
    // The slider is added and given its bounds before the look learns its size, and needsAttach is
    // set before the first draw. The parent is large enough for every bounds used below, including
    // the shelf knob at 50, 70.
    SliderFixture (SliderLook::Type type, SliderLook::Mode mode, juce::Rectangle<int> bounds, double min, double max)
        : look (type, mode)
    {
        parent.setSize (784, 300);
        slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        // An interval of 0 keeps values unrounded, so setValue (0.00004) stores exactly that
        // value.
        slider.setRange (min, max, 0.0);
        slider.setLookAndFeel (&look);
        parent.addAndMakeVisible (slider);
        slider.setBounds (bounds);
        // componentSize mirrors the slider's bounds in floats, for example 47 by 65 for the shelf
        // knob.
        look.componentSize = { (float) bounds.getWidth(), (float) bounds.getHeight() };
        look.needsAttach = true;
        draw();   // the first draw attaches the look
    }
    // The destructor body runs before any member is destroyed, so the look is detached while both
    // still exist.
    ~SliderFixture() { slider.setLookAndFeel (nullptr); }

    // The snapshot covers the slider's local bounds at scale 1, so it has the same size as the
    // image from expectedDrawing.
    juce::Image draw() { return slider.createComponentSnapshot (slider.getLocalBounds(), false, 1.0f); }

    juce::Component parent;
    SliderLook look;
    ShapedSlider slider;
};

struct ButtonFixture
{
    // Clicking toggles the state. The look draws at the button's full 60 by 17 size, centred at
    // its midpoint (30, 8.5). blink and momentary are passed straight to the look.
    explicit ButtonFixture (ButtonLook::Type type, bool blink = false, bool momentary = false)
        : look (type, blink, momentary)
    {
        button.setClickingTogglesState (true);
        button.setLookAndFeel (&look);
        button.setSize (60, 17);
        look.drawSize = { 60.0f, 17.0f };
        look.drawCentre = { 30.0f, 8.5f };
        draw();
    }
    ~ButtonFixture() { button.setLookAndFeel (nullptr); }

    juce::Image draw() { return button.createComponentSnapshot (button.getLocalBounds(), false, 1.0f); }

    // look is declared before button, so the button is destroyed first.
    ButtonLook look;
    ShapedToggleButton button;
};

// Counts buttonClicked calls only, which shows whether a spring-back sent a click to listeners.
struct ClickCounter : juce::Button::Listener
{
    void buttonClicked (juce::Button*) override { ++clicks; }
    void buttonStateChanged (juce::Button*) override {}
    int clicks = 0;
};
} // namespace

//==============================================================================
TEST (SliderLook, KnobFrameFollowsTheSliderProportion)
{
    SliderFixture f (SliderLook::shelfKnob, SliderLook::continuous, { 50, 70, 47, 65 }, -10.0, 10.0);
    // 121 frames means indices 0 to 120: the frame is the proportion times 120, rounded, so 0.5
    // gives 60.
    ASSERT_EQ (f.look.frameCount, 121);
    EXPECT_EQ (f.look.frameForProportion (0.5), 60);
    EXPECT_EQ (f.look.frameForProportion (1.0), 120);
    EXPECT_EQ (f.look.frameForProportion (0.0), 0);
    // 60.5 / 120 times 120 is 60.5, which rounds up to 61.
    EXPECT_EQ (f.look.frameForProportion (60.5 / 120.0), 61) << "halves round away from zero";

    // In the range -10 to 10, 0 sits at proportion 0.5, which is frame 60.
    f.slider.setValue (0.0);   // proportion 0.5
    const auto shown = f.draw();
    // The expected area is the slider's width of 47, with a height of 47 × 91 / 93 ≈ 45.99, placed
    // at the top left.
    const juce::Rectangle<float> area (0, 0, 47.0f, 47.0f * 91.0f / 93.0f);
    EXPECT_TRUE (samePixels (shown, expectedDrawing (f.slider.getLocalBounds(), f.look.frames[60], area)));
    // The neighbouring frame must not match, so the pass proves the index and not merely that some
    // frame was drawn.
    EXPECT_FALSE (samePixels (shown, expectedDrawing (f.slider.getLocalBounds(), f.look.frames[59], area)));
    EXPECT_EQ (f.look.drawArea.getPosition(), juce::Point<float> (0, 0)) << "without a target size the frame fills the slider's width";
    EXPECT_FLOAT_EQ (f.look.drawArea.getWidth(), area.getWidth());
    EXPECT_NEAR (f.look.drawArea.getHeight(), area.getHeight(), 1e-4);
}

TEST (SliderLook, TargetSizeAndCentreFractionPlaceTheFrame)
{
    SliderFixture f (SliderLook::smallKnob, SliderLook::continuous, { 0, 0, 120, 70 }, 0.0, 100.0);
    f.look.targetSize = { 34.0f, 34.0f };
    f.look.centreFraction = { 0.5f, 0.0f };
    f.draw();
    // The target is 34 wide and centred at half of 120, so x = 60 - 17 = 43. After the y fraction
    // is stored as 0.5, the frame still starts at y 0.
    EXPECT_FLOAT_EQ (f.look.drawArea.getX(), 60.0f - 17.0f);
    EXPECT_FLOAT_EQ (f.look.drawArea.getWidth(), 34.0f);
    EXPECT_FLOAT_EQ (f.look.centreFraction.y, 0.5f) << "derived from the target height and stored";
    EXPECT_FLOAT_EQ (f.look.drawArea.getY(), 0.0f);
}

TEST (SliderLook, ZeroOverlayShowsAtValuesThatRoundToZero)
{
    SliderFixture f (SliderLook::smallKnob, SliderLook::continuous, { 0, 0, 34, 40 }, 0.0, 100.0);
    f.slider.setValue (0.0);
    const auto atZero = f.draw();
    // 0.00004 rounds to 0 at four decimals, so it must look the same as 0.
    f.slider.setValue (0.00004);
    const auto almostZero = f.draw();
    f.slider.setValue (0.0004);   // still frame 0, but no longer 0 at four decimals
    const auto small = f.draw();
    EXPECT_TRUE (samePixels (atZero, almostZero));
    EXPECT_FALSE (samePixels (atZero, small));
    // A proportion of 0.000004 still picks frame 0, so the difference in the drawing can only come
    // from the zero overlay.
    EXPECT_EQ (f.look.frameForProportion (f.slider.valueToProportionOfLength (0.0004)), 0);
}

TEST (SliderLook, SteppedSelectorWrapsBothWays)
{
    SliderFixture f (SliderLook::widthSelector, SliderLook::stepped, { 0, 0, 29, 19 }, 0.0, 2.0);
    ASSERT_EQ (f.look.frames.size(), 3);
    struct Case { double from; bool right; double to; };
    // Left clicks step up and wrap (2→0, 0→1, 1→2); right clicks step down and wrap (2→1, 0→2).
    for (auto c : { Case { 2, false, 0 }, Case { 2, true, 1 }, Case { 0, true, 2 }, Case { 0, false, 1 }, Case { 1, false, 2 } })
    {
        // The start value is set without notification. mouseDown is then called on the look
        // directly, so only the look's own handling changes the value.
        f.slider.setValue (c.from, juce::dontSendNotification);
        f.look.mouseDown (click (f.slider, { 5, 5 }, c.right));
        EXPECT_EQ (f.slider.getValue(), c.to) << "from " << c.from << (c.right ? " right" : " left");
    }
    f.slider.setValue (1.0);
    // The look's own drawArea is reused here, so this checks which frame is drawn, not where it is
    // placed.
    EXPECT_TRUE (samePixels (f.draw(), expectedDrawing (f.slider.getLocalBounds(), f.look.frames[1], f.look.drawArea)));
}

TEST (SliderLook, ThreeLampSwitchClicksAndWraps)
{
    SliderFixture f (SliderLook::threeLampSwitch, SliderLook::switchMode, { 0, 0, 114, 60 }, 0.0, 2.0);
    f.slider.setValue (2.0, juce::dontSendNotification);
    // Right clicks cycle upward regardless of position: 2→0, then 0→1.
    f.look.mouseDown (click (f.slider, { 10, 10 }, true));
    EXPECT_EQ (f.slider.getValue(), 0.0) << "a right click on the last lamp wraps to the first";
    f.look.mouseDown (click (f.slider, { 10, 10 }, true));
    EXPECT_EQ (f.slider.getValue(), 1.0);

    // Left clicks choose by height in the 60-pixel slider: y 50 gives 2, y 25 gives 1 and y 3
    // gives 0.
    f.look.mouseDown (click (f.slider, { 10, 50 }, false));
    EXPECT_EQ (f.slider.getValue(), 2.0) << "the bottom band selects the last lamp";
    f.look.mouseDown (click (f.slider, { 10, 25 }, false));
    EXPECT_EQ (f.slider.getValue(), 1.0);
    f.look.mouseDown (click (f.slider, { 10, 3 }, false));
    EXPECT_EQ (f.slider.getValue(), 0.0);
}

TEST (SliderLook, LampsOffShowTheDarkLampWhateverTheValue)
{
    SliderFixture f (SliderLook::threeLampSwitch, SliderLook::switchMode, { 0, 0, 114, 60 }, 0.0, 2.0);
    f.slider.setValue (0.0);
    const auto litTop = f.draw();
    // lampsOff overrides the value, so the dark picture looks the same at 0 and at 2.
    f.look.lampsOff = 1;
    const auto darkAt0 = f.draw();
    f.slider.setValue (2.0);
    const auto darkAt2 = f.draw();
    EXPECT_TRUE (samePixels (darkAt0, darkAt2));
    EXPECT_FALSE (samePixels (darkAt0, litTop));
    f.look.lampsOff = 0;
    const auto litBottom = f.draw();
    EXPECT_FALSE (samePixels (litBottom, darkAt2));

    f.look.colourBlind = 1;
    // The test rebuilds the look with setupLook after setting colourBlind, before drawing again.
    // The slider's value must come through unchanged.
    f.look.setupLook (SliderLook::threeLampSwitch);
    EXPECT_FALSE (samePixels (f.draw(), litBottom)) << "colour-blind lamps replace red and green at once";
    EXPECT_EQ (f.slider.getValue(), 2.0);
}

TEST (SliderLook, TwoWaySwitchesSelectByRegion)
{
    SliderFixture tape (SliderLook::tapeSwitch, SliderLook::switchMode, { 0, 0, 59, 95 }, 0.0, 1.0);
    // The tape switch, 59 by 95, is split by height; the formula switch, 102 by 50, is split by
    // width. A right click flips the position wherever it lands.
    tape.look.mouseDown (click (tape.slider, { 30, 80 }, false));
    EXPECT_EQ (tape.slider.getValue(), 1.0) << "the lower half is the second position";
    tape.look.mouseDown (click (tape.slider, { 30, 10 }, false));
    EXPECT_EQ (tape.slider.getValue(), 0.0);
    tape.look.mouseDown (click (tape.slider, { 30, 10 }, true));
    EXPECT_EQ (tape.slider.getValue(), 1.0) << "a right click flips";

    SliderFixture formula (SliderLook::formulaSwitch, SliderLook::switchMode, { 0, 0, 102, 50 }, 0.0, 1.0);
    formula.look.mouseDown (click (formula.slider, { 80, 25 }, false));
    EXPECT_EQ (formula.slider.getValue(), 1.0) << "the right half is the second position";
    formula.look.mouseDown (click (formula.slider, { 20, 25 }, false));
    EXPECT_EQ (formula.slider.getValue(), 0.0);
}

TEST (SliderLook, MouseDownArmsFineDrag)
{
    SliderFixture f (SliderLook::inputKnob, SliderLook::continuous, { 0, 0, 80, 115 }, -18.0, 18.0);
    // Pressing arms the slider's velocity settings: sensitivity 0.01, offset 0.1 and threshold 0,
    // with swapping allowed and velocity mode itself left off.
    f.look.mouseDown (click (f.slider, { 40, 40 }, false));
    EXPECT_DOUBLE_EQ (f.slider.getVelocitySensitivity(), 0.01);
    EXPECT_DOUBLE_EQ (f.slider.getVelocityOffset(), 0.1);
    EXPECT_EQ (f.slider.getVelocityThreshold(), 0);
    EXPECT_TRUE (f.slider.getVelocityModeIsSwappable());
    EXPECT_FALSE (f.slider.getVelocityBasedMode()) << "plain drags stay absolute";
}

TEST (SliderLook, ValueLabelFadesInAndOutAfterASecond)
{
    SliderFixture f (SliderLook::shelfKnob, SliderLook::continuous, { 50, 70, 47, 65 }, -10.0, 10.0);
    ASSERT_NE (f.look.valueLabel, nullptr);
    auto& label = *f.look.valueLabel;
    // The label starts fully transparent. Timer callbacks are called directly with their ids, so
    // the test never waits in real time.
    EXPECT_EQ (label.getAlpha(), 0.0f);

    f.look.mouseEnter (click (f.slider, { 20, 20 }, false));
    ASSERT_TRUE (f.look.isTimerRunning (SliderLook::fadeInTimer));
    EXPECT_EQ (f.look.timerInterval (SliderLook::fadeInTimer), 25);
    // Five 25 ms ticks bring the alpha to exactly 1, and the fade-in timer stops itself.
    for (int i = 0; i < 5; ++i) f.look.timerCallback (SliderLook::fadeInTimer);
    EXPECT_FLOAT_EQ (label.getAlpha(), 1.0f);
    EXPECT_FALSE (f.look.isTimerRunning (SliderLook::fadeInTimer));
    bool clicks = false, childClicks = false;
    label.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_TRUE (clicks) << "a visible label takes clicks for text entry";

    // Leaving starts a one-second delay rather than fading at once.
    f.look.mouseExit (click (f.slider, { 100, 100 }, false));
    EXPECT_TRUE (f.look.isTimerRunning (SliderLook::leaveDelayTimer));
    EXPECT_EQ (f.look.timerInterval (SliderLook::leaveDelayTimer), 1000);
    EXPECT_FLOAT_EQ (label.getAlpha(), 1.0f) << "stays visible until the delay has passed";
    f.look.timerCallback (SliderLook::leaveDelayTimer);
    EXPECT_TRUE (f.look.isTimerRunning (SliderLook::fadeOutTimer));
    EXPECT_EQ (f.look.timerInterval (SliderLook::fadeOutTimer), 50);
    // After the delay, fading out takes ten 50 ms ticks: nine leave some alpha, and the tenth
    // reaches 0 and stops the timer.
    for (int i = 0; i < 9; ++i) f.look.timerCallback (SliderLook::fadeOutTimer);
    EXPECT_GT (label.getAlpha(), 0.0f) << "ten 50 ms steps: about half a second";
    f.look.timerCallback (SliderLook::fadeOutTimer);
    EXPECT_EQ (label.getAlpha(), 0.0f);
    EXPECT_FALSE (f.look.isTimerRunning (SliderLook::fadeOutTimer));
    label.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks) << "an invisible label must not block the knob";
}

TEST (ShapedSlider, RoundKnobIgnoresClicksOutsideItsCircle)
{
    ShapedSlider knob;
    knob.setSize (80, 115);
    // On an 80 by 115 knob with a circular hit shape, the centre (40, 57) and the value box at
    // (40, 105) take clicks, while the corners do not.
    knob.hitShape = ShapedSlider::circle;
    EXPECT_TRUE (knob.hitTest (40, 57));
    EXPECT_FALSE (knob.hitTest (2, 2)) << "corner, outside the circle and the value box";
    EXPECT_FALSE (knob.hitTest (78, 3));
    EXPECT_TRUE (knob.hitTest (40, 105)) << "the value box below the knob still takes clicks";

    ShapedSlider selector;
    selector.setSize (114, 60);
    selector.hitShape = ShapedSlider::rectangle;
    // hitRect is a fraction of the size: 0.35 of a width of 114 is about 40 pixels, so x 30 hits
    // and x 60 misses.
    selector.hitRect = { 0.0f, 0.0f, 0.35f, 1.0f };
    EXPECT_TRUE (selector.hitTest (30, 30));
    EXPECT_FALSE (selector.hitTest (60, 30));
}

//==============================================================================
TEST (ButtonLook, DrawsNothingUntilTheOwnerSetsASize)
{
    ButtonFixture f (ButtonLook::sectionLamp);
    // An empty drawSize makes the look draw nothing at all. Restoring 60 by 17 brings the drawing
    // back.
    f.look.drawSize = {};
    EXPECT_TRUE (isBlank (f.draw()));
    f.look.drawSize = { 60.0f, 17.0f };
    EXPECT_FALSE (isBlank (f.draw()));
}

TEST (ButtonLook, MomentaryButtonSpringsBackWithoutNotifying)
{
    ButtonFixture f (ButtonLook::saveSize, false, true);
    ClickCounter counter;
    f.button.addListener (&counter);
    // This stands in for the click: listeners hear of it once.
    f.button.setToggleState (true, juce::sendNotificationSync);   // what the click did
    ASSERT_EQ (counter.clicks, 1);
    // Releasing a momentary button starts a 300 ms timer. Its tick clears the toggle without a
    // second click notification and stops the timer.
    f.look.mouseUp (click (f.button, { 5, 5 }, false));
    ASSERT_TRUE (f.look.isTimerRunning (ButtonLook::springBackTimer));
    EXPECT_EQ (f.look.timerInterval (ButtonLook::springBackTimer), 300);
    f.look.timerCallback (ButtonLook::springBackTimer);
    EXPECT_FALSE (f.button.getToggleState());
    EXPECT_EQ (counter.clicks, 1);
    EXPECT_FALSE (f.look.isTimerRunning (ButtonLook::springBackTimer));
    f.button.removeListener (&counter);
}

TEST (ButtonLook, LightsOffAndBack)
{
    ButtonFixture f (ButtonLook::barLamp);
    f.button.setToggleState (false, juce::dontSendNotification);
    const auto off = f.draw();
    f.button.setToggleState (true, juce::dontSendNotification);
    const auto on = f.draw();
    ASSERT_FALSE (samePixels (on, off));
    // 1 shows the off picture even while the button is on, -1 repaints without changing the
    // setting, and 0 shows the on picture again.
    f.look.setLightsOff (1);
    EXPECT_TRUE (samePixels (f.draw(), off));
    f.look.setLightsOff (-1);
    EXPECT_TRUE (samePixels (f.draw(), off)) << "-1 only repaints";
    f.look.setLightsOff (0);
    EXPECT_TRUE (samePixels (f.draw(), on));
}

TEST (ButtonLook, LinkedValueOverlayShowsOnlyAtZero)
{
    ButtonFixture f (ButtonLook::sectionLamp);
    f.button.setToggleState (true, juce::dontSendNotification);
    // While the switch is on, a linked value of exactly 0 draws a different picture from 0.01.
    f.look.linkedValue = 0.0f;
    const auto amber = f.draw();
    f.look.linkedValue = 0.01f;
    const auto green = f.draw();
    EXPECT_FALSE (samePixels (amber, green));
    f.button.setToggleState (false, juce::dontSendNotification);
    f.look.linkedValue = 0.0f;
    const auto offAtZero = f.draw();
    f.look.linkedValue = 0.5f;
    EXPECT_TRUE (samePixels (offAtZero, f.draw())) << "the overlay only shows while the switch is on";
}

TEST (ButtonLook, ColourBlindRebuildKeepsTheState)
{
    ButtonFixture f (ButtonLook::sectionLamp);
    f.button.setToggleState (true, juce::dontSendNotification);
    f.look.linkedValue = 1.0f;
    const auto normal = f.draw();
    f.look.colourBlind = 1;
    // Rebuilding for colour blindness keeps the toggle on. The drawing then equals frame 1 of the
    // colour-blind artwork, drawn over the whole 60 by 17.
    f.look.setupLook (ButtonLook::sectionLamp);
    const auto colourBlind = f.draw();
    EXPECT_TRUE (f.button.getToggleState());
    EXPECT_FALSE (samePixels (normal, colourBlind));
    EXPECT_TRUE (samePixels (colourBlind, expectedDrawing (f.button.getLocalBounds(),
                                                           Artwork::frames (Artwork::Picture::sectionLampColourBlind)[1], { 0, 0, 60, 17 })));
}

TEST (ButtonLook, CopyButtonShowsTheDirectionOfTheActiveSlot)
{
    ButtonFixture f (ButtonLook::abCopy, false, true);
    ASSERT_EQ (f.look.frames.size(), 4);
    // Compares the addresses of the pixel memory, so equality means the image shares the frame's
    // pixel data, not just equal colours.
    auto pixels = [] (const juce::Image& i) { return juce::Image::BitmapData (i, juce::Image::BitmapData::readOnly).data; };
    EXPECT_EQ (pixels (f.look.offImage), pixels (f.look.frames[0]));
    // Direction 1 uses frames 2 and 3 as off and on; direction 0 returns to frames 0 and 1. For
    // the bypass button, direction 1 changes nothing.
    f.look.selectCopyDirection (1);
    EXPECT_EQ (pixels (f.look.offImage), pixels (f.look.frames[2]));
    EXPECT_EQ (pixels (f.look.onImage), pixels (f.look.frames[3]));
    f.look.selectCopyDirection (0);
    EXPECT_EQ (pixels (f.look.onImage), pixels (f.look.frames[1]));

    ButtonFixture other (ButtonLook::bypass);
    other.look.selectCopyDirection (1);
    EXPECT_EQ (pixels (other.look.offImage), pixels (other.look.frames[0])) << "only the copy button has a second pair";
}

TEST (ButtonLook, BlinkAlternatesTheOnPicture)
{
    ButtonFixture f (ButtonLook::presetSaveAs, true, false);
    auto pixels = [] (const juce::Image& i) { return juce::Image::BitmapData (i, juce::Image::BitmapData::readOnly).data; };
    // Releasing a blinking button starts the blink timer. Each tick switches the on picture
    // between frames 0 and 1.
    f.look.mouseUp (click (f.button, { 5, 5 }, false));
    ASSERT_TRUE (f.look.isTimerRunning (ButtonLook::blinkTimer));
    f.look.timerCallback (ButtonLook::blinkTimer);
    EXPECT_EQ (pixels (f.look.onImage), pixels (f.look.frames[0]));
    f.look.timerCallback (ButtonLook::blinkTimer);
    EXPECT_EQ (pixels (f.look.onImage), pixels (f.look.frames[1]));
}

TEST (ShapedToggleButton, HitAreaNarrowsTheClickableBounds)
{
    ShapedToggleButton lofi;
    lofi.setSize (100, 18);
    EXPECT_TRUE (lofi.hitTest (90, 9)) << "the default area is the whole button";
    // hitArea is a fraction of the size: 0.6 of 100 puts the edge at 60, so x 59 hits and x 61
    // misses.
    lofi.hitArea = { 0.0f, 0.0f, 0.6f, 1.0f };
    EXPECT_TRUE (lofi.hitTest (59, 9));
    EXPECT_FALSE (lofi.hitTest (61, 9));
    EXPECT_FALSE (lofi.hitTest (95, 9));
}
