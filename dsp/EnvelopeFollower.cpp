/*
 * Keeps the follower's two one-pole coefficients in step with its times, tau factor and sample
 * rate: prepare, both time setters and setTauFactor recompute them through coefficientFor.
 */
#include "dsp/EnvelopeFollower.h"

#include <cmath>

void EnvelopeFollower::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    envelope.assign ((size_t) spec.numChannels, 0.0);
    attackCoefficient = coefficientFor (attackTime);
    releaseCoefficient = coefficientFor (releaseTime);
}

void EnvelopeFollower::reset() noexcept
{
    std::fill (envelope.begin(), envelope.end(), 0.0);
}

double EnvelopeFollower::coefficientFor (double ms) const noexcept
{
    // The negated test also catches a NaN time. A time below 0.001 ms or an unprepared rate gives
    // 0, so the envelope follows the input at once.
    if (! (ms >= 0.001) || sampleRate <= 0.0)
        return 0.0;
    // For tau 100, 44.1 kHz and 1 ms: exp(-0.01425) ≈ 0.986.
    return std::exp (-2.0 * juce::MathConstants<double>::pi * (double) tauFactor / (sampleRate * ms));
}

void EnvelopeFollower::setAttackTime (double ms) noexcept
{
    attackTime = ms;
    attackCoefficient = coefficientFor (ms);
}

void EnvelopeFollower::setReleaseTime (double ms) noexcept
{
    releaseTime = ms;
    releaseCoefficient = coefficientFor (ms);
}

void EnvelopeFollower::setTauFactor (float factor) noexcept
{
    // A NaN factor is ignored and the previous factor is kept.
    if (std::isnan (factor))
        return;
    tauFactor = juce::jlimit (10.0f, 1000.0f, factor);
    attackCoefficient = coefficientFor (attackTime);
    releaseCoefficient = coefficientFor (releaseTime);
}
