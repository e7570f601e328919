#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Black overlay that hides the window while the editor changes its height: it darkens over
// about 50 ms, runs the work it was given for one tick while black, then fades back out.
// It never takes the mouse.
class FadeOverlay : public juce::Component,
                    private juce::MultiTimer
{
public:
    FadeOverlay();
    ~FadeOverlay() override;

    void start (std::function<void()> whileBlack);
    void paintOverChildren (juce::Graphics&) override;

    enum Timers { fadeInTimer = 0, blackTimer = 1, fadeOutTimer = 2 };
    void timerCallback (int timerID) override;
    using juce::MultiTimer::isTimerRunning;

    float opacity = 0.0f;
    std::function<void()> onBlack;
};
