/*
 * Saturates one sample at a time and mixes it with the dry signal: out = (1 - r)·x + y(r·x), where
 * r is a per-channel smoothed volume. `y` is either a three-round cubic clip or a nested-sine
 * curve followed by a per-channel DC blocker. The setters only write atomics. `satRender` picks up
 * a new volume through a version counter, and the blocker reloads its coefficient on every sample.
 * `prepare` must run first to set the 50 ms ramps and the blocker coefficient.
 */
#include "dsp/Osprey.h"

#include <algorithm>
#include <cmath>

// These are about 0.631 for the clip cascade and about 1.585 for the stage cascade. The cutoff is
// a static member, so every instance shares it.
const float Osprey::kGainCompensate = std::pow (10.0f, -0.2f);
const float Osprey::kAltGainCompensate = std::pow (10.0f, 0.2f);
std::atomic<float> Osprey::kDCBlockerFc { 3.0f };

namespace
{
double dcBlockerCoefficient (const stk::Stk& context, float cutoff) noexcept
{
    // The blockers run at the signal's own rate, before any oversampling.
    const double baseRate = context.getSampleRate() / static_cast<double> (static_cast<float> (context.getRateFactor()));
    return std::exp (-2.0 * juce::MathConstants<double>::pi * static_cast<double> (cutoff) / baseRate);
}

// The output is not zero at t = 0, which is why `stageCascadeRestValue` exists.
float unblockedStageCascade (float t) noexcept
{
    const float b = std::sin (t);
    const float b8 = b * b * b * b * b * b * b * b;
    const float c = std::sin (b + std::abs (b8) - 0.1f);
    const float c4 = c * c * c * c;
    const float d = std::sin (c + std::abs (c4) - 0.1f);
    return std::abs (d * d) + d - 0.1f;
}
} // namespace

float Osprey::stageCascadeRestValue() noexcept
{
    static const float rest = unblockedStageCascade (0.0f);
    return rest;
}

Osprey::Osprey (stk::Stk& ctx)
    : dcBlockers { OnePoleLP { ctx }, OnePoleLP { ctx } },
      context (ctx)
{
    // Start the blockers settled on the cascade's output for silence, so a silent input gives 0.
    for (auto& blocker : dcBlockers)
    {
        // This coefficient holds only until `prepare` installs the real one.
        blocker.coefficient = 1.0;
        blocker.state = static_cast<double> (stageCascadeRestValue());
    }
}

void Osprey::prepare (double newSampleRate)
{
    sampleRate = static_cast<int> (newSampleRate);

    const double coefficient = dcBlockerCoefficient (context, kDCBlockerFc.load (std::memory_order_relaxed));
    dcCoefficient.store (coefficient, std::memory_order_relaxed);
    for (auto& blocker : dcBlockers)
        blocker.coefficient = coefficient;

    // Example: 44.1 kHz gives a ramp of 2205 samples.
    const int rampLength = static_cast<int> (std::floor (0.05 * newSampleRate));
    for (int k = 0; k < 2; ++k)
    {
        volumeRamps[k].reset (std::max (0, rampLength));
        volumeRamps[k].setCurrentAndTargetValue (0.0);
        // Any volume set before `prepare` counts as applied, so the ramps hold at 0 until the next
        // `setVolume`.
        appliedVersion[k] = volumeVersion.load (std::memory_order_acquire);
    }
}

void Osprey::setVolume (float v) noexcept
{
    // Example: 0.00005 becomes 0, and 1.3 becomes 1.
    const float clamped = v > 1.0e-4f ? std::min (v, 1.0f) : 0.0f;
    volume.store (clamped, std::memory_order_relaxed);
    pendingTarget.store (clamped, std::memory_order_relaxed);
    // This release increment pairs with the acquire load in `applyPendingVolume`, so a reader that
    // sees the new version also sees the new target.
    volumeVersion.fetch_add (1, std::memory_order_release);
    saturating.store (true, std::memory_order_relaxed);
}

void Osprey::setSatMode (int mode) noexcept
{
    // A repeated mode returns early. Modes other than 0 and 1 are recorded but leave the curve
    // choice unchanged.
    if (stageMode.load (std::memory_order_relaxed) == mode)
        return;

    if (mode == 0)
        useStageCascade.store (false, std::memory_order_relaxed);
    else if (mode == 1)
        useStageCascade.store (true, std::memory_order_relaxed);
    stageMode.store (mode, std::memory_order_relaxed);
}

void Osprey::setDCBlockerHpfFreq (float f) noexcept
{
    kDCBlockerFc.store (f, std::memory_order_relaxed);
    // Picked up by the blockers on the audio thread at their next sample.
    dcCoefficient.store (dcBlockerCoefficient (context, f), std::memory_order_relaxed);
}

void Osprey::applyPendingVolume (int channel) noexcept
{
    const auto version = volumeVersion.load (std::memory_order_acquire);
    // Each channel tracks its own applied version, so one `setVolume` reaches both channels.
    if (version == appliedVersion[channel])
        return;

    appliedVersion[channel] = version;
    // SmoothedValue ignores a target equal to its own and jumps when it has no ramp length.
    volumeRamps[channel].setTargetValue (static_cast<double> (pendingTarget.load (std::memory_order_relaxed)));
}

void Osprey::satRender (double& sample, int channel) noexcept
{
    if (channel != 0 && channel != 1)
        return;

    applyPendingVolume (channel);
    const float r = static_cast<float> (volumeRamps[channel].getNextValue());
    const double t = static_cast<float> (static_cast<double> (r) * sample);
    const double y = useStageCascade.load (std::memory_order_relaxed) ? satStageCascade (t, channel)
                                                                        : satClipCascade (t, channel);
    // Example: at r = 1 only the saturated value remains. At r = 0 the dry sample passes with y(0)
    // added.
    sample = static_cast<double> (1.0f - r) * sample + y;
}

double Osprey::satClipCascade (double t, int) noexcept
{
    float a = std::clamp (static_cast<float> (t), -1.0f, 1.0f);
    for (int i = 0; i < 3; ++i)
    {
        const float square = a * a;
        // Each round computes 1.5a - 0.5a³, which keeps ±1 fixed and has slope 1.5 at zero. Three
        // rounds give 3.375, or about 2.13 after compensation.
        a = static_cast<float> ((1.0 - static_cast<double> (square) / 3.0) * (static_cast<double> (a) * 3.0 * 0.5));
    }
    return static_cast<float> (a * kGainCompensate);
}

double Osprey::satStageCascade (double t, int channel) noexcept
{
    float e = unblockedStageCascade (static_cast<float> (t));

    if (channel == 0 || channel == 1)
    {
        auto& blocker = dcBlockers[channel];
        blocker.coefficient = dcCoefficient.load (std::memory_order_relaxed);
        const double state = blocker.tick (static_cast<double> (e));
        // Subtracts the blocker's output from the curve's value. The blocker was seeded with the
        // rest value, so silence gives 0.
        e = static_cast<float> (static_cast<double> (e) - state);
    }

    return static_cast<float> (e * kAltGainCompensate);
}
