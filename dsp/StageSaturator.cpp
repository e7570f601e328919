#include "dsp/StageSaturator.h"

#include "dsp/SaturatorShapes.h"

#include <algorithm>
#include <cmath>

const float StageSaturator::kGainCompensate = std::pow (10.0f, -0.2f);
const float StageSaturator::kAltGainCompensate = std::pow (10.0f, 0.2f);

namespace
{
double dcBlockerCoefficient (const stk::Stk& context, float cutoff) noexcept
{
    // The blockers run at the signal's own rate, before any oversampling.
    const double baseRate = context.getSampleRate() / static_cast<double> (static_cast<float> (context.getRateFactor()));
    return std::exp (-2.0 * juce::MathConstants<double>::pi * static_cast<double> (cutoff) / baseRate);
}

// The stage cascade of r * sample, before DC blocking.
float stageOf (double sample, float r) noexcept
{
    return saturatorshapes::unblockedStageCascade (static_cast<float> (static_cast<double> (r) * sample));
}

// The crossfade at ramp value r to `cascaded`, the stage cascade of r * sample, once the
// channel's DC blocker has taken its mean out.
double mixStage (double sample, float r, float cascaded, OnePoleLP& blocker) noexcept
{
    const double state = blocker.tick (static_cast<double> (cascaded));
    const float e = static_cast<float> (static_cast<double> (cascaded) - state);
    const double y = e * StageSaturator::kAltGainCompensate;
    return static_cast<double> (1.0f - r) * sample + y;
}
} // namespace

float StageSaturator::stageCascadeRestValue() noexcept
{
    static const float rest = saturatorshapes::unblockedStageCascade (0.0f);
    return rest;
}

StageSaturator::StageSaturator (stk::Stk& ctx)
    : dcBlockers { OnePoleLP { ctx }, OnePoleLP { ctx } },
      context (ctx)
{
    // Start the blockers settled on the cascade's output for silence, so a silent input gives 0.
    for (auto& blocker : dcBlockers)
    {
        blocker.coefficient = 1.0;
        blocker.state = static_cast<double> (stageCascadeRestValue());
    }
}

void StageSaturator::prepare (double newSampleRate)
{
    sampleRate = static_cast<int> (newSampleRate);

    const double coefficient = dcBlockerCoefficient (context, dcBlockerFrequency);
    dcCoefficient = coefficient;
    for (auto& blocker : dcBlockers)
        blocker.coefficient = coefficient;

    const int rampLength = static_cast<int> (std::floor (0.05 * newSampleRate));
    for (int k = 0; k < 2; ++k)
    {
        volumeRamps[k].reset (std::max (0, rampLength));
        volumeRamps[k].setCurrentAndTargetValue (0.0);
        appliedVersion[k] = volumeVersion;
    }
}

float StageSaturator::clampVolume (float v) noexcept
{
    return v > 1.0e-4f ? std::min (v, 1.0f) : 0.0f;
}

void StageSaturator::setVolume (float v) noexcept
{
    const float clamped = clampVolume (v);
    volume = clamped;
    pendingTarget = clamped;
    (volumeVersion += 1);
    saturating = true;
}

void StageSaturator::setSatMode (int mode) noexcept
{
    if (stageMode == mode)
        return;

    if (mode == 0)
        useStageCascade = false;
    else if (mode == 1)
        useStageCascade = true;
    stageMode = mode;
}

void StageSaturator::setDCBlockerHpfFreq (float f) noexcept
{
    dcBlockerFrequency = f;
    // Picked up by the blockers at their next sample.
    dcCoefficient = dcBlockerCoefficient (context, f);
}

void StageSaturator::applyPendingVolume (int channel) noexcept
{
    const auto version = volumeVersion;
    if (version == appliedVersion[channel])
        return;

    appliedVersion[channel] = version;
    // SmoothedValue ignores a target equal to its own and jumps when it has no ramp length.
    volumeRamps[channel].setTargetValue (static_cast<double> (pendingTarget));
}

void StageSaturator::satRender (double& sample, int channel) noexcept
{
    if (channel != 0 && channel != 1)
        return;

    applyPendingVolume (channel);
    const float r = static_cast<float> (volumeRamps[channel].getNextValue());
    if (useStageCascade)
    {
        auto& blocker = dcBlockers[channel];
        blocker.coefficient = dcCoefficient;
        sample = mixStage (sample, r, stageOf (sample, r), blocker);
    }
    else
    {
        sample = saturatorshapes::shapeClip (sample, r);
    }
}

template <typename NextVolume>
void StageSaturator::renderRun (double* samples, int numSamples, int channel, NextVolume&& nextVolume) noexcept
{
    // The volumes of a stretch first, then the shaper over it in vector steps.
    constexpr int stretch = 64;
    float volumes[stretch];

    if (useStageCascade)
    {
        // A local copy keeps the blocker in registers; only the blocking is sequential.
        auto& stored = dcBlockers[channel];
        OnePoleLP blocker (stored);
        blocker.coefficient = dcCoefficient;
        float cascaded[stretch];
        for (int start = 0; start < numSamples; start += stretch)
        {
            const int n = std::min (stretch, numSamples - start);
            for (int i = 0; i < n; ++i)
                volumes[i] = nextVolume (start + i);
            double* x = samples + start;
            saturatorshapes::stageCascadeRun (x, volumes, cascaded, n);
            for (int i = 0; i < n; ++i)
                x[i] = mixStage (x[i], volumes[i], cascaded[i], blocker);
        }
        stored.coefficient = blocker.coefficient;
        stored.state = blocker.state;
    }
    else
    {
        for (int start = 0; start < numSamples; start += stretch)
        {
            const int n = std::min (stretch, numSamples - start);
            for (int i = 0; i < n; ++i)
                volumes[i] = nextVolume (start + i);
            saturatorshapes::shapeClipRun (samples + start, volumes, n);
        }
    }
}

void StageSaturator::renderBlock (double* samples, int numSamples, int channel) noexcept
{
    if (! saturating || (channel != 0 && channel != 1) || numSamples <= 0)
        return;

    applyPendingVolume (channel);
    auto& ramp = volumeRamps[channel];
    if (ramp.isSmoothing())
    {
        renderRun (samples, numSamples, channel, [&ramp] (int) { return static_cast<float> (ramp.getNextValue()); });
    }
    else
    {
        // A settled ramp gives its target on every sample.
        const float r = static_cast<float> (ramp.getTargetValue());
        if (r == 0.0f && ! useStageCascade)
        {
            // At volume 0 the clip crossfade is the dry sample plus a cascade of zero that
            // carries the sample's sign, so every finite sample comes out unchanged.
            return;
        }
        renderRun (samples, numSamples, channel, [r] (int) { return r; });
    }
}

void StageSaturator::renderAtVolumes (double* samples, const float* volumes, int numSamples, int channel) noexcept
{
    if (numSamples <= 0)
        return;

    volume = clampVolume (volumes[numSamples - 1]);
    saturating = true;
    if (channel != 0 && channel != 1)
        return;

    // A value published earlier by setVolume is superseded by these, as a later setVolume would.
    appliedVersion[channel] = volumeVersion;
    auto& ramp = volumeRamps[channel];

    // Resting at 0 and asked for 0 throughout: the clip crossfade passes every sample unchanged
    // (see renderBlock), and the ramp would not move.
    if (! useStageCascade && ! ramp.isSmoothing() && ramp.getTargetValue() == 0.0
        && std::all_of (volumes, volumes + numSamples, [] (float v) { return clampVolume (v) == 0.0f; }))
        return;

    renderRun (samples, numSamples, channel, [&ramp, volumes] (int i)
    {
        ramp.setTargetValue (static_cast<double> (clampVolume (volumes[i])));
        return static_cast<float> (ramp.getNextValue());
    });
}

double StageSaturator::satClipCascade (double t, int) noexcept
{
    return saturatorshapes::clipCascade (t);
}

double StageSaturator::satStageCascade (double t, int channel) noexcept
{
    float e = saturatorshapes::unblockedStageCascade (static_cast<float> (t));

    if (channel == 0 || channel == 1)
    {
        auto& blocker = dcBlockers[channel];
        blocker.coefficient = dcCoefficient;
        const double state = blocker.tick (static_cast<double> (e));
        e = static_cast<float> (static_cast<double> (e) - state);
    }

    return static_cast<float> (e * kAltGainCompensate);
}
