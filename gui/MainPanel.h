/*
 * Declares a two-position switch look that can draw both positions unlit, and the main panel. The
 * panel owns its looks, meters, knobs, switches and hidden toggles as public members, listens to
 * its own buttons and sliders, and polls state through one refresh timer.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "gui/LevelMeter.h"
#include "gui/ScaledImages.h"
#include "gui/SliderLinker.h"
#include "gui/laf/ButtonLook.h"
#include "gui/laf/SliderLook.h"

#include <memory>

class ProcessorLink;

// A two-position lamp switch (Tape, Formula, IPS) that can show both positions unlit.
class DimmableSwitchLook : public looks::SliderLook
{
public:
    using looks::SliderLook::SliderLook;
    // Draws both positions unlit when lampsOff is nonzero; otherwise it defers to the base look.
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float startAngle, float endAngle, juce::Slider&) override;
};

// The central panel: both level meters, the Input/Output knobs with their link, the shelf,
// bias and tape controls and the meter sensitivity screw. Laid out in 784 x 255 units.
class MainPanel : public juce::Component,
                  private juce::Button::Listener,
                  private juce::Slider::Listener,
                  private juce::MultiTimer
{
public:
    // Keeps a reference to the link, which must outlive the panel.
    explicit MainPanel (ProcessorLink&);
    ~MainPanel() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    // The only timer id the panel starts; timerCallback ignores any other id.
    enum Timers { refreshTimer = 0 };
    void timerCallback (int timerID) override;
    using juce::MultiTimer::isTimerRunning;

    // Sets the theme toggle and applies its pictures without storing the choice.
    void setMeterTheme (bool classic);

    using Slider = looks::ShapedSlider;
    using Toggle = looks::ShapedToggleButton;

    // Looks come before their controls so that they outlive them.
    looks::SliderLook screwLook { looks::SliderLook::sensitivityScrew, looks::SliderLook::continuous };
    looks::SliderLook inputLook { looks::SliderLook::inputKnob, looks::SliderLook::continuous };
    looks::SliderLook outputLook { looks::SliderLook::outputKnob, looks::SliderLook::continuous };
    looks::ButtonLook linkLook { looks::ButtonLook::link, false, false };
    looks::SliderLook shelfPosLook { looks::SliderLook::shelfLever, looks::SliderLook::continuous };
    looks::ButtonLook shelfUpLook { looks::ButtonLook::hotSpot, false, false };
    looks::ButtonLook shelfDownLook { looks::ButtonLook::hotSpot, false, false };
    looks::ButtonLook lowShelfLook { looks::ButtonLook::sectionLamp, false, false };
    looks::SliderLook lowShelfGainLook { looks::SliderLook::shelfKnob, looks::SliderLook::continuous };
    looks::ButtonLook highShelfLook { looks::ButtonLook::sectionLamp, false, false };
    looks::SliderLook highShelfGainLook { looks::SliderLook::shelfKnob, looks::SliderLook::continuous };
    looks::ButtonLook lowBiasLook { looks::ButtonLook::sectionLamp, false, false };
    looks::SliderLook lowBiasRangeLook { looks::SliderLook::biasKnob, looks::SliderLook::continuous };
    looks::ButtonLook highBiasLook { looks::ButtonLook::sectionLamp, false, false };
    looks::SliderLook highBiasRangeLook { looks::SliderLook::biasKnob, looks::SliderLook::continuous };
    // The three lamp switches use the dimmable look, and applyLightsOff sets their lampsOff flags.
    DimmableSwitchLook tapeLook { looks::SliderLook::tapeSwitch, looks::SliderLook::switchMode };
    DimmableSwitchLook formulaLook { looks::SliderLook::formulaSwitch, looks::SliderLook::switchMode };
    DimmableSwitchLook speedLook { looks::SliderLook::speedSwitch, looks::SliderLook::switchMode };

    // Each meter is constructed with lambdas that read one channel's levels from the link.
    LevelMeter leftMeter, rightMeter;
    Slider screw, input, output;
    Toggle linkButton;
    Slider shelfPos;
    juce::ToggleButton shelfUp, shelfDown;
    Toggle lowShelfOn;
    Slider lowShelfGain;
    Toggle highShelfOn;
    Slider highShelfGain;
    Toggle lowBiasOn;
    Slider lowBiasRange;
    Toggle highBiasOn;
    Slider highBiasRange;
    Slider tapeSwitch, formulaSwitch, speedSwitch;
    juce::ToggleButton themeToggle, infoDumpToggle;   // never shown
    // Declared after input and output, which it receives in the constructor, so both are built
    // before it.
    SliderLinker linker;

private:
    void buttonClicked (juce::Button*) override;
    void sliderValueChanged (juce::Slider*) override;
    void mirrorKnobsIntoLamps();
    void applyLightsOff (bool force);
    void placeSlider (juce::Slider&, looks::SliderLook&, float x, float y, float w, float h);
    void placeButton (juce::Button&, looks::ButtonLook*, float x, float y, float w, float h);

    // The processor side: parameters, extra values, meter levels, and the bypass and tape values.
    ProcessorLink& link;
    // background follows the theme, backgroundLayer holds the classic glass or an empty image, and
    // lightsOff covers the panel while bypassed.
    ScaledImage background, backgroundLayer, lightsOff;
    // True only with the classic theme; it gates drawing of the glass layer.
    bool hasLayer = false;
    // The last bypass and tape bits applied. -1 means none yet, so the first applyLightsOff always
    // runs.
    int lastLightsState = -1;

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    // Only controls given a parameter id get attachments. The destructor clears both lists before
    // the controls go.
    std::vector<std::unique_ptr<SliderAttachment>> sliderAttachments;
    std::vector<std::unique_ptr<ButtonAttachment>> buttonAttachments;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainPanel)
};
