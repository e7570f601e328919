/*
 * Builds each button look's pictures from a strip cut into frames, four for the A/B copy type and
 * two otherwise, and draws the toggle from its off or on frame. On its first draw the look
 * registers as a mouse listener on the button, so that mouseUp can start a spring-back or blink
 * timer. setLightsOff, selectCopyDirection and the blink timer change which frames serve as off
 * and on. ShapedToggleButton limits clicks to a rectangle given in fractions of its size.
 */
#include "gui/laf/ButtonLook.h"

#include "gui/Artwork.h"

namespace looks
{
namespace
{
using Artwork::Picture;

// Types without a picture, hotSpot among them, return false and leave the picture unset, so the
// caller keeps the frame list empty.
bool pictureFor (int type, int colourBlind, Picture& picture)
{
    switch (type)
    {
        case ButtonLook::sectionLamp:    picture = colourBlind != 0 ? Picture::sectionLampColourBlind : Picture::sectionLamp; return true;
        case ButtonLook::barLamp:        picture = colourBlind != 0 ? Picture::barLampsColourBlind : Picture::barLamps; return true;
        case ButtonLook::bypass:         picture = Picture::bypassButton; return true;
        case ButtonLook::polarity:       picture = Picture::polarityButton; return true;
        case ButtonLook::abSelect:       picture = Picture::abButton; return true;
        case ButtonLook::abCopy:         picture = Picture::abCopyButton; return true;
        case ButtonLook::settings:       picture = Picture::settingsButton; return true;
        case ButtonLook::presetSave:     picture = Picture::presetSave; return true;
        case ButtonLook::presetSaveAs:   picture = Picture::presetSaveAs; return true;
        case ButtonLook::presetPrevious: picture = Picture::presetPrevious; return true;
        case ButtonLook::presetNext:     picture = Picture::presetNext; return true;
        case ButtonLook::saveSize:       picture = Picture::saveSizeButton; return true;
        case ButtonLook::link:           picture = Picture::linkButton; return true;
        case ButtonLook::expandDeck:     picture = Picture::expandDeckButton; return true;
        case ButtonLook::expandBar:      picture = Picture::expandBarButton; return true;
        case ButtonLook::rawInput:       picture = Picture::rawInputButton; return true;
        case ButtonLook::flange:         picture = Picture::flangeButton; return true;
        case ButtonLook::widenerStage:   picture = Picture::widenerStageButton; return true;
        default:                         return false;
    }
}
} // namespace

ButtonLook::ButtonLook (Type t, bool blink, bool isMomentary)
    : type (t), blinkOnRelease (blink), momentary (isMomentary)
{
    Artwork::useInterfaceFont (*this);
    setupLook (t);
}

ButtonLook::~ButtonLook()
{
    stopTimer (springBackTimer);
    stopTimer (blinkTimer);
    if (attachedButton != nullptr)
        attachedButton->removeMouseListener (this);
}

void ButtonLook::setupLook (Type t)
{
    type = t;
    frameCount = t == abCopy ? 4 : 2;
    frames.clear();
    overlay = {};
    Picture picture;
    if (pictureFor (t, colourBlind, picture))
        frames = Artwork::cutIntoFrames (Artwork::image (picture), frameCount);
    if (t == sectionLamp)
        overlay = Artwork::image (Picture::sectionLampAmber);
    // With no frames, for example for a hot spot, both images are invalid and the button draws
    // nothing.
    offImage = frames.isEmpty() ? juce::Image() : frames[0];
    // A strip cut into fewer than two frames leaves the on picture invalid, so nothing is drawn
    // while the button is on.
    onImage = frames.size() < 2 ? juce::Image() : frames[1];
    repaintButton();
}

void ButtonLook::selectCopyDirection (int bActive)
{
    if (type != abCopy || frames.size() < 4)
        return;
    // Example: a non-zero bActive uses frames 2 (off) and 3 (on). Zero returns to frames 0 and 1.
    offImage = frames[bActive != 0 ? 2 : 0];
    onImage = frames[bActive != 0 ? 3 : 1];
}

void ButtonLook::setLightsOff (int value)
{
    if (value != -1 && frames.size() >= 2)
    {
        offImage = frames[0];
        // 0 restores frame 1 as the on picture. Any other value except -1 shows frame 0 in both
        // states. -1 keeps the pictures and only repaints.
        onImage = value == 0 ? frames[1] : frames[0];
    }
    repaintButton();
}

void ButtonLook::repaintButton()
{
    // Hot spots never repaint themselves.
    if (attachedButton != nullptr && type != hotSpot)
        attachedButton->repaint();
}

void ButtonLook::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    if (needsAttach)
    {
        attachedButton = &button;
        button.addMouseListener (this, false);   // a second registration is ignored
        needsAttach = false;
    }
    // drawSize and drawCentre stay zero until the panel sets them, which gives an empty area and
    // no drawing.
    const juce::Rectangle<float> area (drawCentre.x - 0.5f * drawSize.x, drawCentre.y - 0.5f * drawSize.y, drawSize.x, drawSize.y);
    if (area.isEmpty())
        return;
    const bool on = button.getToggleState();
    const auto& picture = on ? onImage : offImage;
    if (picture.isValid())
        g.drawImage (picture, area);
    // The overlay is drawn only for the section lamp type, while the button is on and linkedValue
    // is exactly 0.
    if (on && linkedValue == 0.0f && overlay.isValid())
        g.drawImage (overlay, area);
}

void ButtonLook::mouseUp (const juce::MouseEvent&)
{
    // The framework button has already toggled itself and told its listeners.
    if (momentary)
        startTimer (springBackTimer, releaseDelayMs);
    if (blinkOnRelease)
    {
        blinkPhase = true;
        // The first blink tick after 500 ms shows frame 0 as the on picture and the next shows
        // frame 1. This alternation repeats until the timer is stopped.
        startTimer (blinkTimer, 500);
    }
}

void ButtonLook::timerCallback (int timerID)
{
    if (timerID == springBackTimer)
    {
        if (attachedButton != nullptr)
            attachedButton->setToggleState (false, juce::dontSendNotification);
        stopTimer (springBackTimer);
    }
    else if (timerID == blinkTimer && frames.size() >= 2)
    {
        onImage = blinkPhase ? frames[0] : frames[1];
        blinkPhase = ! blinkPhase;
        repaintButton();
    }
}

bool ShapedToggleButton::hitTest (int x, int y)
{
    const float W = (float) getWidth(), H = (float) getHeight();
    const float fx = (float) x, fy = (float) y;
    // Half-open fractional bounds. Example: a hit area of 0, 0, 0.6, 1 on a button 100 wide
    // accepts x from 0 up to, but not including, 60.
    return hitArea.getX() * W <= fx && fx < (hitArea.getX() + hitArea.getWidth()) * W
        && hitArea.getY() * H <= fy && fy < (hitArea.getY() + hitArea.getHeight()) * H;
}
} // namespace looks
