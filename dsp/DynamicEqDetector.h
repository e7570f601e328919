#pragma once

#include "dsp/primitives/FloatLog.h"
#include "dsp/primitives/ProcessorFeatures.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <limits>
#include <type_traits>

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
    // With `widest` off, the AVX-512 path is not taken even where the processor has it.
    static constexpr int maxTogether = 10;
    static void accumulateGainDbTogether (DynamicEqDetector* const* detectors, const SampleType* const* inputs,
                                          double* const* sums, int count, int numSamples, bool widest = true) noexcept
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

       #if JUCE_USE_SSE_INTRINSICS
        if constexpr (std::is_same_v<SampleType, double>)
        {
            if (widest && processorfeatures::hasAvx512())
                accumulateInSixteen (detectors, inputs, count, numSamples, envelope, quiet, gain, sum);
            else
                accumulateInLanes (detectors, inputs, count, numSamples, envelope, quiet, gain, sum);
        }
        else
       #endif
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

   #if JUCE_USE_SSE_INTRINSICS
    // The loop of accumulateGainDbTogether with four detectors per SSE lane group, every lane
    // doing the scalar steps in single precision (and the sums in double). Lanes above their
    // quiet bound take the gain law one by one; padding lanes repeat the last detector and are
    // dropped.
    static void accumulateInLanes (DynamicEqDetector* const* detectors, const double* const* inputs, int count, int numSamples,
                                   float* envelope, const float* quiet, float* gain, double* sum) noexcept
    {
        constexpr int groupsMax = (maxTogether + 3) / 4;
        const int groups = (count + 3) / 4;
        int lane[groupsMax][4];
        struct Law { __m128 threshold, kneeWidth, halfKnee, slope; } law[groupsMax];
        __m128 env[groupsMax], att[groupsMax], rel[groupsMax], below[groupsMax], last[groupsMax];
        __m128d sumLow[groupsMax], sumHigh[groupsMax];
        for (int g = 0; g < groups; ++g)
        {
            alignas (16) float e[4], a[4], r[4], q[4], l[4];
            alignas (16) double s[4];
            for (int j = 0; j < 4; ++j)
            {
                const int k = juce::jmin (4 * g + j, count - 1);
                lane[g][j] = k;
                e[j] = envelope[k];
                a[j] = detectors[k]->attackCoefficient;
                r[j] = detectors[k]->releaseCoefficient;
                q[j] = quiet[k];
                l[j] = gain[k];
                s[j] = sum[k];
            }
            alignas (16) float t[4], w[4], h[4], sl[4];
            for (int j = 0; j < 4; ++j)
            {
                // The scalar law's single-precision settings, formed the same way.
                const auto& d = *detectors[lane[g][j]];
                t[j] = static_cast<float> (d.threshold);
                w[j] = static_cast<float> (d.kneeWidth);
                h[j] = w[j] * 0.5f;
                sl[j] = 1.0f / static_cast<float> (d.ratio) - 1.0f;
            }
            law[g] = { _mm_load_ps (t), _mm_load_ps (w), _mm_load_ps (h), _mm_load_ps (sl) };
            env[g] = _mm_load_ps (e);
            att[g] = _mm_load_ps (a);
            rel[g] = _mm_load_ps (r);
            below[g] = _mm_load_ps (q);
            last[g] = _mm_load_ps (l);
            sumLow[g] = _mm_load_pd (s);
            sumHigh[g] = _mm_load_pd (s + 2);
        }

        const __m128 signBit = _mm_set1_ps (-0.0f), infinity = _mm_set1_ps (std::numeric_limits<float>::infinity());
        const __m128 minNormal = _mm_set1_ps (std::numeric_limits<float>::min());
        const __m128 floorDb = _mm_set1_ps (-100.0f);
        const __m128d floorDbWide = _mm_set1_pd (-100.0);
        for (int i = 0; i < numSamples; ++i)
        {
            for (int g = 0; g < groups; ++g)
            {
                const int* k = lane[g];
                const __m128d xLow = _mm_set_pd (inputs[k[1]][i], inputs[k[0]][i]);
                const __m128d xHigh = _mm_set_pd (inputs[k[3]][i], inputs[k[2]][i]);
                const __m128 x2 = _mm_movelh_ps (_mm_cvtpd_ps (_mm_mul_pd (xLow, xLow)), _mm_cvtpd_ps (_mm_mul_pd (xHigh, xHigh)));
                const __m128 rising = _mm_cmpgt_ps (x2, env[g]);
                const __m128 c = _mm_or_ps (_mm_and_ps (rising, att[g]), _mm_andnot_ps (rising, rel[g]));
                __m128 e = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (env[g], x2), c), x2);
                e = _mm_and_ps (_mm_cmplt_ps (_mm_andnot_ps (signBit, e), infinity), e); // non-finite: 0
                env[g] = e;

                __m128 gains = _mm_setzero_ps();
                const __m128 quietMask = _mm_cmplt_ps (e, below[g]);
                const int quietLanes = _mm_movemask_ps (quietMask);
                if (quietLanes != 15)
                {
                    // The law in lanes where the level is a positive normal float, the scalar
                    // law for any other lane above its bound.
                    const __m128 level = _mm_sqrt_ps (e);
                    const __m128 normal = _mm_and_ps (_mm_cmpge_ps (level, minNormal), _mm_cmplt_ps (level, infinity));
                    const __m128 levelDb = _mm_max_ps (_mm_mul_ps (_mm_set1_ps (20.0f), floatlog::log10Quad (_mm_and_ps (normal, level))), floorDb);
                    const __m128 d = _mm_sub_ps (levelDb, law[g].threshold);
                    const __m128 h = law[g].halfKnee;
                    const __m128 aboveKnee = _mm_cmpgt_ps (d, h);
                    const __m128 inKnee = _mm_andnot_ps (aboveKnee, _mm_cmpgt_ps (d, _mm_xor_ps (h, signBit)));
                    const __m128 hd = _mm_add_ps (h, d);
                    const __m128 knee = _mm_div_ps (_mm_mul_ps (_mm_mul_ps (hd, hd), _mm_mul_ps (_mm_set1_ps (0.5f), law[g].slope)), law[g].kneeWidth);
                    __m128 law4 = _mm_or_ps (_mm_and_ps (aboveKnee, _mm_mul_ps (law[g].slope, d)), _mm_and_ps (inKnee, knee));
                    law4 = _mm_and_ps (_mm_cmplt_ps (_mm_andnot_ps (signBit, law4), infinity), law4); // not finite: 0
                    gains = _mm_andnot_ps (quietMask, law4);

                    const int scalarLanes = ~_mm_movemask_ps (normal) & ~quietLanes & 15;
                    if (scalarLanes != 0)
                    {
                        alignas (16) float ev[4], gv[4];
                        _mm_store_ps (ev, e);
                        _mm_store_ps (gv, gains);
                        for (int j = 0; j < 4; ++j)
                            if ((scalarLanes & (1 << j)) != 0)
                                gv[j] = detectors[k[j]]->gainForEnvelope (ev[j]);
                        gains = _mm_load_ps (gv);
                    }
                }
                last[g] = gains;

                // sum += g > -100 ? g : -100, in double.
                const __m128 aboveFloor = _mm_cmpgt_ps (gains, floorDb);
                const __m128d maskLow = _mm_castps_pd (_mm_unpacklo_ps (aboveFloor, aboveFloor));
                const __m128d maskHigh = _mm_castps_pd (_mm_unpackhi_ps (aboveFloor, aboveFloor));
                const __m128d gLow = _mm_cvtps_pd (gains);
                const __m128d gHigh = _mm_cvtps_pd (_mm_movehl_ps (gains, gains));
                sumLow[g] = _mm_add_pd (sumLow[g], _mm_or_pd (_mm_and_pd (maskLow, gLow), _mm_andnot_pd (maskLow, floorDbWide)));
                sumHigh[g] = _mm_add_pd (sumHigh[g], _mm_or_pd (_mm_and_pd (maskHigh, gHigh), _mm_andnot_pd (maskHigh, floorDbWide)));
            }
        }

        for (int g = 0; g < groups; ++g)
        {
            alignas (16) float e[4], l[4];
            alignas (16) double s[4];
            _mm_store_ps (e, env[g]);
            _mm_store_ps (l, last[g]);
            _mm_store_pd (s, sumLow[g]);
            _mm_store_pd (s + 2, sumHigh[g]);
            for (int j = 0; j < 4 && 4 * g + j < count; ++j)
            {
                envelope[4 * g + j] = e[j];
                gain[4 * g + j] = l[j];
                sum[4 * g + j] = s[j];
            }
        }
    }

    // accumulateInLanes with all detectors in the sixteen lanes of one AVX-512 register: the same
    // steps lane by lane, so the same bits. For processors that have it (see ProcessorFeatures).
    static void accumulateInSixteen (DynamicEqDetector* const* detectors, const double* const* inputs, int count, int numSamples,
                                     float* envelope, const float* quiet, float* gain, double* sum) noexcept;
   #endif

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
