#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

// Per-channel envelope follower of the tape compressors: a one-pole that rises with the attack
// coefficient and falls with the release coefficient. Times are in ms; the tau factor scales
// how long a given time feels (a time of t ms gives a time constant of t / (2 pi tau) s).
class EnvelopeFollower
{
public:
    enum LevelType
    {
        peak = 0,
        rms = 1
    };

    EnvelopeFollower() = default;

    // Sizes the envelope to the channel count, zeroes it and recomputes both coefficients.
    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;

    void setAttackTime (double ms) noexcept;
    void setReleaseTime (double ms) noexcept;
    void setTauFactor (float factor) noexcept;
    void setLevelType (int type) noexcept { levelType = type; }

    double getAttackTime() const noexcept { return attackTime; }
    double getReleaseTime() const noexcept { return releaseTime; }
    float getTauFactor() const noexcept { return tauFactor; }

    // exp(-2 pi tau / (rate * ms)); 0 (no smoothing) below 0.001 ms.
    double coefficientFor (double ms) const noexcept;

    // Advances channel `channel` by one input sample and returns the envelope
    // (after the square root for RMS detection).
    double processSample (int channel, double x) noexcept
    {
        const double d = levelType == rms ? x * x : std::abs (x);
        double& e = envelope[(size_t) channel];
        const double c = d > e ? attackCoefficient : releaseCoefficient;
        e = (e - d) * c + d;
        return levelType == rms ? std::sqrt (e) : e;
    }

    int getNumChannels() const noexcept { return (int) envelope.size(); }

    double sampleRate = 44100.0;
    double attackTime = 1.0;
    double releaseTime = 100.0;
    float tauFactor = 100.0f;
    // Construction values belong to a factor of 1000 at 44.1 kHz; prepare recomputes them.
    double attackCoefficient = 0.867621256485914;
    double releaseCoefficient = 0.9985810077229547;
    int levelType = peak;
    std::vector<double> envelope;
};
