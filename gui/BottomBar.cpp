/*
 * Builds the bottom strip's controls, binds each named one to its host parameter, lays them out
 * from 784 x 177 design units and keeps the lamps and veil following the processor. The
 * constructor wires each control to its look and attachment, then starts two timers. The lamp
 * timer reads the tape switch and bypass every 200 ms and hands lamp states to the looks through
 * setLights. The veil timer steps veilOpacity every 25 ms, and paintOverChildren draws it.
 * buttonClicked handles the section switches, which darken a section's inner lamps, and the two
 * hot spots, which move the mode lever.
 */
#include "gui/BottomBar.h"

#include "gui/Artwork.h"
#include "gui/ProcessorLink.h"

BottomBar::BottomBar (ProcessorLink& l) : link (l)
{
    const auto picture = Artwork::image (Artwork::Picture::bottomBar);
    background.setSource (picture);
    // Replaces the header's 354 / 1568 fallback with the loaded picture's own ratio; jmax keeps an
    // image of zero width from dividing by zero.
    backgroundAspect = (float) picture.getHeight() / (float) juce::jmax (1, picture.getWidth());
    auto& state = link.valueTreeState();

    // The control's name is set to its parameter id; an empty id, as the hot spots pass, leaves
    // the button unbound, so it acts only through buttonClicked.
    const auto setUpButton = [&] (juce::Button& b, BL& look, const juce::String& id)
    {
        b.setName (id);
        b.setClickingTogglesState (true);
        b.setLookAndFeel (&look);
        b.addListener (this);
        addAndMakeVisible (b);
        if (id.isNotEmpty())
            buttonAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (state, id, b));
    };
    // Unlike buttons, every slider gets an attachment, so each one needs a parameter id that
    // exists in the value-tree state.
    const auto setUpSlider = [&] (Slider& s, SL& look, const juce::String& id)
    {
        s.setName (id);
        s.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        s.setLookAndFeel (&look);
        addAndMakeVisible (s);
        sliderAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, id, s));
    };

    lofiOn.hitArea = { 0.0f, 0.0f, 0.6f, 1.0f };
    setUpButton (lofiOn, lofiLook, pLofiBtn);
    setUpSlider (lofiRange, lofiRangeLook, pLofiRangeSldr);
    setUpButton (modulationOn, modulationLook, pWFActvBtn);
    modeLeverLook.showValueBox = false;
    setUpSlider (modeLever, modeLeverLook, pModModeSWSldr);
    setUpButton (fastSpot, fastLook, {});
    setUpButton (slowSpot, slowLook, {});
    setUpButton (flangeOn, flangeLook, pFlangeBtn);
    setUpSlider (flutter, flutterLook, pFPercSldr);
    setUpSlider (wow, wowLook, pWPercSldr);
    setUpButton (delayOn, delayLook, pDeCiActvBtn);
    delaySpeed.hitShape = Slider::rectangle;
    delaySpeed.hitRect = { 0.0f, 0.0f, 0.35f, 1.0f };
    setUpSlider (delaySpeed, delaySpeedLook, pDeCiRateSldr);
    setUpSlider (feedback, feedbackLook, pDeCiFeedbackSldr);
    setUpSlider (offset, offsetLook, pDeCiOffsetSldr);
    setUpSlider (blend, blendLook, pDeCiBlendSldr);
    setUpSlider (lowPass, lowPassLook, pDeCiLPSldr);
    setUpSlider (highPass, highPassLook, pDeCiHPSldr);

    // The section lamps start in the right state.
    buttonClicked (&modulationOn);
    // These calls must come after the attachments above, which have already set each toggle from
    // its stored parameter, so the lamps match the saved setting rather than the buttons'
    // defaults.
    buttonClicked (&delayOn);
    startTimer (lampTimer, 200);
    startTimer (veilTimer, 25);
    // Runs one lamp tick at once so the lamps are right before the first 200 ms pass; the -1 start
    // values make every setLights call in it reach its look.
    timerCallback (lampTimer);
}

BottomBar::~BottomBar()
{
    // The timers stop first so no callback touches the controls during teardown.
    stopTimer (lampTimer);
    stopTimer (veilTimer);
    sliderAttachments.clear();
    buttonAttachments.clear();
    // Every child's look pointer is cleared before the members are destroyed, so no child refers
    // to a look object while the bar is torn down.
    for (auto* child : getChildren())
        child->setLookAndFeel (nullptr);
}

//==============================================================================
void BottomBar::resized()
{
    const float W = (float) getWidth(), H = (float) getHeight();
    const auto place = [&] (juce::Component& c, float x, float y, float w, float h)
    {
        // Maps design units to pixels on each axis, truncating; on a 1568 x 354 pixel bar the
        // lo-fi lamp at x 69, width 100 becomes x 138, width 200.
        c.setBounds ((int) (x * W / 784.0f), (int) (y * H / 177.0f), (int) (w * W / 784.0f), (int) (h * H / 177.0f));
    };
    const auto button = [&] (juce::Button& b, BL& look, float x, float y, float w, float h)
    {
        place (b, x, y, w, h);
        // The look takes the button's pixel size and centre after placement, so this must follow
        // place.
        look.drawSize = { (float) b.getWidth(), (float) b.getHeight() };
        look.drawCentre = look.drawSize * 0.5f;
        look.needsAttach = true;
    };
    // Knobs turn over their whole range in a drag of twice their height.
    const auto knob = [&] (Slider& s, SL& look, float x, float y, float w, float h)
    {
        place (s, x, y, w, h);
        look.componentSize = { (float) s.getWidth(), (float) s.getHeight() };
        look.needsAttach = true;
        // jmax keeps the sensitivity at 1 or more while the bar has zero height; a 70-unit knob on
        // a 177-pixel bar is 70 pixels high and needs a 140-pixel drag.
        s.setMouseDragSensitivity (juce::jmax (1, (int) (2.0f * (float) s.getHeight())));
    };
    const auto smallKnob = [&] (Slider& s, SL& look, float x, float y, float w, float h)
    {
        knob (s, look, x, y, w, h);
        look.centreFraction.x = 0.5f;
        // The checks keep the previous target when the bar has zero width or height; at 784 x 177
        // pixels the target is 17 x 17.
        if (17.0f * W / 784.0f > 0) look.targetSize.x = 17.0f * W / 784.0f;
        if (17.0f * H / 177.0f > 0) look.targetSize.y = 17.0f * H / 177.0f;
    };

    button (lofiOn, lofiLook, 69, 24, 100, 17.5f);
    knob (lofiRange, lofiRangeLook, 74, 77.5f, 45, 70);
    button (modulationOn, modulationLook, 203.5f, 24, 100, 17.5f);

    knob (modeLever, modeLeverLook, 272.5f, 83.5f, 33.75f, 42);
    modeLeverLook.centreFraction = { 0.5f, 1.0f };
    if (14.85f * W / 784.0f > 0) modeLeverLook.targetSize.x = 14.85f * W / 784.0f;
    if (18.48f * H / 177.0f > 0) modeLeverLook.targetSize.y = 18.48f * H / 177.0f;
    // Overrides the 2 x height set inside knob, so this line must stay after it; the 42-unit lever
    // on a 177-pixel bar needs a 33-pixel drag.
    modeLever.setMouseDragSensitivity (juce::jmax (1, (int) (0.8f * (float) modeLever.getHeight())));

    // The hot spots lie over the lever (x 272.5 to 306.25, y 83.5 to 125.5): fast over its lower
    // end, slow over its upper end.
    button (fastSpot, fastLook, 270, 109, 33.75f, 16.5f);
    button (slowSpot, slowLook, 270, 77.5f, 33.75f, 16.5f);
    button (flangeOn, flangeLook, 146, 75, 51, 51);
    knob (flutter, flutterLook, 307.5f, 77.5f, 45, 70);
    knob (wow, wowLook, 220, 77.5f, 45, 70);
    button (delayOn, delayLook, 527, 24, 100, 17.5f);
    knob (delaySpeed, delaySpeedLook, 672.5f, 74, 114, 60);
    delaySpeedLook.targetSize = {};
    knob (feedback, feedbackLook, 438.5f, 77.5f, 44.5f, 70);
    knob (offset, offsetLook, 517, 77.5f, 44.5f, 70);
    knob (blend, blendLook, 594.5f, 77.5f, 45.5f, 70);
    smallKnob (lowPass, lowPassLook, 669.5f, 24, 60, 35);
    smallKnob (highPass, highPassLook, 417, 24, 60, 35);
}

void BottomBar::paint (juce::Graphics& g)
{
    const float W = (float) getWidth();
    // The height follows the width and the picture's ratio, not getHeight, so the artwork never
    // stretches; at 784 pixels wide with the 354 / 1568 ratio it is 177 high, and whatever falls
    // below a shorter bar is clipped.
    background.draw (g, { 0.0f, 0.0f, W, W * backgroundAspect });
}

juce::Rectangle<float> BottomBar::veilArea() const
{
    const float W = (float) getWidth(), H = (float) getHeight();
    // Leaves 5 % margins left and right and the bottom 12 % uncovered; at 784 x 177 the area is x
    // 39.2, width 705.6, height 155.76.
    return { 0.05f * W, 0.0f, 0.9f * W, 0.88f * H };
}

void BottomBar::paintOverChildren (juce::Graphics& g)
{
    if (veilOpacity > 0.0f)
    {
        g.setColour (juce::Colours::black.withAlpha (veilOpacity));
        g.fillRect (veilArea());
    }
}

//==============================================================================
// A section switched off shows its lamps dark. The design leaves open what a switch-off
// shows while the tape stages are out; dark is what every other rule shows then.
int BottomBar::sectionOffValue (bool sectionOn) const
{
    return sectionOn ? 0 : 1;
}

void BottomBar::buttonClicked (juce::Button* b)
{
    if (b == &delayOn)
    {
        // Sets the speed lamps straight from the switch; while tape or bypass is active and the
        // section is on, the next lamp tick sets them back to 1 within 200 ms.
        delaySpeedLook.lampsOff = sectionOffValue (delayOn.getToggleState());
        delaySpeed.repaint();
        repaint();
    }
    else if (b == &modulationOn)
    {
        // Going through setLights keeps flangeLights in step with what the look shows, so the lamp
        // timer's comparison stays valid.
        setLights (flangeLook, flangeLights, sectionOffValue (modulationOn.getToggleState()));
        repaint();
    }
    else if (b == &fastSpot)
        modeLever.setValue (0.0, juce::sendNotificationAsync);
    else if (b == &slowSpot)
        modeLever.setValue (1.0, juce::sendNotificationAsync);
}

// Only a change reaches the look, so an idle bar repaints nothing.
void BottomBar::setLights (BL& look, int& applied, int value)
{
    // applied holds the value last handed to the look.
    if (applied == value)
        return;
    applied = value;
    look.setLightsOff (value);
}

void BottomBar::timerCallback (int timerID)
{
    // Read once per tick and shared by both branches.
    const float tape = link.value (Globals::TapeSW);
    if (timerID == lampTimer)
    {
        // Both values are truncated to int before the OR, so either one at 1 turns the lamps to 1,
        // while values under 1 count as 0; tape 1 with bypass 0 gives 1.
        const bool off = ((int) tape | (int) link.value (Globals::Bypass)) != 0;
        setLights (lofiLook, lofiLights, off ? 1 : 0);
        setLights (modulationLook, modulationLights, off ? 1 : 0);
        // The flange lamp follows tape and bypass only while modulation is on; when modulation is
        // off, buttonClicked has set it to 1 and this tick leaves it.
        if (modulationOn.getToggleState())
            setLights (flangeLook, flangeLights, off ? 1 : 0);
        setLights (delayLook, delayLights, off ? 1 : 0);
        // The speed lamps skip setLights and compare lampsOff directly; they change here only
        // while the delay section is on.
        if (delayOn.getToggleState() && delaySpeedLook.lampsOff != (off ? 1 : 0))
        {
            delaySpeedLook.lampsOff = off ? 1 : 0;
            delaySpeed.repaint();
        }
    }
    else if (timerID == veilTimer)
    {
        // Steps of 0.05 per 25 ms tick take the veil from 0 to the 0.4 cap in 8 ticks, 200 ms, and
        // back the same way; tape values other than exactly 0 or 1 leave the veil where it is.
        if (tape == 1.0f && veilOpacity != 0.4f)
        {
            veilOpacity = (float) juce::jmin (0.4, (double) veilOpacity + 0.05);
            // Only the veil rectangle, rounded out to whole pixels, is repainted.
            repaint (veilArea().getSmallestIntegerContainer());
        }
        else if (tape == 0.0f && veilOpacity != 0.0f)
        {
            veilOpacity = (float) juce::jmax (0.0, (double) veilOpacity - 0.05);
            repaint (veilArea().getSmallestIntegerContainer());
        }
    }
}
