/*
 * Runs a three-stage fade on 5 ms timers. The fade-in raises opacity by 0.1 per tick up to 1. The
 * black timer then fires once, starting the fade-out and running the stored callback, and the
 * fade-out lowers opacity back to 0. paintOverChildren fills the whole component with black at
 * that opacity.
 */
#include "gui/FadeOverlay.h"

FadeOverlay::FadeOverlay()
{
    setOpaque (false);
    setInterceptsMouseClicks (false, false);
}

FadeOverlay::~FadeOverlay()
{
    for (int id : { fadeInTimer, blackTimer, fadeOutTimer })
        stopTimer (id);
}

void FadeOverlay::start (std::function<void()> whileBlack)
{
    onBlack = std::move (whileBlack);
    // Stopping a running fade-out lets a new start darken again from the current opacity.
    stopTimer (fadeOutTimer);
    startTimer (fadeInTimer, 5);
}

void FadeOverlay::timerCallback (int timerID)
{
    switch (timerID)
    {
        case fadeInTimer:
            opacity += 0.1f;
            // The tolerance allows for float sums of 0.1 that land just under 1.
            if (opacity >= 1.0f - 1.0e-4f)
            {
                opacity = 1.0f;
                stopTimer (fadeInTimer);
                startTimer (blackTimer, 5);
            }
            break;
        case blackTimer:
            stopTimer (blackTimer);
            // The fade-out is scheduled before the callback runs, so a callback that calls start
            // again stops it and fades in once more.
            startTimer (fadeOutTimer, 5);
            if (onBlack)
                onBlack();
            break;
        case fadeOutTimer:
            opacity -= 0.1f;
            if (opacity <= 1.0e-4f)
            {
                opacity = 0.0f;
                stopTimer (fadeOutTimer);
            }
            break;
        default:
            // Unknown ids return without a repaint.
            return;
    }
    repaint();
}

void FadeOverlay::paintOverChildren (juce::Graphics& g)
{
    if (opacity > 0.0f)
        g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) juce::jlimit (0, 255, juce::roundToInt (opacity * 255.0f))));
}
