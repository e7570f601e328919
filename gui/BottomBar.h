/*
 * Declares the bottom bar, which owns every control of the strip together with the look object
 * that draws it, and serves as its own button listener and multi-timer. Each look is declared just
 * before its control, so during destruction each control goes before its look. The Timers ids tell
 * the two timer callbacks apart. The per-section ints remember the last lamp value given to each
 * look, so unchanged values are skipped.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "gui/ScaledImages.h"
#include "gui/laf/ButtonLook.h"
#include "gui/laf/SliderLook.h"

#include <memory>
#include <vector>

class ProcessorLink;

// The collapsible strip with the lo-fi, modulation and echo sections. Their lamps turn red
// while the tape stages are out or the plug-in is bypassed, and a veil darkens the bar while
// the tape stages are out. Laid out in 784 x 177 units.
class BottomBar : public juce::Component,
                  private juce::Button::Listener,
                  private juce::MultiTimer
{
public:
    explicit BottomBar (ProcessorLink&);
    ~BottomBar() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    // Ids passed to startTimer and checked in timerCallback; only their being distinct matters.
    enum Timers { lampTimer = 0, veilTimer = 8 };
    void timerCallback (int timerID) override;
    using juce::MultiTimer::isTimerRunning;

    juce::Rectangle<float> veilArea() const;

    // Alpha of the black veil, between 0 and 0.4, written by the veil timer and read by
    // paintOverChildren.
    float veilOpacity = 0.0f;

    using Slider = looks::ShapedSlider;
    using Toggle = looks::ShapedToggleButton;
    using SL = looks::SliderLook;
    using BL = looks::ButtonLook;

    BL lofiLook { BL::barLamp, false, false };
    Toggle lofiOn;
    SL lofiRangeLook { SL::lofiKnob, SL::continuous };
    Slider lofiRange;
    BL modulationLook { BL::barLamp, false, false };
    Toggle modulationOn;
    SL modeLeverLook { SL::modeLever, SL::continuous };
    Slider modeLever;
    BL fastLook { BL::hotSpot, false, false };
    juce::ToggleButton fastSpot;
    BL slowLook { BL::hotSpot, false, false };
    juce::ToggleButton slowSpot;
    BL flangeLook { BL::flange, false, false };
    Toggle flangeOn;
    SL flutterLook { SL::modulationKnob, SL::continuous };
    Slider flutter;
    SL wowLook { SL::modulationKnob, SL::continuous };
    Slider wow;
    BL delayLook { BL::barLamp, false, false };
    Toggle delayOn;
    SL delaySpeedLook { SL::threeLampSwitch, SL::switchMode };
    Slider delaySpeed;
    SL feedbackLook { SL::delayKnob, SL::continuous };
    Slider feedback;
    SL offsetLook { SL::delayKnob, SL::continuous };
    Slider offset;
    SL blendLook { SL::blendKnob, SL::continuous };
    Slider blend;
    SL lowPassLook { SL::smallKnob, SL::continuous };
    Slider lowPass;
    SL highPassLook { SL::smallKnob, SL::continuous };
    Slider highPass;

private:
    void buttonClicked (juce::Button*) override;
    int sectionOffValue (bool sectionOn) const;
    void setLights (BL& look, int& applied, int value);

    // Held by reference, so the processor link must outlive the bar.
    ProcessorLink& link;
    ScaledImage background;
    // Fallback until the constructor measures the loaded picture.
    float backgroundAspect = 354.0f / 1568.0f;
    // -1 is never passed to setLights, so the first call for each lamp always reaches its look.
    int lofiLights = -1, modulationLights = -1, flangeLights = -1, delayLights = -1;

    // Declared after the controls, so even without the destructor's clear they would be destroyed
    // before the controls they bind.
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>> sliderAttachments;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>> buttonAttachments;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BottomBar)
};
