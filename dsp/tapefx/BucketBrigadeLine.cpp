#include "dsp/tapefx/BucketBrigadeLine.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

// The units' state in a value that a loop keeps in locals for up to `length` samples; finish()
// hands it back. Settings written between runs take effect at the next run. With V a lane type
// each lane is one unit; the period, the feedback glide and the line's positions depend on
// nothing but the settings, so units in step (inStep) share them and run them once.
template <typename V>
class BucketBrigadeLine::Run
{
public:
    static constexpr int laneCount = lanes::count<V>;
    using Float = typename lanes::FloatOf<V>::type;
    static constexpr int length = Iir::Fixed<2, 2>::length;

    explicit Run (BucketBrigadeLine* const* lineUnits) noexcept
        : control (*lineUnits[0]),
          minDelay (static_cast<double> (control.minimumDelay)),
          maxDelay (static_cast<double> (control.maximumDelay)),
          sampleRate (control.sampleRate),
          maxDelayInSamples (control.maximumDelayInSamples),
          mix (control.mix),
          line (*control.line),
          delayTimeSmoother (control.delayTimeSmoother),
          feedbackSmoother (control.feedbackSmoother),
          periodCoefficient (control.delayTimeLowPass.coefficient),
          period (control.delayTimeLowPass.state),
          dcCoefficient (control.dcBlocker.coefficient),
          clampedDelayTime (control.clampedDelayTime)
    {
        for (int k = 0; k < laneCount; ++k)
        {
            auto& unit = *lineUnits[k];
            units[k] = &unit;
            lines[k] = InterpolatingDelay::Run (*unit.line).getData();
            inputFilter.load (unit.inputFilter, k);
            outputFilter1.load (unit.outputFilter1, k);
            outputFilter2.load (unit.outputFilter2, k);
            compressorEnvelope.load (unit.compressorEnvelope, k);
            expanderEnvelope.load (unit.expanderEnvelope, k);
            lanes::set (dcState, k, unit.dcBlocker.state);
            lanes::set (compressorOutput, k, unit.compressorOutput);
            lanes::set (feedbackSignal, k, unit.feedbackSignal);
            lanes::set (repeat, k, unit.repeat);
        }

        delayTimeSmoother.setTarget (control.delayTime);
        feedbackSmoother.setTarget (control.feedback);
        if (control.periodStartPending)
        {
            // A fresh start glides from nowhere: no silent wait from the maximum, no dive.
            delayTimeSmoother.snapToTarget();
            period = std::clamp (delayTimeSmoother.getCurrentValue(), minDelay, maxDelay);
        }
    }

    // Whether two units may share one run's control: the same settings and the same state of
    // everything that does not depend on the signal.
    static bool inStep (const BucketBrigadeLine& a, const BucketBrigadeLine& b) noexcept
    {
        auto sameGlide = [] (const ExponentialGlide& x, const ExponentialGlide& y)
        {
            return x.current == y.current && x.coefficient == y.coefficient && x.minGlideAmount == y.minGlideAmount
                   && x.snapFactor == y.snapFactor;
        };
        return a.delayTime == b.delayTime && a.feedback == b.feedback && a.minimumDelay == b.minimumDelay
               && a.maximumDelay == b.maximumDelay && a.sampleRate == b.sampleRate && a.mix == b.mix
               && a.maximumDelayInSamples == b.maximumDelayInSamples && a.periodStartPending == b.periodStartPending
               && sameGlide (a.delayTimeSmoother, b.delayTimeSmoother) && sameGlide (a.feedbackSmoother, b.feedbackSmoother)
               && a.delayTimeLowPass.coefficient == b.delayTimeLowPass.coefficient
               && a.delayTimeLowPass.state == b.delayTimeLowPass.state && a.clampedDelayTime == b.clampedDelayTime
               && a.dcBlocker.coefficient == b.dcBlocker.coefficient
               && InterpolatingDelay::Run (*a.line).inStepWith (*b.line);
    }

    // The period's glide, and the line delay in samples for the next sample. Once the glide sits
    // on its target and the period low-pass on its fixed point, every step gives the same values
    // again, so they are not worked out again for the rest of the run.
    forcedinline double nextDelay() noexcept
    {
        if (periodSettled)
            return lineDelay;
        const double before = period, clampedBefore = clampedDelayTime;
        clampedDelayTime = std::clamp (delayTimeSmoother.step(), minDelay, maxDelay);
        period = (1.0 - periodCoefficient) * clampedDelayTime + periodCoefficient * period;
        const auto lengthInSamples = static_cast<double> (static_cast<float> (std::clamp (period, minDelay, maxDelay) * sampleRate));
        lineDelay = std::max (std::min (lengthInSamples, maxDelayInSamples), 1.0);
        periodSettled = delayTimeSmoother.getCurrentValue() == delayTimeSmoother.getTarget() && period == before
                        && clampedDelayTime == clampedBefore;
        return lineDelay;
    }

    // The line's read position for a delay. The delay is a float's value of at most 2^16 samples,
    // so the read position's arithmetic is exact: for the delay of the sample before, the
    // position the line moved on to after it is the one the sums would give, and is kept.
    forcedinline void moveLineTo (double delay) noexcept
    {
        if (delay == positionedFor)
            return;
        line.moveReadPosition (delay);
        positionedFor = delay;
    }

    // Compressor, dividing by the smoothed level of its own output, then the anti-alias filter:
    // what goes into the line for input x.
    forcedinline V compress (V x) noexcept
    {
        const V e = compressorEnvelope.tick (lanes::abs (compressorOutput));
        const V u = (kLevel * x * 0.5 + feedbackSignal) / (e < 1.0e-4 ? lanes::broadcast<V> (0.0101) : 0.01 + e);
        compressorOutput = u;
        return inputFilter.tick (u);
    }

    // Reconstruction filters, the expander restoring the level the compressor took away, and the
    // 50 Hz DC blocker (single precision) on what leaves the line; sets the next feedback.
    forcedinline V reconstruct (V w) noexcept
    {
        V r = outputFilter2.tick (outputFilter1.tick (w));
        r = r * expanderEnvelope.tick (lanes::abs (r));
        repeat = r;

        const Float rf = lanes::toFloat (r);
        dcState = dcCoefficient * dcState + (1.0f - dcCoefficient) * rf;
        const V y = lanes::toDouble (rf - dcState);

        feedbackSignal = feedbackSmoother.step() * 2.5 * r;
        return y;
    }

    forcedinline V mixed (V x, V y) const noexcept { return ((1.0 - mix) * kLevel * x + mix * y) / kLevel; }

    forcedinline V tick (V x) noexcept
    {
        const double delay = nextDelay();
        const V s = compress (x);
        moveLineTo (delay);
        lineOutput = line.advance (lines, s);
        return mixed (x, reconstruct (lineOutput));
    }

    // Samples a piece may hold for processPiece: its reads must all come from before it.
    int longestPiece() const noexcept { return std::min (length, static_cast<int> (std::floor (minDelay * sampleRate)) - 2); }

    // tick over x[0..n) with n <= longestPiece(), the same steps regrouped: the line positions of
    // the piece, then everything that leaves the line, then everything that goes in (each
    // sample's compressor takes the feedback of the sample before), then the mix. Each group is
    // a short loop whose steps overlap.
    void processPiece (V* x, int n) noexcept
    {
        jassert (n <= longestPiece());
        InterpolatingDelay::Run::Tap taps[length];
        V y[length], feedback[length];
        for (int i = 0; i < n; ++i)
        {
            moveLineTo (nextDelay());
            taps[i] = line.nextTap();
            line.skip();
        }
        const V feedbackBefore = feedbackSignal;
        for (int i = 0; i < n; ++i)
        {
            lineOutput = InterpolatingDelay::Run::readAt<V> (lines, taps[i]);
            y[i] = reconstruct (lineOutput);
            feedback[i] = feedbackSignal;
        }
        for (int i = 0; i < n; ++i)
        {
            feedbackSignal = i == 0 ? feedbackBefore : feedback[i - 1];
            line.writeAt (lines, taps[i], compress (x[i]));
        }
        feedbackSignal = feedback[n - 1];
        for (int i = 0; i < n; ++i)
            x[i] = mixed (x[i], y[i]);
    }

    // Makes room for the next `length` ticks.
    void rewind() noexcept
    {
        inputFilter.rewind();
        outputFilter1.rewind();
        outputFilter2.rewind();
        compressorEnvelope.rewind();
        expanderEnvelope.rewind();
    }

    void finish() noexcept
    {
        for (int k = 0; k < laneCount; ++k)
        {
            auto& unit = *units[k];
            line.finishAlongside (*unit.line, lanes::get (lineOutput, k));
            inputFilter.store (unit.inputFilter, k);
            outputFilter1.store (unit.outputFilter1, k);
            outputFilter2.store (unit.outputFilter2, k);
            compressorEnvelope.store (unit.compressorEnvelope, k);
            expanderEnvelope.store (unit.expanderEnvelope, k);
            unit.delayTimeSmoother = delayTimeSmoother;
            unit.feedbackSmoother = feedbackSmoother;
            unit.delayTimeLowPass.state = period;
            unit.dcBlocker.state = lanes::get (dcState, k);
            unit.clampedDelayTime = clampedDelayTime;
            unit.compressorOutput = lanes::get (compressorOutput, k);
            unit.feedbackSignal = lanes::get (feedbackSignal, k);
            unit.repeat = lanes::get (repeat, k);
            unit.periodStartPending = false;
        }
    }

private:
    BucketBrigadeLine& control;
    BucketBrigadeLine* units[static_cast<std::size_t> (laneCount)];
    double* lines[static_cast<std::size_t> (laneCount)];
    const double minDelay, maxDelay, sampleRate, maxDelayInSamples, mix;
    InterpolatingDelay::Run line;
    Iir::Fixed<8, 8, length, V> inputFilter;
    Iir::Fixed<6, 6, length, V> outputFilter1;
    Iir::Fixed<3, 3, length, V> outputFilter2;
    Iir::Fixed<2, 2, length, V> compressorEnvelope, expanderEnvelope;
    ExponentialGlide delayTimeSmoother, feedbackSmoother;
    const double periodCoefficient;
    double period;
    const float dcCoefficient;
    Float dcState;
    double clampedDelayTime;
    V compressorOutput, feedbackSignal, repeat;
    V lineOutput {};
    bool periodSettled = false;
    double lineDelay = 0.0;
    double positionedFor = std::numeric_limits<double>::quiet_NaN();
};

namespace
{
// Runs `run` over the samples in pieces: regrouped pieces where the delay allows them, single
// ticks otherwise. load (i) gives sample i in the run's value type, store (i, v) puts it back.
template <typename Run, typename Load, typename Store>
void inPieces (Run& run, int numSamples, Load&& load, Store&& store) noexcept
{
    using V = decltype (load (0));
    const int longest = run.longestPiece();
    const int step = longest >= 1 ? longest : Run::length;
    for (int start = 0; start < numSamples; start += step)
    {
        if (start > 0)
            run.rewind();
        const int end = std::min (numSamples, start + step);
        if (longest >= 1)
        {
            V x[Run::length];
            for (int i = start; i < end; ++i)
                x[i - start] = load (i);
            run.processPiece (x, end - start);
            for (int i = start; i < end; ++i)
                store (i, x[i - start]);
        }
        else
        {
            for (int i = start; i < end; ++i)
                store (i, run.tick (load (i)));
        }
    }
    run.finish();
}
} // namespace

double BucketBrigadeLine::tick (double x)
{
    BucketBrigadeLine* self = this;
    Run<double> run (&self);
    const double y = run.tick (x);
    run.finish();
    return y;
}

void BucketBrigadeLine::process (double* samples, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;
    BucketBrigadeLine* self = this;
    Run<double> run (&self);
    inPieces (run, numSamples, [samples] (int i) { return samples[i]; }, [samples] (int i, double y) { samples[i] = y; });
}

void BucketBrigadeLine::processSideBySide (BucketBrigadeLine& first, BucketBrigadeLine& second,
                                           double* firstSamples, double* secondSamples, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;
    BucketBrigadeLine* units[] { &first, &second };
    if (Run<lanes::Pair>::inStep (first, second))
    {
        Run<lanes::Pair> run (units);
        inPieces (run, numSamples, [=] (int i) { return lanes::Pair { firstSamples[i], secondSamples[i] }; },
                  [=] (int i, lanes::Pair y)
                  {
                      firstSamples[i] = y[0];
                      secondSamples[i] = y[1];
                  });
        return;
    }

    // Units out of step (one ran alone for a while): each keeps its own control.
    first.process (firstSamples, numSamples);
    second.process (secondSamples, numSamples);
}
} // namespace stk
