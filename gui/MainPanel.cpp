/*
 * Builds and runs the central panel. The constructor gives each control a look, a listener and,
 * when it has a parameter id, an attachment. It then restores the link, meter-theme and screw
 * settings from the link's extra values and starts a 250 ms refresh timer. resized maps every
 * control from the 784 x 255 layout onto the current size and tells each look the size it is drawn
 * at. Clicks, drags and the timer keep meter sensitivity, the theme pictures, the section lamps
 * and the dimmed lamps in step, and a hidden toggle tells the host when extra values changed.
 */
#include "gui/MainPanel.h"

#include "gui/Artwork.h"
#include "gui/ProcessorLink.h"

#include <cmath>

// With lampsOff at 0 the base look draws the switch as usual. Otherwise the component is split
// into two halves and each position's picture is drawn into its own half. For example, a 102 x 50
// formula switch gets two 51 x 50 halves side by side.
void DimmableSwitchLook::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                           float sliderPos, float startAngle, float endAngle, juce::Slider& slider)
{
    if (lampsOff == 0)
    {
        looks::SliderLook::drawRotarySlider (g, x, y, width, height, sliderPos, startAngle, endAngle, slider);
        return;
    }
    // Without power both positions show their unlit picture.
    const float w = componentSize.x, h = componentSize.y;
    // The tape switch stacks its two positions top and bottom; the other switches place them left
    // and right.
    const bool stacked = type == tapeSwitch;
    const juce::Rectangle<float> a = stacked ? juce::Rectangle<float> (0, 0, w, h * 0.5f) : juce::Rectangle<float> (0, 0, w * 0.5f, h);
    const juce::Rectangle<float> b = stacked ? juce::Rectangle<float> (0, h * 0.5f, w, h * 0.5f) : juce::Rectangle<float> (w * 0.5f, 0, w * 0.5f, h);
    g.drawImage (switchImages[0][0], a);
    g.drawImage (switchImages[1][0], b);
}

namespace
{
// Round knobs take the mouse only inside the circle of their width (and on the value label).
void makeRound (looks::ShapedSlider& s)
{
    // Both factors are relative to the slider's size. For example, an 80 x 115 knob gets a centre
    // factor of 1 and 80 / 115 = 0.70, and a radius factor of 40 / min (40, 57) = 1. jmax (1, ...)
    // keeps a zero width or height before layout from dividing by zero.
    s.hitShape = looks::ShapedSlider::circle;
    const float w = (float) s.getWidth(), h = (float) juce::jmax (1, s.getHeight());
    s.circleCentreFactor = { 1.0f, w / h };
    s.circleRadiusFactor = (float) (s.getWidth() / 2) / (float) juce::jmax (1, juce::jmin (s.getWidth() / 2, s.getHeight() / 2));
}
} // namespace

// Each meter reads its own channel (0 left, 1 right) through lambdas that capture the link by
// reference, so the link must outlive the panel.
MainPanel::MainPanel (ProcessorLink& l)
    : leftMeter (l, [&l] { return l.inputRms (0); }, [&l] { return l.inputPeak (0); },
                 [&l] { return l.outputRms (0); }, [&l] { return l.outputPeak (0); }, LevelMeter::leftUnit),
      rightMeter (l, [&l] { return l.inputRms (1); }, [&l] { return l.inputPeak (1); },
                  [&l] { return l.outputRms (1); }, [&l] { return l.outputPeak (1); }, LevelMeter::rightUnit),
      linker (l, input, output),
      link (l)
{
    leftMeter.setPartner (&rightMeter);
    rightMeter.setPartner (&leftMeter);
    for (auto* meter : { &leftMeter, &rightMeter })
    {
        addAndMakeVisible (meter);
        // The panel listens to mouse events on the meters so that mouseDown can flip the meter
        // theme when either meter is clicked.
        meter->addMouseListener (this, false);
    }

    auto& state = link.valueTreeState();
    // Shared setup for every rotary control. The name becomes the parameter id, and only a
    // non-empty id gets an attachment. Controls that store their value elsewhere pass {} and set
    // their name afterwards.
    const auto setUpSlider = [&] (Slider& s, looks::SliderLook& look, const juce::String& id)
    {
        s.setName (id);
        s.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        s.setLookAndFeel (&look);
        s.addListener (this);
        addAndMakeVisible (s);
        if (id.isNotEmpty())
            sliderAttachments.push_back (std::make_unique<SliderAttachment> (state, id, s));
    };
    // Same pattern for toggles: a click flips the state, and an attachment is made only for a
    // non-empty id.
    const auto setUpButton = [&] (juce::Button& b, looks::ButtonLook& look, const juce::String& id)
    {
        b.setName (id);
        b.setClickingTogglesState (true);
        b.setLookAndFeel (&look);
        b.addListener (this);
        addAndMakeVisible (b);
        if (id.isNotEmpty())
            buttonAttachments.push_back (std::make_unique<ButtonAttachment> (state, id, b));
    };

    // The screw is not a host parameter: range -5 ... 5 in steps of 0.1.
    screw.setRange (-5.0, 5.0, 0.1);
    screwLook.showValueBox = false;
    setUpSlider (screw, screwLook, {});
    // The name is set after setUpSlider, which set it to the empty id. With no attachment, the
    // screw's value lives only in the link's extra values.
    screw.setName (Globals::pVuScrewSldr);
    // With this listener, mouseUp stores the screw value once per drag rather than on every step.
    screw.addMouseListener (this, false);

    setUpSlider (input, inputLook, pInputSldr);
    setUpSlider (output, outputLook, pOutputSldr);
    setUpButton (linkButton, linkLook, {});
    // The link button is named after setup for the same reason as the screw. Its state is stored
    // as an extra value in buttonClicked, not through an attachment.
    linkButton.setName (Globals::pLinkBtn);
    shelfPosLook.showValueBox = false;
    setUpSlider (shelfPos, shelfPosLook, pShelfPosBtn);
    // The two hot spots have no parameter; buttonClicked turns a click into a shelfPos value of
    // 1.0 or 0.0.
    setUpButton (shelfUp, shelfUpLook, {});
    setUpButton (shelfDown, shelfDownLook, {});
    setUpButton (lowShelfOn, lowShelfLook, pLSActvBtn);
    setUpSlider (lowShelfGain, lowShelfGainLook, pLSGainSldr);
    setUpButton (highShelfOn, highShelfLook, pHSActvBtn);
    setUpSlider (highShelfGain, highShelfGainLook, pHSGainSldr);
    setUpButton (lowBiasOn, lowBiasLook, pLowBiasActvBtn);
    setUpSlider (lowBiasRange, lowBiasRangeLook, pLowBiasSldr);
    setUpButton (highBiasOn, highBiasLook, pHighBiasActvBtn);
    setUpSlider (highBiasRange, highBiasRangeLook, pHighBiasSldr);
    setUpSlider (tapeSwitch, tapeLook, pTapeModeSldr);
    setUpSlider (formulaSwitch, formulaLook, pTapeModelSldr);
    setUpSlider (speedSwitch, speedLook, pTapeIpsSldr);

    themeToggle.setClickingTogglesState (true);
    themeToggle.addListener (this);
    infoDumpToggle.setName (pInfoDump);
    infoDumpToggle.setClickingTogglesState (true);
    // The hidden toggle is never added as a child, but its attachment lets a programmatic click
    // change the pInfoDump parameter.
    buttonAttachments.push_back (std::make_unique<ButtonAttachment> (state, pInfoDump, infoDumpToggle));

    // Stored toggles are state + 1, so 0 means never stored: the link defaults to on and the
    // meter theme to modern.
    const int storedLink = (int) ((double) link.extra (Globals::pLinkBtn) - 1.0);
    // A stored 2 gives 1 (on) and a stored 1 gives 0 (off). A value that was never stored gives
    // -1, which is also nonzero, so the link starts on.
    linkButton.setToggleState (storedLink != 0, juce::dontSendNotification);
    linker.enableLink (storedLink != 0);
    // Only a stored 2 yields a positive value and the classic theme; 0 and 1 both give modern.
    themeToggle.setToggleState ((double) link.extra (Globals::pMeterThemeBtn) - 1.0 > 0.0, juce::dontSendNotification);
    // The toggle was set without notification, so the handler is called directly to load the
    // matching pictures and meter theme.
    buttonClicked (&themeToggle);
    // setValue keeps the stored number within the screw's range and step. Because no notification
    // is sent, the sensitivity is then applied by hand.
    screw.setValue ((double) link.extra (Globals::pVuScrewSldr), juce::dontSendNotification);
    leftMeter.setSensitivity ((float) screw.getValue());
    rightMeter.setSensitivity ((float) screw.getValue());

    lightsOff.setSource (Artwork::image (Artwork::Picture::mainPanelLightsOff));
    // Sets each lamp's linkedValue from the knob values the attachments have just loaded.
    mirrorKnobsIntoLamps();
    startTimer (refreshTimer, 250);
    // Calling the callback at once applies the lights-off state before the first tick.
    // lastLightsState starts at -1, so this first pass always runs.
    timerCallback (refreshTimer);
}

MainPanel::~MainPanel()
{
    // The timer stops first so that no callback runs on a half-destroyed panel. The attachments
    // are then released before the controls they hold.
    stopTimer (refreshTimer);
    for (auto* meter : { &leftMeter, &rightMeter })
        meter->removeMouseListener (this);
    screw.removeMouseListener (this);
    sliderAttachments.clear();
    buttonAttachments.clear();
    // Every child's look is cleared so that no control keeps pointing at a look member while
    // members are destroyed.
    for (auto* child : getChildren())
        child->setLookAndFeel (nullptr);
}

//==============================================================================
void MainPanel::placeSlider (juce::Slider& s, looks::SliderLook& look, float x, float y, float w, float h)
{
    // Positions are given in 784 x 255 layout units. At 1568 x 510 both factors are 2, so the
    // input knob at (240.5, 138.5, 80, 115) lands at (481, 277, 160, 230).
    const float sx = (float) getWidth() / 784.0f, sy = (float) getHeight() / 255.0f;
    s.setBounds ((int) (x * sx), (int) (y * sy), (int) (w * sx), (int) (h * sy));
    // The look gets the truncated pixel size the control actually received, and needsAttach is set
    // so the look knows that size changed.
    look.componentSize = { (float) s.getWidth(), (float) s.getHeight() };
    look.needsAttach = true;
}

void MainPanel::placeButton (juce::Button& b, looks::ButtonLook* look, float x, float y, float w, float h)
{
    const float sx = (float) getWidth() / 784.0f, sy = (float) getHeight() / 255.0f;
    b.setBounds ((int) (x * sx), (int) (y * sy), (int) (w * sx), (int) (h * sy));
    // A null look skips the look update. drawCentre is the middle of the button in its own
    // coordinates.
    if (look != nullptr)
    {
        look->drawSize = { (float) b.getWidth(), (float) b.getHeight() };
        look->drawCentre = look->drawSize * 0.5f;
        look->needsAttach = true;
    }
}

void MainPanel::resized()
{
    const float sx = (float) getWidth() / 784.0f, sy = (float) getHeight() / 255.0f;
    // The right meter starts at 398 = 196 + 202 units, exactly where the left one ends.
    leftMeter.setBounds ((int) (196 * sx), (int) (25 * sy), (int) (202 * sx), (int) (101.5f * sy));
    rightMeter.setBounds ((int) (398 * sx), (int) (25 * sy), (int) (202 * sx), (int) (101.5f * sy));

    placeSlider (screw, screwLook, 380.5f, 105, 35, 35);
    placeSlider (input, inputLook, 240.5f, 138.5f, 80, 115);
    placeSlider (output, outputLook, 469.5f, 138.5f, 80, 115);
    placeButton (linkButton, &linkLook, 382, 231.5f, 33, 20);
    placeSlider (shelfPos, shelfPosLook, 94, 74.5f, 33.75f, 42);
    placeButton (shelfUp, &shelfUpLook, 94, 65, 33.75f, 17.5f);
    placeButton (shelfDown, &shelfDownLook, 94, 102.5f, 33.75f, 17.5f);
    placeButton (lowShelfOn, &lowShelfLook, 30, 42.5f, 60, 17);
    placeSlider (lowShelfGain, lowShelfGainLook, 50.5f, 70, 46.5f, 65);
    placeButton (highShelfOn, &highShelfLook, 127.5f, 42.5f, 60, 17);
    placeSlider (highShelfGain, highShelfGainLook, 122.5f, 70, 46.5f, 65);
    placeButton (lowBiasOn, &lowBiasLook, 30, 134, 60, 17);
    placeSlider (lowBiasRange, lowBiasRangeLook, 50.5f, 161, 46.5f, 65);
    placeButton (highBiasOn, &highBiasLook, 127.5f, 134, 60, 17);
    placeSlider (highBiasRange, highBiasRangeLook, 122.5f, 161, 46.5f, 65);
    placeSlider (tapeSwitch, tapeLook, 367, 136.5f, 59, 95);
    placeSlider (formulaSwitch, formulaLook, 633, 69.5f, 102.5f, 50.5f);
    placeSlider (speedSwitch, speedLook, 633, 160, 102.5f, 50.5f);

    // makeRound reads each knob's final size, so it runs after every control is placed. Switches,
    // the lever and buttons are left as placed.
    for (auto* knob : { &screw, &input, &output, &lowShelfGain, &highShelfGain, &lowBiasRange, &highBiasRange })
        makeRound (*knob);
}

void MainPanel::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    // While Bypass is nonzero the lights-off picture covers the whole background, which is why
    // applyLightsOff repaints everything when bypass changes.
    background.draw (g, area);
    if (link.value (Globals::Bypass) != 0.0f)
        lightsOff.draw (g, area);
}

void MainPanel::paintOverChildren (juce::Graphics& g)
{
    // The classic faces have a glass layer over the needles.
    if (hasLayer)
        backgroundLayer.draw (g, getLocalBounds().toFloat());
}

//==============================================================================
void MainPanel::setMeterTheme (bool classic)
{
    // The notification runs buttonClicked right away to swap the pictures. Unlike a meter click,
    // nothing is stored.
    themeToggle.setToggleState (classic, juce::sendNotificationSync);
}

void MainPanel::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent == &leftMeter || e.eventComponent == &rightMeter)
    {
        // A click on either meter flips the theme. Sync notification means the pictures change
        // before the new state is stored.
        themeToggle.setToggleState (! themeToggle.getToggleState(), juce::sendNotificationSync);
        // Stored as state + 1, so 2 means classic and 1 means modern, matching the decoding in the
        // constructor.
        const int stored = themeToggle.getToggleState() ? 2 : 1;
        link.setExtra (stored, Globals::pMeterThemeBtn);
        link.setOption (stored, Globals::pMeterThemeBtn);
    }
}

void MainPanel::mouseUp (const juce::MouseEvent& e)
{
    if (e.eventComponent == &screw)
    {
        const float value = (float) screw.getValue();
        link.setExtra (value, Globals::pVuScrewSldr);
        link.setOption (value, Globals::pVuScrewSldr);
        // The next timer tick then clicks the hidden InfoDump toggle.
        link.guiRefreshPending = true;
    }
}

void MainPanel::buttonClicked (juce::Button* b)
{
    if (b == &themeToggle)
    {
        const bool classic = themeToggle.getToggleState();
        background.setSource (Artwork::image (classic ? Artwork::Picture::mainPanelClassic : Artwork::Picture::mainPanelModern));
        hasLayer = classic;
        // Modern faces get an empty layer image, and hasLayer keeps paintOverChildren from drawing
        // it.
        backgroundLayer.setSource (classic ? Artwork::image (Artwork::Picture::mainPanelClassicGlass) : juce::Image());
        leftMeter.setTheme (classic ? LevelMeter::classic : LevelMeter::modern);
        rightMeter.setTheme (classic ? LevelMeter::classic : LevelMeter::modern);
        repaint();
    }
    else if (b == &linkButton)
    {
        const bool on = linkButton.getToggleState();
        // The link state goes to the linker and into the extra values as 2 or 1. guiRefreshPending
        // makes the timer notify the host.
        linker.enableLink (on);
        link.setExtra (on ? 2 : 1, Globals::pLinkBtn);
        link.guiRefreshPending = true;
    }
    else if (b == &shelfUp)
        shelfPos.setValue (1.0, juce::sendNotificationSync);
    else if (b == &shelfDown)
        shelfPos.setValue (0.0, juce::sendNotificationSync);
}

void MainPanel::sliderValueChanged (juce::Slider* s)
{
    if (s == &screw)
    {
        leftMeter.setSensitivity ((float) screw.getValue());
        rightMeter.setSensitivity ((float) screw.getValue());
    }
    // Any slider change re-checks the lamps; only the screw changes meter sensitivity.
    mirrorKnobsIntoLamps();
}

void MainPanel::mirrorKnobsIntoLamps()
{
    // A switched-on section shows its amber lamp while its knob sits at 0.00.
    const std::pair<juce::Slider*, std::pair<looks::ButtonLook*, juce::Button*>> pairs[] = {
        { &lowShelfGain, { &lowShelfLook, &lowShelfOn } }, { &highShelfGain, { &highShelfLook, &highShelfOn } },
        { &lowBiasRange, { &lowBiasLook, &lowBiasOn } },   { &highBiasRange, { &highBiasLook, &highBiasOn } } };
    for (auto& [knob, lamp] : pairs)
    {
        // Truncates toward zero to two decimals: 1.237 becomes 1.23, and -0.004 becomes -0.0,
        // which equals 0.0. A lamp therefore repaints only when its shown hundredths change.
        const float hundredths = (float) (std::trunc (knob->getValue() * 100.0) / 100.0);
        if (hundredths != lamp.first->linkedValue)
        {
            lamp.first->linkedValue = hundredths;
            // Only the lamp button whose value changed is repainted.
            lamp.second->repaint();
        }
    }
}

void MainPanel::applyLightsOff (bool force)
{
    const bool bypassed = link.value (Globals::Bypass) != 0.0f;
    const bool tapeOut = link.value (Globals::TapeSW) != 0.0f;
    // Bit 0 is bypass and bit 1 is the tape switch, so bypassed with the tape switch on gives 3.
    const int state = (bypassed ? 1 : 0) | (tapeOut ? 2 : 0);
    if (! force && state == lastLightsState)
        return;
    // True on the first run, or when bit 0 of the last state differs. For example, going from 2 to
    // 3 changes bypass and repaints the whole panel, while 1 to 3 only redraws the switches and
    // lamps.
    const bool bypassChanged = lastLightsState < 0 || ((lastLightsState & 1) != 0) != bypassed;
    lastLightsState = state;

    // The formula and speed switches go dark for either bypass or the tape switch; the tape switch
    // goes dark only for bypass.
    formulaLook.lampsOff = speedLook.lampsOff = (tapeOut || bypassed) ? 1 : 0;
    tapeLook.lampsOff = bypassed ? 1 : 0;
    formulaSwitch.repaint();
    speedSwitch.repaint();
    tapeSwitch.repaint();
    for (auto* look : { &linkLook, &lowShelfLook, &highShelfLook, &lowBiasLook, &highBiasLook })
        look->setLightsOff (bypassed ? 1 : 0);
    if (bypassChanged)
        repaint();   // the lights-off picture over the whole panel
}

void MainPanel::timerCallback (int timerID)
{
    // Other timer ids are ignored. The pending flag is read and cleared in one atomic exchange, so
    // a request set after the exchange waits for the next tick.
    if (timerID != refreshTimer)
        return;
    // Flipping the hidden "InfoDump" parameter tells the host that the extra state changed.
    if (link.guiRefreshPending.exchange (false))
        infoDumpToggle.triggerClick();
    // Bypass and the tape switch are polled on every tick, so the lamps follow changes made by the
    // host.
    applyLightsOff (false);
}
