#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

// The high-pass output of a topology-preserving state-variable filter, two channels, computed
// exactly as juce::dsp::StateVariableTPTFilter computes it, but a run at a time with the state in
// locals (the library's filter is called once per sample and keeps its state on the heap).
class TptHighPass
{
public:
    void setCutoffFrequency (double hz) noexcept
    {
        cutoff = hz;
        update();
    }

    void setResonance (double newResonance) noexcept
    {
        resonance = newResonance;
        update();
    }

    // Sets the rate and clears the state.
    void prepare (double newSampleRate) noexcept
    {
        sampleRate = newSampleRate;
        reset();
        update();
    }

    void reset() noexcept
    {
        for (int ch = 0; ch < 2; ++ch)
            s1[ch] = s2[ch] = 0.0;
    }

    // Channel 0 or 1, in place.
    void process (double* samples, int numSamples, int channel) noexcept
    {
        jassert (channel == 0 || channel == 1);
        double a = s1[channel], b = s2[channel];
        for (int i = 0; i < numSamples; ++i)
        {
            const double yHP = h * (samples[i] - a * (g + R2) - b);
            const double yBP = yHP * g + a;
            a = yHP * g + yBP;
            const double yLP = yBP * g + b;
            b = yBP * g + yLP;
            samples[i] = yHP;
        }
        s1[channel] = a;
        s2[channel] = b;
    }

private:
    void update() noexcept
    {
        g = std::tan (juce::MathConstants<double>::pi * cutoff / sampleRate);
        R2 = 1.0 / resonance;
        h = 1.0 / (1.0 + R2 * g + g * g);
    }

    double sampleRate = 44100.0;
    double cutoff = 1000.0;
    double resonance = 1.0 / std::sqrt (2.0);
    double g = 0.0, h = 0.0, R2 = 0.0;
    double s1[2] {}, s2[2] {};
};
