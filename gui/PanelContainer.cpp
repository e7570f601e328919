/*
 * Builds the editor's content. The deck, the main panel and the bottom bar share the link, the
 * hiss knob is attached to its parameter, and the deck's hot spots point at the main panel's speed
 * and tape switches. resized stacks the three panels in units of link.guiBaseHeight, moving the
 * main panel and bar down by 330 units while the deck is expanded. A 20 ms timer watches Ctrl and
 * Alt: knobs hovered while both are held lose their effect, and releasing both restores them.
 */
#include "gui/PanelContainer.h"

#include "gui/Artwork.h"
#include "gui/ProcessorLink.h"

PanelContainer::PanelContainer (ProcessorLink& l)
    : transport (l), mainPanel (l), bottomBar (l), link (l)
{
    hissIndicator = Artwork::image (Artwork::Picture::hissLit);
    topStrip.setSource (Artwork::image (Artwork::Picture::topStrip));
    collapsedStrip.setSource (Artwork::image (Artwork::Picture::collapsedBar));

    hiss.setName (pHissSldr);
    // The knob's name is its parameter id, which disableEffect and enableEffect read back through
    // getName.
    hissAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (link.valueTreeState(), pHissSldr, hiss);

    addAndMakeVisible (transport);
    addAndMakeVisible (mainPanel);
    addAndMakeVisible (bottomBar);
    // The gesture timer runs every 20 ms. Calling it once now, with neither key held, re-enables
    // every listed effect, because anyBypassed starts true.
    startTimer (bypassGestureTimer, 20);
    timerCallback (bypassGestureTimer);

    for (auto [button, look] : { std::pair<juce::ToggleButton*, looks::ButtonLook*> { &fxExpand, &fxExpandLook }, { &barExpand, &barExpandLook } })
    {
        button->setClickingTogglesState (true);
        button->setLookAndFeel (look);
        button->addListener (this);
        addAndMakeVisible (button);
    }
    // The expand buttons start from the fixed defaults: deck shown, bar collapsed.
    fxExpand.setToggleState (fxDefault != 0, juce::dontSendNotification);
    barExpand.setToggleState (barDefault != 0, juce::dontSendNotification);

    hiss.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    hiss.setLookAndFeel (&hissLook);
    hiss.addListener (this);
    addAndMakeVisible (hiss);

    // The deck's hot spots switch the main panel's speed and tape switches, and the speed hot
    // spot follows the speed switch so that a click always toggles.
    transport.speedSlider = &mainPanel.speedSwitch;
    transport.tapeSlider = &mainPanel.tapeSwitch;
    mainPanel.speedSwitch.addListener (this);
    // An initial call puts the speed hot spot in step with the switch's current value.
    sliderValueChanged (&mainPanel.speedSwitch);
}

PanelContainer::~PanelContainer()
{
    // The listener on the main panel's switch is removed, and the hiss attachment released, before
    // the looks are cleared.
    stopTimer (bypassGestureTimer);
    mainPanel.speedSwitch.removeListener (this);
    hissAttachment.reset();
    hiss.setLookAndFeel (nullptr);
    fxExpand.setLookAndFeel (nullptr);
    barExpand.setLookAndFeel (nullptr);
}

//==============================================================================
void PanelContainer::resized()
{
    const float W = (float) getWidth(), H = (float) getHeight(), B = link.guiBaseHeight;
    const int fx = fxExpand.getToggleState() ? 1 : 0, low = barExpand.getToggleState() ? 1 : 0;

    transport.setVisible (fx != 0);
    transport.setBounds (0, (int) (25.0f * H / B), (int) W, (int) (330.0f * H / B));
    // For example, with H equal to B and the deck shown, the deck spans 25 to 355, the main panel
    // starts at 356 and is 255 high, and the bar starts at 610. With the deck hidden, the main
    // panel starts at 26 and the bar at 280.
    mainPanel.setBounds (0, (int) ((float) (fx * 330 + 26) * H / B), (int) W, (int) (255.0 * (double) H / (double) B));
    bottomBar.setVisible (low != 0);
    bottomBar.setBounds (0, (int) ((float) (fx * 330 + 25 + 255) * H / B), (int) W, (int) (177.0f * H / B));

    const float mainW = (float) mainPanel.getWidth(), mainY = (float) mainPanel.getY();
    // Both expand buttons are 2.5% of the width, with a height of 0.79 of that: about 19.6 x 15.5
    // at a width of 784.
    const float buttonW = 0.025f * W, buttonH = 0.79f * 0.025f * W;
    const auto placeButton = [] (juce::Button& b, looks::ButtonLook& look, float x, float y, float w, float h)
    {
        b.setBounds ((int) x, (int) y, (int) w, (int) h);
        look.drawSize = { (float) b.getWidth(), (float) b.getHeight() };
        look.drawCentre = look.drawSize * 0.5f;
        look.needsAttach = true;
    };
    // fxExpand sits near the top of the main panel, so it moves with the panel; barExpand sits
    // just above the bottom edge.
    placeButton (fxExpand, fxExpandLook, 0.495f * mainW, 0.004f * mainW + mainY, buttonW, buttonH);
    placeButton (barExpand, barExpandLook, 0.495f * mainW, H - 1.1f * buttonH, buttonW, buttonH);

    hiss.setBounds ((int) (606.25f * W / 784.0f), (int) ((float) (fx * 330 + 258) * H / B), (int) (46.5f * W / 784.0f), (int) (35.0f * H / B));
    hissLook.componentSize = { (float) hiss.getWidth(), (float) hiss.getHeight() };
    hissLook.centreFraction.x = 0.5f;
    // targetSize changes only for a positive scale, so a zero-sized container keeps the previous
    // value.
    if (17.0f * W / 784.0f > 0) hissLook.targetSize.x = 17.0f * W / 784.0f;
    if (17.0f * H / B > 0) hissLook.targetSize.y = 17.0f * H / B;
    hissLook.needsAttach = true;
}

void PanelContainer::paint (juce::Graphics& g)
{
    const float W = (float) getWidth(), H = (float) getHeight(), B = link.guiBaseHeight;
    // Both strips are 1568 pixels wide: 50 and 40 pixels high.
    topStrip.draw (g, { 0.0f, 0.0f, W, W * 50.0f / 1568.0f });
    // Each strip's height follows the width at its pixel aspect. The collapsed strip shows only
    // while the bar is hidden, starting 20 base units above the bottom.
    if (! barExpand.getToggleState())
        collapsedStrip.draw (g, { 0.0f, H - 20.0f * H / B, W, W * 40.0f / 1568.0f });
}

juce::Rectangle<float> PanelContainer::hissIndicatorArea() const
{
    const float W = (float) getWidth(), H = (float) getHeight(), B = link.guiBaseHeight;
    const int fx = fxExpand.getToggleState() ? 1 : 0;
    // At a width of 784, H equal to B and the deck shown, this gives (622, 581, 15, 6.5). The row
    // moves up 330 units when the deck is hidden.
    return { 1244.0f * 0.5f * W / 784.0f, (float) (fx * 330 + 251) * H / B, 30.0f * 0.5f * W / 784.0f, 13.0f * 0.5f * H / B };
}

void PanelContainer::paintOverChildren (juce::Graphics& g)
{
    // The indicator is drawn only while hiss is above 0, and the area used is remembered in
    // shownHissArea.
    if (hiss.getValue() > 0.0)
    {
        shownHissArea = hissIndicatorArea();
        g.drawImage (hissIndicator, shownHissArea);
    }
}

void PanelContainer::sliderValueChanged (juce::Slider* s)
{
    // Only the indicator area is repainted, widened to whole pixels and clipped to the container.
    if (s == &hiss)
        repaint (hissIndicatorArea().getSmallestIntegerContainer().getIntersection (getLocalBounds()));
    else if (s == &mainPanel.speedSwitch)
    {
        // The hot spot is on when the speed switch sits at 0; sync notification updates it at
        // once.
        transport.speedSpot.setToggleState (mainPanel.speedSwitch.getValue() == 0.0, juce::sendNotificationSync);
        transport.repaint();
    }
}

//==============================================================================
juce::Array<juce::Slider*> PanelContainer::bypassableKnobs()
{
    auto& b = bottomBar;
    auto& m = mainPanel;
    // Thirteen knobs: eight from the bottom bar, four from the main panel, and hiss.
    return { &b.wow, &b.flutter, &b.lofiRange, &b.highPass, &b.lowPass, &b.feedback, &b.offset, &b.blend,
             &m.lowShelfGain, &m.highShelfGain, &m.lowBiasRange, &m.highBiasRange, &hiss };
}

void PanelContainer::disableEffect (juce::Slider& knob)
{
    const auto id = knob.getName();
    // Only a knob under the pointer whose effect is still on is changed, so holding the keys does
    // not repeat work on every tick.
    if (! pointerOver (knob) || ! link.isEffectEnabled (id))
        return;
    link.setEffectEnabled (id, false);
    anyBypassed = true;
    // The knob is dimmed and disabled so it cannot be dragged while its effect is off.
    knob.setAlpha (0.5f);
    knob.setEnabled (false);
    knob.repaint();
}

void PanelContainer::enableEffect (juce::Slider& knob)
{
    const auto id = knob.getName();
    // There is no hover check here: release restores every listed effect that is off, including
    // ones switched off elsewhere.
    if (link.isEffectEnabled (id))
        return;
    link.setEffectEnabled (id, true);
    knob.setAlpha (1.0f);
    knob.setEnabled (true);
    knob.repaint();
}

void PanelContainer::timerCallback (int timerID)
{
    if (timerID != bypassGestureTimer)
        return;
    // Holding Ctrl and Alt together bypasses while held.
    const auto mods = modifiers();
    const bool bothHeld = mods.isAltDown() && mods.isCtrlDown();
    const bool noneHeld = ! mods.isAltDown() && ! mods.isCtrlDown();
    // Runs only with both keys held, or with neither held after a bypass; one key alone changes
    // nothing. Each held tick checks hover again, so sweeping the pointer across knobs bypasses
    // each one it reaches.
    if (! bothHeld && ! (noneHeld && anyBypassed))
        return;
    const auto knobs = bypassableKnobs();
    for (auto* knob : knobs)
        if (bothHeld)
            disableEffect (*knob);
    if (noneHeld)
    {
        for (auto* knob : knobs)
            enableEffect (*knob);
        anyBypassed = false;
    }
}
