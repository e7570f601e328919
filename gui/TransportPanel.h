#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "gui/ScaledImages.h"
#include "gui/laf/ButtonLook.h"

#include <array>

class ProcessorLink;

// The turning reels and capstan of the tape deck, the cross-fade between the two tape
// formulations and the empty-deck picture that fades in while the tape stages are out.
class ReelAnimation : public juce::Component,
                      private juce::MultiTimer
{
public:
    explicit ReelAnimation (ProcessorLink&);
    ~ReelAnimation() override;

    void paint (juce::Graphics&) override;

    enum Timers { leftReelTimer = 0, rightReelTimer = 1, transportTimer = 2, fadeTimer = 3 };
    void timerCallback (int timerID) override;
    using juce::MultiTimer::isTimerRunning;

    // Rectangles in pixels of the 1568 x 660 deck picture, placed in this component.
    juce::Rectangle<float> leftReelArea() const, rightReelArea() const, headBlockArea() const, capstanArea() const;

    static constexpr int leftFrameCount = 90, rightFrameCount = 60;
    float leftFrame = 0.0f, rightFrame = 0.0f;
    bool lastPlaying = false, lastBypassed = false;
    bool accelerating = false;
    float reelSpeed = 0.6f;              // frames per reel tick besides the constant 0.5
    bool decelerating = false;
    float targetSpeed = 2.0f;
    int lastSpeedSwitch = -1;
    bool slowingToLowerSpeed = false;
    static constexpr int speeds[2] = { 1, 2 };   // target speed at 15 and 30 ips
    float emptyDeckOpacity = 0.0f, blueOpacity = 0.0f, bronzeOpacity = 0.0f;
    float maxOpacity = 1.0f;

private:
    void transportTick();
    void fadeTick();
    juce::Rectangle<float> placed (float x, float y, float w, float h) const;

    ProcessorLink& link;
    ScaledFrames leftBlue, leftBronze, rightBlue, rightBronze, capstan;
    ScaledImage headBlock, emptyDeck;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReelAnimation)
};

// The tape deck: a picture with eight state lamps, the reel animation and four invisible
// hot spots (power, 30 IPS, SYNC and PRE) that switch bypass, speed and the tape stages.
class TransportPanel : public juce::Component,
                       private juce::Button::Listener,
                       private juce::MultiTimer
{
public:
    explicit TransportPanel (ProcessorLink&);
    ~TransportPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    enum Lamp { power, ips30, load, pre, play, record, stop, sync, numLamps };
    bool isLampLit (int lamp) const;
    juce::Rectangle<float> lampArea (int lamp) const;

    enum Timers { lampTimer = 0 };
    void timerCallback (int timerID) override;

    // Set by the owner: the controls the hot spots switch.
    juce::Button* bypassButton = nullptr;
    juce::Slider* speedSlider = nullptr;
    juce::Slider* tapeSlider = nullptr;

    looks::ButtonLook powerLook { looks::ButtonLook::hotSpot, false, false };
    juce::ToggleButton powerSpot;
    looks::ButtonLook speedLook { looks::ButtonLook::hotSpot, false, false };
    juce::ToggleButton speedSpot;
    looks::ButtonLook preLook { looks::ButtonLook::hotSpot, false, false };
    looks::ButtonLook syncLook { looks::ButtonLook::hotSpot, false, false };
    juce::ToggleButton preSpot, syncSpot;

    ReelAnimation animation;

private:
    void buttonClicked (juce::Button*) override;

    ProcessorLink& link;
    ScaledImage background;
    std::array<juce::Image, numLamps> lampImages;
    std::array<bool, numLamps> shownLit {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransportPanel)
};
