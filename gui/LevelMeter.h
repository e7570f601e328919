#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "gui/ScaledImages.h"
#include "gui/laf/ButtonLook.h"

#include <functional>

class ProcessorLink;

// One VU-style meter showing the input and the output level of one channel: two needles with
// VU ballistics, two numeric readouts that hold their peak, an overload lamp and the
// raw-input button that both meters share.
class LevelMeter : public juce::Component,
                   private juce::MultiTimer,
                   private juce::Button::Listener
{
public:
    enum UnitPosition { leftUnit = 0, rightUnit = 1 };
    enum Theme { modern = 0, classic = 1 };
    using Source = std::function<float()>;

    LevelMeter (ProcessorLink&, Source inputRms, Source inputPeak, Source outputRms, Source outputPeak, UnitPosition);
    ~LevelMeter() override;

    // The sensitivity screw, -5 ... 5: slower needles above 0, faster below.
    void setSensitivity (float screw);
    void setTheme (int theme);
    int getTheme() const noexcept { return theme; }
    // Both meters share the raw-input setting; a click on one sets the other.
    void setPartner (LevelMeter* other) noexcept { partner = other; }

    void paint (juce::Graphics&) override;
    void resized() override;

    // The needle follows the squared level with separate attack and release coefficients.
    struct Ballistics
    {
        double attackTime = 0.5, releaseTime = 0.7;
        double attackCoeff = 0.0, releaseCoeff = 0.0;
        double state = 0.0;
        void setTimes (double attack, double release);
        double process (double levelDb);   // returns the needle level in dB
    };

    // Readout: a linear ramp of 220 steps, advanced by whole counts per meter tick.
    struct Readout
    {
        Readout();
        juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> ramp;
        bool holdReleased = true;
    };

    static constexpr float minDb = -60.0f, maxDb = 12.0f;
    static int modernFrame (double db);
    static int classicFrame (double db);

    enum Timers { refreshTimer = 0, inputHoldTimer = 1, outputHoldTimer = 2, lampTimer = 5 };
    void timerCallback (int timerID) override;
    using juce::MultiTimer::isTimerRunning;
    using juce::MultiTimer::getTimerInterval;

    // State, public so that tests and the panel can read it.
    float inputVu = minDb, outputVu = minDb, inputPeakDb = minDb, outputPeakDb = minDb;
    Readout inputReadout, outputReadout;
    Ballistics inputNeedle, outputNeedle;
    int inputFrame = 0, outputFrame = 0;
    bool lampOn = false, lampArmed = false;
    float runningMax = -100.0f;
    float overlayOpacity = 0.0f;

    looks::ButtonLook rawInputLook { looks::ButtonLook::rawInput, false, false };
    looks::ShapedToggleButton rawInputButton;

    juce::Rectangle<int> lampArea() const;
    juce::Rectangle<int> needleArea() const;
    juce::Rectangle<int> readoutArea (bool output) const;

private:
    void buttonClicked (juce::Button*) override;
    void refresh();
    void advanceReadout (Readout&, float vu, int holdTimer, int holdMs);
    float currentOverlayOpacity() const;
    void drawReadout (juce::Graphics&, const Readout&, bool output) const;

    ProcessorLink& link;
    Source inputRms, inputPeak, outputRms, outputPeak;
    UnitPosition unit;
    int theme = modern;
    LevelMeter* partner = nullptr;

    ScaledFrames inputStrip, outputStrip;
    ScaledImage overlayA, overlayB;
    juce::Image lampUnlit, lampLit, peakLegend;
    juce::String shownReadout[2];

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
};
