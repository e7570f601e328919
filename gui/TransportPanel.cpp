/*
 * Draws and animates the tape deck. ReelAnimation runs four timers on one MultiTimer. A 10 ms
 * transport tick reads play, bypass and speed from the link, then starts, ramps and stops the two
 * reel timers (25 and 17 ms) that advance the frame counters. A 40 ms fade tick steps the
 * empty-deck and formulation opacities by 0.2. TransportPanel paints the deck picture and the lit
 * lamps, and polls the lamp states every 250 ms so that it repaints only lamps that changed. It
 * turns clicks on its four hot spots into changes to the bypass button and sliders its owner
 * assigns. Positions are given in deck-picture pixels and scaled to the component.
 */
#include "gui/TransportPanel.h"

#include "gui/Artwork.h"
#include "gui/ProcessorLink.h"

namespace
{
using Artwork::Picture;

// Lamps in drawing order, with their rectangles in deck-picture pixels.
struct LampInfo { Picture picture; float x, y, w, h; };
// Entries follow the order of TransportPanel::Lamp, because lampArea and the lamp image array
// index this table by lamp number.
constexpr LampInfo lampTable[] = {
    { Picture::lampPower, 211, 521, 136, 75 },  { Picture::lamp30Ips, 339, 520, 99, 42 },
    { Picture::lampLoad, 1132, 521, 91, 41 },   { Picture::lampPre, 431, 559, 87, 37 },
    { Picture::lampPlay, 1227, 559, 109, 37 },  { Picture::lampRecord, 1029, 559, 109, 37 },
    { Picture::lampStop, 1135, 559, 94, 37 },   { Picture::lampSync, 434, 522, 90, 42 },
};

juce::Rectangle<float> inDeckPixels (const juce::Component& c, float x, float y, float w, float h)
{
    // Deck pixels are halved to the 784 x 330 design and then scaled to the component. Example: at
    // a width of 784, sx is 0.5, so the power lamp's x of 211 lands at 105.5.
    const float sx = 0.5f * (float) c.getWidth() / 784.0f, sy = 0.5f * (float) c.getHeight() / 330.0f;
    return { x * sx, y * sy, w * sx, h * sy };
}

// Five steps of 0.2 must land on exactly 0 or 1, which single-precision sums miss by a hair.
float fadeStep (float value, float delta, float maximum)
{
    const float next = value + delta;
    // Example: 0.8 + 0.2 can come out just under 1, which is within 1e-4 of the maximum and snaps
    // to it. A descent leaving a tiny positive residue snaps to 0. A sum above the maximum is
    // clamped.
    if (next <= 1.0e-4f)
        return 0.0f;
    return juce::jmin (maximum, next >= maximum - 1.0e-4f ? maximum : next);
}

} // namespace

//==============================================================================
ReelAnimation::ReelAnimation (ProcessorLink& l) : link (l)
{
    // Strips are decoded when first drawn, so only the reels of the formulation in use are.
    leftBlue.setSource (Picture::leftReelBlue);
    leftBronze.setSource (Picture::leftReelBronze);
    rightBlue.setSource (Picture::rightReelBlue);
    rightBronze.setSource (Picture::rightReelBronze);
    capstan.setSource (Picture::capstan);
    // Unlike the reel strips, the head block and empty deck are handed decoded images up front.
    headBlock.setSource (Artwork::image (Picture::headBlock));
    emptyDeck.setSource (Artwork::image (Picture::emptyDeck));

    // Clicks pass through the animation to whatever lies beneath it.
    setInterceptsMouseClicks (false, false);
    startTimer (transportTimer, 10);
    startTimer (fadeTimer, 40);
    // An immediate tick starts the reels at once if the host is already playing. Because
    // lastSpeedSwitch is still -1 at this point, any speed counts as a change and the reels ramp
    // up from the initial reelSpeed.
    transportTick();
    lastSpeedSwitch = (int) link.value (Globals::IpsSW);
    // Opacities start at their end values, so opening the window shows no fade. A FormulaSW value
    // other than 0 or 1 leaves both reel variants invisible.
    emptyDeckOpacity = link.value (Globals::TapeSW) == 1.0f ? 1.0f : 0.0f;
    blueOpacity = link.value (Globals::FormulaSW) == 0.0f ? 1.0f : 0.0f;
    bronzeOpacity = link.value (Globals::FormulaSW) == 1.0f ? 1.0f : 0.0f;
}

ReelAnimation::~ReelAnimation()
{
    for (int id : { leftReelTimer, rightReelTimer, transportTimer, fadeTimer })
        stopTimer (id);
}

juce::Rectangle<float> ReelAnimation::placed (float x, float y, float w, float h) const { return inDeckPixels (*this, x, y, w, h); }
juce::Rectangle<float> ReelAnimation::leftReelArea() const  { return placed (97, 110, 604, 342); }
juce::Rectangle<float> ReelAnimation::rightReelArea() const { return placed (868, 110, 605, 342); }
juce::Rectangle<float> ReelAnimation::headBlockArea() const { return placed (644, 319, 281, 265); }
juce::Rectangle<float> ReelAnimation::capstanArea() const   { return placed (709, 387, 150, 201); }

void ReelAnimation::paint (juce::Graphics& g)
{
    // The variant fading out is drawn last, on top, so the change shows as it fading away.
    const bool bronze = link.value (Globals::FormulaSW) == 1.0f;
    const auto drawReel = [&] (ScaledFrames& blue, ScaledFrames& brown, float frame, juce::Rectangle<float> area)
    {
        const auto drawVariant = [&] (ScaledFrames& frames, float opacity)
        {
            if (opacity <= 0.0f)
                return;
            g.setOpacity (opacity);
            frames.draw (g, (int) frame, area);
        };
        // Example: switching to bronze, the bronze opacity rises under the still-opaque blue, then
        // the blue falls to 0 on top, so the bronze shows through as the blue fades.
        if (bronze) { drawVariant (brown, bronzeOpacity); drawVariant (blue, blueOpacity); }
        else        { drawVariant (blue, blueOpacity); drawVariant (brown, bronzeOpacity); }
    };
    drawReel (leftBlue, leftBronze, leftFrame, leftReelArea());
    drawReel (rightBlue, rightBronze, rightFrame, rightReelArea());

    g.setOpacity (1.0f);
    headBlock.draw (g, headBlockArea());
    // The capstan follows the left reel's frame counter, but its area is repainted from the right
    // reel's timer.
    capstan.draw (g, (int) leftFrame, capstanArea());

    if (emptyDeckOpacity > 0.0f)
    {
        g.setOpacity (emptyDeckOpacity);
        // The empty-deck picture covers the whole component, reels and head block included.
        emptyDeck.draw (g, getLocalBounds().toFloat());
    }
}

void ReelAnimation::timerCallback (int timerID)
{
    switch (timerID)
    {
        case leftReelTimer:
            // Each tick advances 0.5 + reelSpeed frames. Example: at a reelSpeed of 2, that is 2.5
            // frames every 25 ms. On reaching the frame count the counter wraps straight to 0,
            // dropping any overshoot.
            leftFrame += 0.5f + reelSpeed;
            if (leftFrame >= (float) leftFrameCount)
                leftFrame = 0.0f;
            repaint (leftReelArea().getSmallestIntegerContainer());
            break;
        case rightReelTimer:
            rightFrame += 0.5f + reelSpeed;
            if (rightFrame >= (float) rightFrameCount)
                rightFrame = 0.0f;
            repaint (rightReelArea().getSmallestIntegerContainer());
            repaint (capstanArea().getSmallestIntegerContainer());
            break;
        case transportTimer: transportTick(); break;
        case fadeTimer:      fadeTick(); break;
        default: break;
    }
}

void ReelAnimation::transportTick()
{
    const bool playing = link.isPlaying();
    const bool bypassed = link.value (Globals::Bypass) != 0.0f;
    const float ips = link.value (Globals::IpsSW);
    const int s = (int) ips;

    // The ramps are re-planned only when play, bypass or the speed switch changes.
    if (playing != lastPlaying || bypassed != lastBypassed || s != lastSpeedSwitch)
    {
        // Any non-zero IpsSW targets speeds[1] (2); 0 targets speeds[0] (1).
        targetSpeed = (float) speeds[ips != 0.0f ? 1 : 0];
        // A speed change while playing ramps down to the lower speed or up to the higher one
        // without stopping the reels.
        if (playing && s != lastSpeedSwitch)
        {
            if (lastSpeedSwitch > s)
                slowingToLowerSpeed = decelerating = true;
            else if (lastSpeedSwitch < s)
                accelerating = true;
        }
        lastPlaying = playing;
        lastBypassed = bypassed;
        lastSpeedSwitch = s;
    }

    const bool leftRuns = isTimerRunning (leftReelTimer), rightRuns = isTimerRunning (rightReelTimer);
    // Stopped or bypassed with a reel still turning: ramp down until the reel timers are stopped
    // below.
    if (bypassed || ! playing)
    {
        if (leftRuns || rightRuns)
            decelerating = true;
    }
    else if (! leftRuns || ! rightRuns)
    {
        // Restarting both timers also resets the period of one that was still running.
        accelerating = true;
        startTimer (leftReelTimer, 25);
        startTimer (rightReelTimer, 17);
    }

    if (accelerating)
    {
        // Rises by 0.042 per 10 ms tick and may overshoot the target by less than one step.
        // Example: from 0.6 to 2 takes 34 ticks, about 340 ms.
        reelSpeed += 0.042f;
        if (reelSpeed >= targetSpeed)
            accelerating = false;
    }
    if (decelerating)
    {
        // A downshift ends at or below speeds[0]. A full stop ends at 0.55 or below, and the reel
        // timers are stopped there. The subtraction below still runs on the tick that ends the
        // ramp, so the speed finishes one step lower.
        if (slowingToLowerSpeed && (float) speeds[0] >= reelSpeed)
            decelerating = slowingToLowerSpeed = false;
        else if (! slowingToLowerSpeed && reelSpeed <= 0.55f)
        {
            decelerating = false;
            stopTimer (leftReelTimer);
            stopTimer (rightReelTimer);
        }
        // The step is 0.084 at 15 ips and 0.056 at 30 ips. reelSpeed is not reset on stopping, so
        // the next start ramps up from wherever it ended.
        reelSpeed -= ips == 0.0f ? 0.084f : 0.056f;
    }
}

void ReelAnimation::fadeTick()
{
    const float tape = link.value (Globals::TapeSW);
    // Five 0.2 steps at 40 ms fade the empty deck fully in or out in about 200 ms.
    if (tape == 1.0f && emptyDeckOpacity < maxOpacity)
    {
        emptyDeckOpacity = fadeStep (emptyDeckOpacity, 0.2f, maxOpacity);
        repaint();
    }
    else if (tape == 0.0f && emptyDeckOpacity > 0.0f)
    {
        emptyDeckOpacity = fadeStep (emptyDeckOpacity, -0.2f, maxOpacity);
        repaint();
    }

    const float formula = link.value (Globals::FormulaSW);
    // Values other than 0 or 1 leave both formulation opacities as they are.
    if (formula != 0.0f && formula != 1.0f)
        return;
    float& incoming = formula == 1.0f ? bronzeOpacity : blueOpacity;
    float& outgoing = formula == 1.0f ? blueOpacity : bronzeOpacity;
    // This is a two-phase cross-fade of 10 ticks in all. First the incoming variant reaches full
    // opacity, without a repaint, then the outgoing one fades out with repaints of the reel areas.
    if (incoming < maxOpacity)
    {
        incoming = fadeStep (incoming, 0.2f, maxOpacity);   // hidden under the outgoing reel
        return;
    }
    if (outgoing > 0.0f)
    {
        outgoing = fadeStep (outgoing, -0.2f, maxOpacity);
        repaint (leftReelArea().getUnion (rightReelArea()).getSmallestIntegerContainer());
        // paint skips a variant at zero opacity, so the released strips are not drawn again while
        // this formulation stays selected.
        if (outgoing <= 0.0f)
        {
            // The faded reels are no longer drawn: let their pictures go.
            (formula == 1.0f ? leftBlue : leftBronze).release();
            (formula == 1.0f ? rightBlue : rightBronze).release();
        }
    }
}

//==============================================================================
TransportPanel::TransportPanel (ProcessorLink& l) : animation (l), link (l)
{
    addAndMakeVisible (animation);
    background.setSource (Artwork::image (Picture::tapeDeck));
    // Each lamp picture is fetched once and then drawn as needed.
    for (int i = 0; i < numLamps; ++i)
        lampImages[(size_t) i] = Artwork::image (lampTable[i].picture);
    startTimer (lampTimer, 250);
    // This first pass only records the lamp states. With zero bounds at construction, each lamp
    // area intersects to empty, so nothing is repainted.
    timerCallback (lampTimer);

    const std::pair<juce::ToggleButton*, looks::ButtonLook*> spots[] = {
        { &powerSpot, &powerLook }, { &speedSpot, &speedLook }, { &preSpot, &preLook }, { &syncSpot, &syncLook } };
    for (auto [spot, look] : spots)
    {
        spot->setClickingTogglesState (true);
        spot->setLookAndFeel (look);
        spot->addListener (this);
        // The spots are added after the animation, so they sit above it and receive the clicks it
        // lets through.
        addAndMakeVisible (spot);   // above the animation
    }
}

TransportPanel::~TransportPanel()
{
    stopTimer (lampTimer);
    // The buttons drop their looks before the panel's members, the looks among them, are torn
    // down.
    for (auto* spot : { &powerSpot, &speedSpot, &preSpot, &syncSpot })
        spot->setLookAndFeel (nullptr);
}

bool TransportPanel::isLampLit (int lamp) const
{
    // Bypass darkens every lamp, the power lamp included.
    if (link.value (Globals::Bypass) != 0.0f)
        return false;
    // A TapeSW value other than exactly 0 or 1 makes both flags false, so the tape-dependent lamps
    // stay dark.
    const bool tapeOut = link.value (Globals::TapeSW) == 1.0f, tapeIn = link.value (Globals::TapeSW) == 0.0f;
    switch (lamp)
    {
        case power:  return true;
        case ips30:  return link.value (Globals::IpsSW) == 1.0f && tapeIn;
        case load:
        case pre:    return tapeOut;
        case play:
        case record: return link.isPlaying();
        case stop:   return ! link.isPlaying();
        case sync:   return tapeIn;
        default:     return false;
    }
}

juce::Rectangle<float> TransportPanel::lampArea (int lamp) const
{
    const auto& l = lampTable[lamp];
    return inDeckPixels (*this, l.x, l.y, l.w, l.h);
}

void TransportPanel::paint (juce::Graphics& g)
{
    const float W = (float) getWidth();
    // The height is derived from the width to keep the picture's 1568:660 shape. Example: 784 wide
    // draws 330 high.
    background.draw (g, { 0.0f, 0.0f, W, W * 660.0f / 1568.0f });
    for (int i = 0; i < numLamps; ++i)
        if (isLampLit (i))
            g.drawImage (lampImages[(size_t) i], lampArea (i));
}

void TransportPanel::resized()
{
    animation.setBounds (getLocalBounds());
    const float W = (float) getWidth(), H = (float) getHeight();
    const auto place = [&] (juce::ToggleButton& spot, looks::ButtonLook& look, float x, float y, float w, float h)
    {
        // Spot rectangles are in 784 x 330 design units. Each look's draw size follows its spot,
        // and needsAttach makes the next draw register the look with its button again.
        spot.setBounds ((int) (x * W / 784.0f), (int) (y * H / 330.0f), (int) (w * W / 784.0f), (int) (h * H / 330.0f));
        look.drawSize = { (float) spot.getWidth(), (float) spot.getHeight() };
        look.drawCentre = look.drawSize * 0.5f;
        look.needsAttach = true;
    };
    place (powerSpot, powerLook, 110, 260, 60, 40);
    place (speedSpot, speedLook, 175, 260, 35, 20);
    place (syncSpot, syncLook, 220, 260, 35, 20);
    place (preSpot, preLook, 220, 280, 35, 20);
}

void TransportPanel::timerCallback (int timerID)
{
    if (timerID != lampTimer)
        return;
    // Only lamps that changed are repainted.
    for (int i = 0; i < numLamps; ++i)
    {
        const bool lit = isLampLit (i);
        if (lit != shownLit[(size_t) i])
        {
            shownLit[(size_t) i] = lit;
            // The lamp rectangle is clipped to the panel, and a lamp lying wholly outside it is
            // not repainted.
            const auto area = lampArea (i).getSmallestIntegerContainer().getIntersection (getLocalBounds());
            if (! area.isEmpty())
                repaint (area);
        }
    }
}

void TransportPanel::buttonClicked (juce::Button* b)
{
    const bool on = b->getToggleState();
    // Power on clears bypass. Speed on sets 0 and off sets 1. SYNC sets tape 0 and PRE sets 1,
    // matching the lamp rules above. While the owner has left a pointer null, that spot only
    // toggles itself.
    if (b == &powerSpot && bypassButton != nullptr)
        bypassButton->setToggleState (! on, juce::sendNotificationSync);
    else if (b == &speedSpot && speedSlider != nullptr)
        speedSlider->setValue (on ? 0.0 : 1.0, juce::sendNotificationSync);
    else if (b == &syncSpot && tapeSlider != nullptr)
        tapeSlider->setValue (0.0, juce::sendNotificationSync);
    else if (b == &preSpot && tapeSlider != nullptr)
        tapeSlider->setValue (1.0, juce::sendNotificationSync);
}
