#include "plugin/DimmingTransition.h"

#include <cmath>

bool DimmingTransition::stepDown() noexcept
{
    const float g = juce::jlimit (0.0f, 1.0f, gain.load() - 0.1f);
    gain.store (g);
    const float threshold = depthDb > -100.0f ? std::pow (10.0f, depthDb / 20.0f) : 0.0f;
    return threshold >= g;
}

bool DimmingTransition::stepUp() noexcept
{
    const float g = juce::jlimit (0.0f, 1.0f, gain.load() + 0.1f);
    gain.store (g);
    return g == 1.0f;
}

void DimmingTransition::apply (juce::AudioBuffer<double>& buffer, bool active) noexcept
{
    const float g = active ? gain.load (std::memory_order_relaxed) : 1.0f;
    if (g != lastAppliedGain || g != 1.0f)
        buffer.applyGainRamp (0, buffer.getNumSamples(), lastAppliedGain, g);
    lastAppliedGain = g;
}
