#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <limits>

// Per-sample gain computer: RMS ballistics detector feeding a soft-knee downward compressor law.
// Only the gain is produced; the owner decides what to do with it.
template <typename SampleType>
class DynamicEqDetector
{
public:
    DynamicEqDetector() noexcept { updateTimes(); }

    // Sets the detector rate, applies the times and clears the envelope.
    void prepare (const juce::dsp::ProcessSpec& spec) noexcept
    {
        sampleRate = spec.sampleRate > 0.0 ? spec.sampleRate : 44100.0;
        factor = -juce::MathConstants<double>::twoPi * 1000.0 / sampleRate;
        updateTimes();
        state = 0.0f;
    }

    // Applies new attack and release times while keeping the envelope: the tape model re-sends
    // the times every block and a reset each time would stop the detector from ever settling.
    void updateTimes() noexcept
    {
        attackCoefficient = coefficientFor (attack);
        releaseCoefficient = coefficientFor (release);
    }

    // Linear gain for one detector sample. The name is part of the established interface.
    SampleType processSampleAnfGetGain (SampleType detectorInput) noexcept
    {
        const auto g = processSampleGetGainDb (detectorInput);
        return g > -100.0f ? static_cast<SampleType> (std::pow (10.0, static_cast<double> (g) / 20.0)) : SampleType (0);
    }

    // The same step, returning the gain change in dB: saves the owner a pow/log10 round trip
    // when it only needs decibels.
    float processSampleGetGainDb (SampleType detectorInput) noexcept
    {
        advanceEnvelope (detectorInput);
        gainChange = gainForEnvelope();
        return gainChange;
    }

    // processSampleGetGainDb over a run of samples, adding each gain change in dB (floored at
    // -100) to sum. Below the knee the gain is 0 dB whatever the level, so there the square root
    // and the logarithm are skipped: the envelope is compared with the power at which the knee
    // starts, less a margin far wider than the single-precision error of the level in dB.
    void accumulateGainDb (const SampleType* samples, int numSamples, double& sum) noexcept
    {
        updateQuietBound();
        for (int i = 0; i < numSamples; ++i)
        {
            advanceEnvelope (samples[i]);
            const float g = state < quietBelow ? 0.0f : gainForEnvelope();
            sum += g > -100.0f ? (double) g : -100.0;
            gainChange = g;
        }
    }

    // accumulateGainDb for several detectors, each over its own input into its own sum, in one
    // loop: every detector takes the same steps, so the sums are the same, and the envelope
    // recurrences of different detectors overlap instead of waiting on one another.
    static constexpr int maxTogether = 10;
    static void accumulateGainDbTogether (DynamicEqDetector* const* detectors, const SampleType* const* inputs,
                                          double* const* sums, int count, int numSamples) noexcept
    {
        jassert (count <= maxTogether);
        count = juce::jmin (count, maxTogether);
        float envelope[maxTogether], quiet[maxTogether], gain[maxTogether];
        double sum[maxTogether];
        for (int k = 0; k < count; ++k)
        {
            detectors[k]->updateQuietBound();
            envelope[k] = detectors[k]->state;
            quiet[k] = detectors[k]->quietBelow;
            gain[k] = detectors[k]->gainChange;
            sum[k] = *sums[k];
        }

        for (int i = 0; i < numSamples; ++i)
        {
            for (int k = 0; k < count; ++k)
            {
                const auto& d = *detectors[k];
                envelope[k] = d.nextEnvelope (envelope[k], inputs[k][i]);
                const float g = envelope[k] < quiet[k] ? 0.0f : d.gainForEnvelope (envelope[k]);
                sum[k] += g > -100.0f ? (double) g : -100.0;
                gain[k] = g;
            }
        }

        for (int k = 0; k < count; ++k)
        {
            detectors[k]->state = envelope[k];
            detectors[k]->gainChange = gain[k];
            *sums[k] = sum[k];
        }
    }

    float getEnvelope() const noexcept { return state; }

    SampleType threshold { 0 };  // dB
    SampleType ratio { 1 };
    SampleType kneeWidth { 0 };  // dB
    SampleType attack { 1 };     // ms
    SampleType release { 100 };  // ms
    float gainChange { 0.0f };   // dB, last computed, for metering

private:
    void advanceEnvelope (SampleType detectorInput) noexcept { state = nextEnvelope (state, detectorInput); }

    float nextEnvelope (float envelope, SampleType detectorInput) const noexcept
    {
        const auto x2 = static_cast<float> (detectorInput * detectorInput);
        const auto c = x2 > envelope ? attackCoefficient : releaseCoefficient;
        envelope = (envelope - x2) * c + x2;

        // A non-finite sample would otherwise poison the envelope for good.
        return std::isfinite (envelope) ? envelope : 0.0f;
    }

    float gainForEnvelope() const noexcept { return gainForEnvelope (state); }

    // The soft-knee law on the envelope's level.
    float gainForEnvelope (float envelope) const noexcept
    {
        const auto level = std::sqrt (envelope);
        const auto levelDb = level > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (level)) : -100.0f;

        const auto d = levelDb - static_cast<float> (threshold);
        const auto kw = static_cast<float> (kneeWidth);
        const auto h = kw * 0.5f;
        const auto r = 1.0f / static_cast<float> (ratio) - 1.0f;

        float g = 0.0f;
        if (d > h)
            g = r * d;
        else if (d > -h)
            g = (h + d) * (h + d) * (0.5f * r) / kw;

        // A ratio of 0 or below has no meaning here; treat it as no compression.
        if (! std::isfinite (g))
            g = 0.0f;
        return g;
    }

    void updateQuietBound() noexcept
    {
        if (threshold == boundThreshold && kneeWidth == boundKneeWidth)
            return;
        boundThreshold = threshold;
        boundKneeWidth = kneeWidth;
        // 0.01 dB below the knee. Where the knee lies within 0.1 dB of the -100 dB floor, or the
        // settings are not usable numbers, nothing is skipped.
        const double kneeStartDb = (double) static_cast<float> (threshold) - 0.5 * (double) static_cast<float> (kneeWidth) - 0.01;
        const bool usable = kneeWidth >= SampleType (0) && std::isfinite (kneeStartDb) && kneeStartDb > -99.9;
        quietBelow = usable ? (float) std::pow (10.0, kneeStartDb / 10.0) * 0.999f : 0.0f;
    }

    float coefficientFor (SampleType timeMs) const noexcept
    {
        return timeMs < SampleType (0.001) ? 0.0f : static_cast<float> (std::exp (factor / static_cast<double> (timeMs)));
    }

    double sampleRate { 44100.0 };
    double factor { -juce::MathConstants<double>::twoPi * 1000.0 / 44100.0 };
    float attackCoefficient { 0.0f }, releaseCoefficient { 0.0f };
    float state { 0.0f };
    // Envelope power below which the gain is certainly 0 dB, for these settings.
    float quietBelow { 0.0f };
    SampleType boundThreshold { std::numeric_limits<SampleType>::quiet_NaN() }, boundKneeWidth { 0 };
};

extern template class DynamicEqDetector<double>;
