#include "dsp/tapefx/BucketBrigadeLine.h"

#include <algorithm>
#include <cmath>

namespace stk
{
namespace
{
// The compander's level constant is a float in the original voicing; keep its exact value.
constexpr double kLevel = static_cast<double> (0.3f);
constexpr double kGlideAmount = static_cast<double> (1.0e-4f);

// 8.2 ms one-pole follower, designed once at 44.1 kHz and used unchanged at every rate.
double envelopeCoefficient()
{
    const double t = static_cast<double> (static_cast<float> (1.0 / 44100.0));
    return t / (0.0082 + t);
}
} // namespace

BucketBrigadeLine::BucketBrigadeLine (Stk& context)
    : delayTime (0.25),
      maximumDelayInSamples (std::floor (0.25 * 44100.0)),
      stkContext (context),
      // The line is allocated in prepare, at the rate it will run at.
      line (std::make_unique<InterpolatingDelay> (context, 0.0, 1)),
      inputFilter (context),
      outputFilter1 (context),
      outputFilter2 (context),
      compressorEnvelope (context),
      expanderEnvelope (context),
      delayTimeLowPass (context),
      dcBlocker (context)
{
    inputFilter.setCoefficients (
        { 2.808162654240159e-05, 0.0032426018495955006, 0.012293584052552252, 0.01781338547909389,
          0.011916614276706006, 0.0035167456678036435, 0.0003410959923962533, 6.65645917792087e-06 },
        { 1.0, 0.2700248547651125, -2.3521012158481653, -0.4762425278249445, 1.8582518032024018,
          0.3078982162978644, -0.4814563958537805, -0.07721597509005941 });

    outputFilter1.setCoefficients (
        { 0.0005151601331843709, 0.030418215224448347, 0.06752981661722374, 0.04770540623300939,
          0.01033396947561468, 1.106873510238544e-05 },
        { 1.0, -0.6330030906668338, -1.1645664309142019, 0.7652950860778727, 0.3377612775125676,
          -0.14897208486870764 });

    outputFilter2.setCoefficients ({ 0.014402961508220614, 0.1237417037352146, 0.013226140504812323 },
                                   { 1.0, -1.756724927511374, 0.9080592120760752 });

    const double g = envelopeCoefficient();
    compressorEnvelope.setCoefficients ({ g, 0.0 }, { 1.0, g - 1.0 });
    expanderEnvelope.setCoefficients ({ g, 0.0 }, { 1.0, g - 1.0 });

    feedbackSmoother.glideAmount = kGlideAmount;
    delayTimeSmoother.glideAmount = kGlideAmount;
}

void BucketBrigadeLine::prepare (juce::dsp::ProcessSpec spec)
{
    sampleRate = spec.sampleRate;
    maximumDelayInSamples = std::floor (static_cast<double> (maximumDelay) * sampleRate);

    // Exactly the longest repeat at this rate: a line kept from a higher rate would hold memory
    // for nothing. A line that never ran is not cleared, so its pages stay unmapped.
    const auto maxDelay = static_cast<unsigned long> (maximumDelayInSamples) + 1;
    if (line->getBufferLength() != maxDelay + 1)
    {
        line.reset();
        line = std::make_unique<InterpolatingDelay> (stkContext, 0.0, maxDelay);
    }
    else
    {
        line->clear();
    }

    dcBlocker.coefficient = static_cast<float> (std::exp (-2.0 * M_PI * 50.0 / sampleRate));
    delayTimeLowPass.coefficient = std::exp (-2.0 * M_PI * 2.0 / sampleRate);

    feedbackSmoother.glideAmount = kGlideAmount;
    feedbackSmoother.prepare (spec);
    feedbackSmoother.setCurrent (feedback);

    delayTimeSmoother.glideAmount = kGlideAmount;
    delayTimeSmoother.prepare (spec);
    delayTimeSmoother.setCurrent (delayTime);

    resetState();
}

void BucketBrigadeLine::resetState()
{
    inputFilter.clear();
    outputFilter1.clear();
    outputFilter2.clear();
    compressorEnvelope.clear();
    expanderEnvelope.clear();
    compressorOutput = 1.0;
    feedbackSignal = 0.0;
    repeat = 0.0;
    dcBlocker.state = 0.0f;

    // The period low-pass starts where the smoother starts, so a fresh start does not sweep the
    // repeats up from the shortest delay.
    clampedDelayTime = std::clamp (delayTimeSmoother.getCurrentValue(), static_cast<double> (minimumDelay),
                                   static_cast<double> (maximumDelay));
    delayTimeLowPass.state = clampedDelayTime;
    periodStartPending = true;
}

double BucketBrigadeLine::tick (double x)
{
    const double minDelay = static_cast<double> (minimumDelay);
    const double maxDelay = static_cast<double> (maximumDelay);

    delayTimeSmoother.setTarget (delayTime);
    if (periodStartPending)
    {
        // A fresh start glides from nowhere: no silent wait from the maximum, no dive.
        periodStartPending = false;
        delayTimeSmoother.snapToTarget();
        delayTimeLowPass.state = std::clamp (delayTimeSmoother.getCurrentValue(), minDelay, maxDelay);
    }
    clampedDelayTime = std::clamp (delayTimeSmoother.step(), minDelay, maxDelay);

    // Compressor: divide by the smoothed level of its own output.
    const double e = compressorEnvelope.tickFixed<2, 2> (std::abs (compressorOutput));
    const double u = (kLevel * x * 0.5 + feedbackSignal) / (e < 1.0e-4 ? 0.0101 : 0.01 + e);
    compressorOutput = u;

    const double s = inputFilter.tickFixed<8, 8> (u);

    const double d = delayTimeLowPass.tick (clampedDelayTime);
    const auto lengthInSamples = static_cast<double> (static_cast<float> (std::clamp (d, minDelay, maxDelay) * sampleRate));
    line->setDelay (std::max (std::min (lengthInSamples, maximumDelayInSamples), 1.0));

    const double w = line->tick (s);

    // Reconstruction filters, then the expander restores the level the compressor took away.
    double r = outputFilter2.tickFixed<3, 3> (outputFilter1.tickFixed<6, 6> (w));
    r = r * expanderEnvelope.tickFixed<2, 2> (std::abs (r));
    repeat = r;

    const double y = static_cast<double> (dcBlocker.tick (static_cast<float> (r)));

    feedbackSmoother.setTarget (feedback);
    const double f = feedbackSmoother.step();
    feedbackSignal = f * 2.5 * r;

    return ((1.0 - mix) * kLevel * x + mix * y) / kLevel;
}
} // namespace stk
