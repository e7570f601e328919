#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cmath>

// Exponential glide toward a target. The glide amount is the fraction covered per sample at
// 44.1 kHz; prepare rescales it so the time constant is the same at every rate.
class ExponentialGlide
{
public:
    ExponentialGlide() = default;

    // Stores the spec and recomputes the per-sample coefficient.
    void prepare (const juce::dsp::ProcessSpec& newSpec) noexcept;

    // Recomputes the coefficient for the stored spec, after the glide amount was changed.
    void updateCoefficient() noexcept;

    void setTarget (double newTarget) noexcept { target = newTarget; }
    void setCurrent (double newCurrent) noexcept { current = newCurrent; }
    // Jump straight to the target.
    void snapToTarget() noexcept { current = target; }

    double getTarget() const noexcept { return target; }
    double getCurrentValue() const noexcept { return current; }
    double getCoefficient() const noexcept { return coefficient; }

    double step() noexcept
    {
        current = current + (target - current) * coefficient;
        if (minGlideAmount * snapFactor > std::abs (target - current))
            current = target;
        return current;
    }

    double getNextValue() noexcept { return step(); }

    juce::dsp::ProcessSpec spec { 44100.0, 256, 1 };
    double target = 0.0;
    double current = 0.0;
    double glideAmount = 0.001;
    double coefficient = 0.0;
    double minGlideAmount = static_cast<double> (1.0e-6f);
    double maxGlideAmount = 10.0;
    double snapFactor = 1.0;
};
