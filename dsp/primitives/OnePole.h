/*
 * Two first-order filters share one coefficient formula: a double low-pass whose state is its
 * output, and a float high-pass that subtracts its tracked low-pass from the input.
 */
#pragma once

#include "dsp/primitives/Stk.h"

#include <cmath>

// One-pole low-pass in double precision: y = (1 - c) x + c y.
class OnePoleLP : public stk::DSPClient
{
public:
    explicit OnePoleLP (stk::Stk& context) noexcept : stk::DSPClient (context) {}

    static double coefficientFor (double cutoffHz, double sampleRate) noexcept
    {
        // Example: 1000 Hz at 48000 Hz gives exp(-0.1309), about 0.877; 0 Hz gives 1.
        return std::exp (-2.0 * M_PI * cutoffHz / sampleRate);
    }

    void setCutoff (double cutoffHz, double sampleRate) noexcept { coefficient = coefficientFor (cutoffHz, sampleRate); }

    double tick (double x) noexcept
    {
        state = (1.0 - coefficient) * x + coefficient * state;
        return state;
    }

    // With the default of 1 the state never moves from 0, so output stays 0 until setCutoff.
    double coefficient = 1.0;
    double state = 0.0;
};

// One-pole high-pass (input minus a one-pole low-pass), kept in single precision.
class OnePoleHP : public stk::DSPClient
{
public:
    explicit OnePoleHP (stk::Stk& context) noexcept : stk::DSPClient (context) {}

    void setCutoff (double cutoffHz, double sampleRate) noexcept
    {
        coefficient = static_cast<float> (OnePoleLP::coefficientFor (cutoffHz, sampleRate));
    }

    float tick (float x) noexcept
    {
        state = coefficient * state + (1.0f - coefficient) * x;
        return x - state;
    }

    // With the default of 1 the state stays 0 and x passes unchanged.
    float coefficient = 1.0f;
    float state = 0.0f;
};
