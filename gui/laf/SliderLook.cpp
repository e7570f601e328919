/*
 * Draws sliders from picture strips in three modes. Continuous knobs pick a frame from the value's
 * proportion, stepped controls show the frame at the integer value, and switches draw every region
 * unlit with the selected one lit. On its first draw the look attaches to its slider as a mouse
 * listener. In stepped and switch modes its mouseDown sets the value, and the start of a drag
 * disables the slider. For continuous knobs with a value box, three timers fade the label in on
 * hover and out a second after the mouse leaves. ShapedSlider limits hit-testing to a fractional
 * rectangle or a circle.
 */
#include "gui/laf/SliderLook.h"

#include "gui/Artwork.h"

#include <cmath>

namespace looks
{
namespace
{
using Artwork::Picture;

// valid is false for types with no strip, and the picture that comes with it is then ignored.
struct Strip { Picture picture; bool valid; };

Strip stripFor (int type)
{
    switch (type)
    {
        case SliderLook::silverKnob:       return { Picture::silverKnob, true };
        case SliderLook::inputKnob:        return { Picture::inputKnob, true };
        case SliderLook::outputKnob:       return { Picture::outputKnob, true };
        case SliderLook::smallKnob:        return { Picture::smallKnob, true };
        case SliderLook::shelfKnob:        return { Picture::shelfKnob, true };
        case SliderLook::biasKnob:         return { Picture::biasKnob, true };
        case SliderLook::shelfLever:       return { Picture::shelfLever, true };
        case SliderLook::lofiKnob:         return { Picture::lofiKnob, true };
        case SliderLook::modulationKnob:   return { Picture::modulationKnob, true };
        case SliderLook::delayKnob:        return { Picture::delayKnob, true };
        case SliderLook::blendKnob:        return { Picture::blendKnob, true };
        case SliderLook::modeLever:        return { Picture::modeLever, true };
        case SliderLook::widthSelector:    return { Picture::widthSelector, true };
        case SliderLook::sensitivityScrew: return { Picture::sensitivityScrew, true };
        // Switch types and none land here; switches load their pictures separately in setupLook.
        default:                           return { Picture::topStrip, false };
    }
}

// Upper half unlit, lower half lit.
void splitHalves (Picture picture, juce::Image (&pair)[2])
{
    const auto halves = Artwork::cutIntoFrames (Artwork::image (picture), 2);
    pair[0] = halves[0];
    pair[1] = halves[1];
}

bool isSwitchType (int type)
{
    return type == SliderLook::threeLampSwitch || type == SliderLook::tapeSwitch
        || type == SliderLook::formulaSwitch || type == SliderLook::speedSwitch;
}
} // namespace

SliderLook::SliderLook (Type t, Mode m) : mode (m), type (t)
{
    setupLook (t);
}

SliderLook::~SliderLook()
{
    // The slider keeps the drag callback, which captures this look, so the destructor clears it
    // along with the mouse listener.
    stopTimer (fadeInTimer);
    stopTimer (fadeOutTimer);
    stopTimer (leaveDelayTimer);
    if (attachedSlider != nullptr)
    {
        attachedSlider->removeMouseListener (this);
        if (mode != continuous)
            attachedSlider->onDragStart = nullptr;   // it refers to this look
    }
}

void SliderLook::setupLook (Type t)
{
    type = t;
    frames.clear();
    zeroOverlay = {};
    switchOverlay = {};
    // Everything is cleared first so that a change of type leaves no pictures from the previous
    // one.
    for (auto& pair : switchImages)
        pair[0] = pair[1] = {};

    if (isSwitchType (t))
    {
        if (t == threeLampSwitch)
        {
            juce::Image lamp[2];
            splitHalves (colourBlind != 0 ? Picture::barLampsColourBlind : Picture::barLamps, lamp);
            // All three lamp regions share one unlit/lit pair.
            for (auto& pair : switchImages) { pair[0] = lamp[0]; pair[1] = lamp[1]; }
            switchOverlay = Artwork::image (Picture::barLampsDark);
            frameCount = 3;
        }
        else
        {
            const Picture first = t == tapeSwitch ? Picture::tapeOn : t == formulaSwitch ? Picture::formula900 : Picture::speed15;
            const Picture second = t == tapeSwitch ? Picture::tapeThru : t == formulaSwitch ? Picture::formula456 : Picture::speed30;
            splitHalves (first, switchImages[0]);
            splitHalves (second, switchImages[1]);
            frameCount = 2;
        }
        // Switches return before the strip is loaded, so their frame list stays empty.
        return;
    }

    const auto strip = stripFor (t);
    if (! strip.valid)
        return;
    frames = Artwork::frames (strip.picture);
    // frameCount comes from the artwork entry rather than the list size, which is why each draw
    // still checks the index against frames.size().
    frameCount = Artwork::entry (strip.picture).frames;
    if (t == smallKnob)
        zeroOverlay = Artwork::image (Picture::smallKnobZero);
}

int SliderLook::frameForProportion (double proportion) const
{
    // std::lround rounds halves away from zero, as the frame choice needs.
    const auto index = (int) std::lround ((double) (frameCount - 1) * proportion);
    return juce::jlimit (0, juce::jmax (0, frameCount - 1), index);
}

//==============================================================================
void SliderLook::attachTo (juce::Slider& slider)
{
    getSliderLayout (slider);   // sets the label font height
    attachedSlider = &slider;
    slider.addMouseListener (this, false);   // a second registration is ignored

    if (mode == switchMode || mode == stepped)
    {
        // The framework slider never drags these; only the clicks below change them.
        slider.onDragStart = [this]
        {
            // A slider with type none stays enabled while dragged.
            if (type != none && attachedSlider != nullptr)
                attachedSlider->setEnabled (false);
        };
        if (slider.getTextBoxPosition() != juce::Slider::NoTextBox)
            slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        if (valueLabel != nullptr)
            valueLabel->setVisible (false);
    }
    else if (showValueBox)
    {
        slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, (int) componentSize.x, (int) (componentSize.y * 0.01f));
        // The label starts transparent, and startFadeIn brings it up on hover.
        if (valueLabel != nullptr)
            valueLabel->setAlpha (0.0f);   // fades in on hover
    }
    else if (slider.getTextBoxPosition() != juce::Slider::NoTextBox)
        slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);

    needsAttach = false;
}

void SliderLook::updateDrawArea()
{
    const auto& first = frames.isEmpty() ? juce::Image() : frames.getReference (0);
    const float aspect = first.isValid() ? (float) first.getHeight() / (float) first.getWidth() : 1.0f;
    // When a centre fraction or target size is set, the picture is targetSize.x wide with the
    // first frame's aspect. A missing centre fraction is derived once and written back. Example: a
    // target width of 40 in an 80-wide component gives a centre fraction of 0.25, so the picture's
    // left edge lands at 0.
    if (centreFraction.x > 0 || centreFraction.y > 0 || targetSize.x > 0 || targetSize.y > 0)
    {
        const float width = targetSize.x, height = width * aspect;
        if (centreFraction.x == 0 && componentSize.x > 0)
            centreFraction.x = targetSize.x * 0.5f / componentSize.x;
        if (centreFraction.y == 0 && height > 0)
            centreFraction.y = targetSize.y * 0.5f / height;
        drawArea = { centreFraction.x * componentSize.x - width * 0.5f, centreFraction.y * height - height * 0.5f, width, height };
    }
    else
    {
        // Without those settings the picture spans the component's width. The aspect is 1 when
        // there is no frame.
        drawArea = { 0.0f, 0.0f, componentSize.x, componentSize.x * aspect };
    }
}

void SliderLook::drawRotarySlider (juce::Graphics& g, int, int, int, int, float, float, float, juce::Slider& slider)
{
    if (needsAttach)
        attachTo (slider);
    updateDrawArea();

    const double value = slider.getValue();
    if (mode == continuous)
    {
        if (frames.isEmpty())
            return;
        const int index = frameForProportion (slider.valueToProportionOfLength (value));
        if (index < frames.size())
            g.drawImage (frames.getReference (index), drawArea);
        // The zero overlay appears when the value rounds to 0 at four decimals. Example: 0.00004
        // shows it, but 0.0001 does not.
        if (zeroOverlay.isValid() && std::round (value * 10000.0) / 10000.0 == 0.0)
            g.drawImage (zeroOverlay, drawArea);
        return;
    }
    if (mode == stepped)
    {
        // The value is truncated to an index, and a value outside the list draws nothing.
        const int index = (int) value;
        if (index >= 0 && index < frames.size())
            g.drawImage (frames.getReference (index), drawArea);
        return;
    }

    // Switch mode.
    const float w = componentSize.x, h = componentSize.y;
    if (type == threeLampSwitch)
    {
        for (int i = 0; i < 3; ++i)
            switchRegions[i] = { 0.0f, h * (float) i / 3.0f, w, h / 3.0f };
        // A non-zero lampsOff draws the dark overlay in every band and lights none.
        if (lampsOff != 0)
        {
            for (auto& r : switchRegions)
                g.drawImage (switchOverlay, r);
            return;
        }
        for (int i = 0; i < 3; ++i)
            g.drawImage (switchImages[i][0], switchRegions[i]);
        // Example: a value of 1.7 lights band 1.
        const int lit = (int) value;
        if (lit >= 0 && lit < 3)
            g.drawImage (switchImages[lit][1], switchRegions[lit]);
        return;
    }
    if (! isSwitchType (type))
        return;
    if (type == tapeSwitch)
    {
        // The tape switch splits top and bottom; the other two-way switches split left and right.
        switchRegions[0] = { 0.0f, 0.0f, w, h * 0.5f };
        switchRegions[1] = { 0.0f, h * 0.5f, w, h * 0.5f };
    }
    else
    {
        switchRegions[0] = { 0.0f, 0.0f, w * 0.5f, h };
        switchRegions[1] = { w * 0.5f, 0.0f, w * 0.5f, h };
    }
    g.drawImage (switchImages[0][0], switchRegions[0]);
    g.drawImage (switchImages[1][0], switchRegions[1]);
    // Only a value of exactly 1.0 lights the second region; every other value lights the first.
    const int lit = value == 1.0 ? 1 : 0;
    g.drawImage (switchImages[lit][1], switchRegions[lit]);
}

//==============================================================================
void SliderLook::mouseDown (const juce::MouseEvent& e)
{
    if (type == none || attachedSlider == nullptr)
        return;
    auto& slider = *attachedSlider;

    // Ctrl-left-drag or right-drag switches the framework slider to fine, velocity-based drag.
    slider.setVelocityModeParameters (0.01, 0, 0.1, true,
                                      e.mods.isLeftButtonDown() ? juce::ModifierKeys::ctrlModifier
                                                                : juce::ModifierKeys::rightButtonModifier);
    if (mode == stepped)
        handleStepClick (e);
    else if (mode == switchMode)
        handleSwitchClick (e);
}

void SliderLook::handleStepClick (const juce::MouseEvent& e)
{
    auto& slider = *attachedSlider;
    const int current = (int) slider.getValue();
    int next;
    if (e.mods.isRightButtonDown())
        next = current - 1 < 0 ? stepCount - 1 : current - 1;
    else
        next = current + 1 >= stepCount ? 0 : current + 1;
    slider.setValue (next, juce::sendNotificationSync);
}

void SliderLook::handleSwitchClick (const juce::MouseEvent& e)
{
    auto& slider = *attachedSlider;
    // The click position is rounded to whole pixels in slider coordinates, the space the stored
    // regions use.
    const auto pos = e.getEventRelativeTo (&slider).position.roundToInt().toFloat();
    const double value = slider.getValue();
    if (type == threeLampSwitch)
    {
        if (e.mods.isRightButtonDown())
        {
            // Right-click cycles 0, 1, 2, 0. The notification is asynchronous, unlike the stepped
            // clicks.
            slider.setValue (value + 1 > 2 ? 0 : value + 1, juce::sendNotificationAsync);
            return;
        }
        // A left click sets the band under the pointer. A click outside all three bands changes
        // nothing.
        for (int i = 0; i < 3; ++i)
            if (switchRegions[i].contains (pos))
            {
                slider.setValue (i, juce::sendNotificationAsync);
                return;
            }
        return;
    }
    if (! isSwitchType (type))
        return;
    if (e.mods.isRightButtonDown())
        slider.setValue (value == 0 ? 1 : 0, juce::sendNotificationAsync);
    else
        slider.setValue (switchRegions[0].contains (pos) ? 0 : 1, juce::sendNotificationAsync);
}

void SliderLook::mouseEnter (const juce::MouseEvent&) { startFadeIn(); }
void SliderLook::mouseMove (const juce::MouseEvent&)  { startFadeIn(); }

void SliderLook::startFadeIn()
{
    if (mode != continuous || ! showValueBox || valueLabel == nullptr)
        return;
    stopTimer (fadeOutTimer);
    stopTimer (leaveDelayTimer);
    // Each move restarts the fade-in and cancels any pending fade-out. At 0.2 per 25 ms, the label
    // goes from invisible to opaque in 125 ms.
    startTimer (fadeInTimer, 25);
}

void SliderLook::mouseExit (const juce::MouseEvent&)
{
    if (mode != continuous || ! showValueBox || valueLabel == nullptr)
        return;
    // The fade-out is only considered a second after the mouse leaves.
    startTimer (leaveDelayTimer, 1000);
}

void SliderLook::timerCallback (int timerID)
{
    if (valueLabel == nullptr)
    {
        // With no label there is nothing to fade, so whichever timer fired is stopped.
        stopTimer (timerID);
        return;
    }
    auto& label = *valueLabel;
    if (timerID == fadeInTimer)
    {
        const float alpha = juce::jmin (1.0f, label.getAlpha() + 0.2f);
        label.setAlpha (alpha);
        if (alpha >= 1.0f)
            stopTimer (fadeInTimer);
    }
    else if (timerID == leaveDelayTimer)
    {
        const bool held = attachedSlider != nullptr && attachedSlider->isMouseButtonDown (true);
        // While the slider is held, the label is hovered or its editor is open, the timer keeps
        // running and checks again every second.
        if (held || label.isMouseOver (true) || label.getCurrentTextEditor() != nullptr)
            return;   // look again in a second
        stopTimer (leaveDelayTimer);
        stopTimer (fadeInTimer);
        startTimer (fadeOutTimer, 50);
    }
    else if (timerID == fadeOutTimer)
    {
        // At 0.1 per 50 ms, the label fades out fully in about 500 ms. Values under 0.001 snap to
        // 0, and the editor is then closed with its edits discarded.
        const float alpha = juce::jmax (0.0f, label.getAlpha() - 0.1f);
        label.setAlpha (alpha < 0.001f ? 0.0f : alpha);
        if (label.getAlpha() <= 0.0f)
        {
            stopTimer (fadeOutTimer);
            label.hideEditor (true);
        }
    }
    // An invisible label never blocks the knob under it.
    label.setInterceptsMouseClicks (label.getAlpha() >= 0.01f, label.getAlpha() >= 0.01f);
}

//==============================================================================
juce::Label* SliderLook::createSliderTextBox (juce::Slider& slider)
{
    // The slider owns the label; the look keeps a pointer to it so it can fade the label and
    // update its font.
    auto* label = LookAndFeel_V4::createSliderTextBox (slider);
    label->setJustificationType (juce::Justification::centred);
    label->setFont (font);
    label->setColour (juce::Label::textColourId, juce::Colours::white);
    label->setColour (juce::Label::textWhenEditingColourId, juce::Colours::white);
    label->setColour (juce::Label::backgroundColourId, juce::Colours::black.withAlpha ((juce::uint8) 0x99));
    label->setColour (juce::Label::backgroundWhenEditingColourId, juce::Colours::black);
    label->setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    label->setColour (juce::Label::outlineWhenEditingColourId, juce::Colours::transparentBlack);
    label->setColour (juce::TextEditor::textColourId, juce::Colours::white);
    label->setColour (juce::TextEditor::backgroundColourId, juce::Colours::black);
    label->setColour (juce::TextEditor::highlightedTextColourId, juce::Colours::white);
    valueLabel = label;
    // A hover box starts invisible and lets clicks through until it fades in.
    if (mode == continuous && showValueBox)
    {
        label->setAlpha (0.0f);
        label->setInterceptsMouseClicks (false, false);
    }
    return label;
}

juce::Slider::SliderLayout SliderLook::getSliderLayout (juce::Slider& slider)
{
    // Without a parent, the primary display's width is used. If neither exists, the design width
    // of 784 applies.
    float parentWidth = 784.0f;
    if (auto* parent = slider.getParentComponent())
        parentWidth = (float) parent->getWidth();
    else if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        parentWidth = (float) display->totalArea.getWidth();

    // Example: a parent width of 784 gives a box 125 x 17 with a font height of 13.6. The box is
    // centred horizontally and its centre sits about 8.8 pixels above the slider's bottom edge.
    const int boxWidth = (int) (0.16f * parentWidth);
    const int boxHeight = (int) (0.835f * parentWidth * 0.027f);
    juce::Slider::SliderLayout layout;
    // The slider bounds are left empty; drawRotarySlider ignores the passed rectangle and draws in
    // drawArea.
    layout.sliderBounds = {};
    layout.textBoxBounds = { (int) (0.5f * (float) slider.getWidth()) - boxWidth / 2,
                             (int) ((float) slider.getHeight() - 0.835f * parentWidth * 0.0135f) - boxHeight / 2,
                             boxWidth, boxHeight };
    font.setHeight (juce::jmax (1.0f, (float) boxHeight * 0.8f));
    if (valueLabel != nullptr)
        valueLabel->setFont (font);
    return layout;
}

void SliderLook::fillTextEditorBackground (juce::Graphics&, int, int, juce::TextEditor& editor)
{
    editor.setJustification (juce::Justification::centred);
    // The editor takes the label font's height and horizontal scale, and this is reapplied each
    // time its background is filled.
    editor.applyFontToAllText (juce::Font (font.getHeight()).withHorizontalScale (font.getHorizontalScale()));
}

//==============================================================================
bool ShapedSlider::hitTest (int x, int y)
{
    const float W = (float) getWidth(), H = (float) getHeight();
    const float fx = (float) x, fy = (float) y;
    if (hitShape == rectangle)
        return hitRect.getX() * W <= fx && fx < (hitRect.getX() + hitRect.getWidth()) * W
            && hitRect.getY() * H <= fy && fy < (hitRect.getY() + hitRect.getHeight()) * H;
    if (hitShape == circle)
    {
        // The radius is the smaller half-side, computed with integer division, times
        // circleRadiusFactor. Example: a 100 x 80 slider with both factors at 1 has radius 40,
        // centred at 50, 40. Points outside the circle are still accepted inside valueBoxRect.
        const float r = (float) juce::jmin (getWidth() / 2, getHeight() / 2) * circleRadiusFactor;
        const float dx = fx - 0.5f * W * circleCentreFactor.x, dy = fy - 0.5f * H * circleCentreFactor.y;
        if (dx * dx + dy * dy <= r * r)
            return true;
        return valueBoxRect.getX() * W <= fx && fx < (valueBoxRect.getX() + valueBoxRect.getWidth()) * W
            && valueBoxRect.getY() * H <= fy && fy < (valueBoxRect.getY() + valueBoxRect.getHeight()) * H;
    }
    // Any other shape accepts every point.
    return true;
}
} // namespace looks
