#pragma once

#include "dsp/StereoBiquad.h"


// Low-band shaper: a resonant bump or dip in the lowest octaves whose gain and width come from
// measured tables, a narrower companion bump that fills in beside a dip, and a fixed, almost flat
// infrasonic peak. The owner writes the fields and calls update.
class LowBandShaper
{
public:
    LowBandShaper();

    // Prepares the three filters; call before the first update.
    void prepare (const juce::dsp::ProcessSpec& spec);

    // Recomputes all three filters from the fields.
    void update() noexcept;

    // Infrasonic, then main, then the companion while in dip mode.
    void process (juce::AudioBuffer<double>& buffer) noexcept;
    // The filters process() runs, in its order, for running them with neighbouring ones.
    void addFiltersTo (StereoBiquadSeries& series) noexcept;

    StereoBiquad mainFilter { StereoBiquad::Peak };
    StereoBiquad companionFilter { StereoBiquad::Peak };
    StereoBiquad infrasonicFilter { StereoBiquad::Peak };

    int boostMode { 1 };
    float baseFrequency { 10.0f };   // Hz
    float frequencyOffset { 0.0f };  // Hz
    float gainPosition { -2.0f };    // > 0 bump table index, <= 0 minus the dip table index
    float widthIndex { 1.0f };       // Q table pair
    float qOffset { 0.17f };
    float gainOffset { 0.0f };       // dB

    static constexpr float lowBandFreqPoints[24] = { 11.2f, 13.2f, 15.0f, 17.8f, 22.0f, 26.0f, 31.2f, 37.0f,
                                                     44.2f, 50.4f, 60.1f, 72.9f, 87.7f, 106.5f, 119.8f, 146.4f,
                                                     171.7f, 204.7f, 235.9f, 279.8f, 332.2f, 395.6f, 467.5f, 554.5f };
    static constexpr float lowBandQPeakPoints[6] = { 0.525f, 1.913f, 0.85f, 3.095f, 1.3753f, 5.001f };
    static constexpr float lowBandQNotchPoints[6] = { 0.8494f, 2.002f, 1.3745f, 3.239f, 2.224f, 5.241f };
    static constexpr float lowBandPeakGainPoints[12] = { 0.545361f, 1.07232f, 1.58218f, 2.10066f,
                                                         2.62467f, 3.12977f, 4.1473f, 5.13628f,
                                                         6.09412f, 7.03361f, 7.96297f, 8.88714f };
    static constexpr float lowBandNotchGainPoints[12] = { -0.205666f, -0.422244f, -0.650445f, -0.903576f,
                                                          -1.1837f, -1.47984f, -2.16925f, -2.98953f,
                                                          -3.97536f, -5.19986f, -6.78459f, -8.95881f };
};
