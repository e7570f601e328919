#include "dsp/StageSaturator.h"

#include <algorithm>
#include <cmath>

#if JUCE_USE_SSE_INTRINSICS
 #include "dsp/primitives/FloatSine.h"
 #include <emmintrin.h>
#endif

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

// Three cubic soft-clip stages on the input clamped to +-1, at -4 dB.
float clipCascade (double t) noexcept
{
    float a = std::clamp (static_cast<float> (t), -1.0f, 1.0f);
    for (int i = 0; i < 3; ++i)
    {
        const float square = a * a;
        a = static_cast<float> ((1.0 - static_cast<double> (square) / 3.0) * (static_cast<double> (a) * 3.0 * 0.5));
    }
    return a * StageSaturator::kGainCompensate;
}

// The crossfade at ramp value r from the dry sample to the clip cascade of r * sample.
double shapeClip (double sample, float r) noexcept
{
    const double t = static_cast<float> (static_cast<double> (r) * sample);
    const double y = clipCascade (t);
    return static_cast<double> (1.0f - r) * sample + y;
}

#if JUCE_USE_SSE_INTRINSICS
// shapeClip on two neighbouring samples, one per SSE2 lane. Every operation is the
// scalar one in the same precision and order, so the results are bit-identical; the two lanes
// only let the long chain of divisions of one sample overlap with the next.
void shapeClipPair (double* samples, float r0, float r1) noexcept
{
    const __m128d one = _mm_set1_pd (1.0), three = _mm_set1_pd (3.0), half = _mm_set1_pd (0.5);
    const __m128d x = _mm_loadu_pd (samples);
    const __m128 r = _mm_set_ps (0.0f, 0.0f, r1, r0);

    __m128 a = _mm_cvtpd_ps (_mm_mul_pd (_mm_cvtps_pd (r), x));
    // max (lo, a) then min (hi, .) is std::clamp's exact choice, NaN included.
    a = _mm_min_ps (_mm_set1_ps (1.0f), _mm_max_ps (_mm_set1_ps (-1.0f), a));
    for (int i = 0; i < 3; ++i)
    {
        const __m128d square = _mm_cvtps_pd (_mm_mul_ps (a, a));
        const __m128d scaled = _mm_mul_pd (_mm_mul_pd (_mm_cvtps_pd (a), three), half);
        a = _mm_cvtpd_ps (_mm_mul_pd (_mm_sub_pd (one, _mm_div_pd (square, three)), scaled));
    }
    const __m128d y = _mm_cvtps_pd (_mm_mul_ps (a, _mm_set1_ps (StageSaturator::kGainCompensate)));
    const __m128d dry = _mm_cvtps_pd (_mm_sub_ps (_mm_set1_ps (1.0f), r));
    _mm_storeu_pd (samples, _mm_add_pd (_mm_mul_pd (dry, x), y));
}
#endif

float unblockedStageCascade (float t) noexcept
{
    const float b = std::sin (t);
    const float b8 = b * b * b * b * b * b * b * b;
    const float c = std::sin (b + std::abs (b8) - 0.1f);
    const float c4 = c * c * c * c;
    const float d = std::sin (c + std::abs (c4) - 0.1f);
    return std::abs (d * d) + d - 0.1f;
}

#if JUCE_USE_SSE_INTRINSICS
// unblockedStageCascade on two values at once, operation for operation in single precision.
__m128 unblockedStageCascadePair (__m128 t) noexcept
{
    const __m128 signBit = _mm_set1_ps (-0.0f), tenth = _mm_set1_ps (0.1f);
    auto absOf = [signBit] (__m128 v) { return _mm_andnot_ps (signBit, v); };

    const __m128 b = floatsine::sinePair (_mm_cvtps_pd (t));
    __m128 b8 = _mm_mul_ps (b, b);
    for (int k = 0; k < 6; ++k)
        b8 = _mm_mul_ps (b8, b);
    const __m128 c = floatsine::sinePair (_mm_cvtps_pd (_mm_sub_ps (_mm_add_ps (b, absOf (b8)), tenth)));
    const __m128 c4 = _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (c, c), c), c);
    const __m128 d = floatsine::sinePair (_mm_cvtps_pd (_mm_sub_ps (_mm_add_ps (c, absOf (c4)), tenth)));
    return _mm_sub_ps (_mm_add_ps (absOf (_mm_mul_ps (d, d)), d), tenth);
}

// stageOf for two neighbouring samples.
void stagePair (const double* samples, float r0, float r1, float& e0, float& e1) noexcept
{
    const __m128d r = _mm_cvtps_pd (_mm_set_ps (0.0f, 0.0f, r1, r0));
    const __m128 t = _mm_cvtpd_ps (_mm_mul_pd (r, _mm_loadu_pd (samples)));
    alignas (16) float e[4];
    _mm_store_ps (e, unblockedStageCascadePair (t));
    e0 = e[0];
    e1 = e[1];
}
#endif

// The stage cascade of r * sample, before DC blocking.
float stageOf (double sample, float r) noexcept
{
    return unblockedStageCascade (static_cast<float> (static_cast<double> (r) * sample));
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
    static const float rest = unblockedStageCascade (0.0f);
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
        sample = shapeClip (sample, r);
    }
}

template <typename NextVolume>
void StageSaturator::renderRun (double* samples, int numSamples, int channel, NextVolume&& nextVolume) noexcept
{
    if (useStageCascade)
    {
        // A local copy keeps the blocker in registers across the shaper's calls into the maths library.
        auto& stored = dcBlockers[channel];
        OnePoleLP blocker (stored);
        blocker.coefficient = dcCoefficient;
        // Neighbouring samples' cascades are independent and may overlap; only the blocking is sequential.
        int i = 0;
        for (; i + 1 < numSamples; i += 2)
        {
            const float r0 = nextVolume (i);
            const float r1 = nextVolume (i + 1);
           #if JUCE_USE_SSE_INTRINSICS
            float e0, e1;
            stagePair (samples + i, r0, r1, e0, e1);
           #else
            const float e0 = stageOf (samples[i], r0);
            const float e1 = stageOf (samples[i + 1], r1);
           #endif
            samples[i] = mixStage (samples[i], r0, e0, blocker);
            samples[i + 1] = mixStage (samples[i + 1], r1, e1, blocker);
        }
        for (; i < numSamples; ++i)
        {
            const float r = nextVolume (i);
            samples[i] = mixStage (samples[i], r, stageOf (samples[i], r), blocker);
        }
        stored.coefficient = blocker.coefficient;
        stored.state = blocker.state;
    }
    else
    {
        int i = 0;
       #if JUCE_USE_SSE_INTRINSICS
        for (; i + 1 < numSamples; i += 2)
        {
            const float r0 = nextVolume (i);
            const float r1 = nextVolume (i + 1);
            shapeClipPair (samples + i, r0, r1);
        }
       #endif
        for (; i < numSamples; ++i)
            samples[i] = shapeClip (samples[i], nextVolume (i));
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
    return clipCascade (t);
}

double StageSaturator::satStageCascade (double t, int channel) noexcept
{
    float e = unblockedStageCascade (static_cast<float> (t));

    if (channel == 0 || channel == 1)
    {
        auto& blocker = dcBlockers[channel];
        blocker.coefficient = dcCoefficient;
        const double state = blocker.tick (static_cast<double> (e));
        e = static_cast<float> (static_cast<double> (e) - state);
    }

    return static_cast<float> (e * kAltGainCompensate);
}
