#pragma once

#include "dsp/primitives/InterpolatingDelay.h"
#include "dsp/primitives/Iir.h"
#include "dsp/primitives/ExponentialGlide.h"
#include "dsp/primitives/OnePole.h"
#include "dsp/primitives/Stk.h"

#include <juce_dsp/juce_dsp.h>

#include <memory>

namespace stk
{
// One channel of the bucket-brigade echo: compander around a fixed anti-alias filter, the line
// and a fixed reconstruction filter, with the repeats fed back ahead of the compressor.
class BucketBrigadeLine
{
public:
    explicit BucketBrigadeLine (Stk& context);

    // Sizes the line for the longest repeat at the spec's rate and starts from silence at the
    // set period. The line's memory is only touched once the unit runs.
    void prepare (juce::dsp::ProcessSpec spec);

    double tick (double input);
    // tick over a run of samples, in place.
    void process (double* samples, int numSamples) noexcept;
    // Two independent lines over their own samples in one loop, so their recurrences overlap.
    static void processSideBySide (BucketBrigadeLine& first, BucketBrigadeLine& second,
                                   double* firstSamples, double* secondSamples, int numSamples) noexcept;

    // Delay of the line in samples, as last set by tick.
    double getLineDelay() const noexcept { return line->getDelay(); }
    // Doubles held by the line (the memory that grows with the sample rate).
    std::size_t getLineLength() const noexcept { return line->getBufferLength(); }
    double getFeedbackSignal() const noexcept { return feedbackSignal; }
    // The last repeat leaving the expander, before the DC blocker.
    double getRepeat() const noexcept { return repeat; }

    const Iir& getInputFilter() const noexcept { return inputFilter; }
    const Iir& getOutputFilter1() const noexcept { return outputFilter1; }
    const Iir& getOutputFilter2() const noexcept { return outputFilter2; }
    const Iir& getEnvelopeFilter() const noexcept { return compressorEnvelope; }

    // Written by the parameter dispatch on any thread.
    double delayTime {};   // seconds
    double feedback { 0.2 };

    float minimumDelay = 0.001f;
    // The longest repeat the echo asks for: 0.25 s at 7.5 ips. The period only glides between
    // times that were set, so no setting reaches past it.
    float maximumDelay = 0.25f;
    double sampleRate = 44100.0;
    double mix = 0.5;
    double maximumDelayInSamples;

private:
    template <typename V>
    class Run;
    void resetState();

    Stk& stkContext;
    std::unique_ptr<InterpolatingDelay> line;
    Iir inputFilter;
    Iir outputFilter1;
    Iir outputFilter2;
    Iir compressorEnvelope;
    Iir expanderEnvelope;

    double clampedDelayTime = 0.0;
    double compressorOutput = 1.0;
    double feedbackSignal = 0.0;
    double repeat = 0.0;
    // Until the first tick after a prepare the period is not gliding yet: the first tick starts
    // at whatever time is set by then (the host's settings usually arrive after prepare).
    bool periodStartPending = true;

    OnePoleLP delayTimeLowPass;
    OnePoleHP dcBlocker;
    ExponentialGlide feedbackSmoother;
    ExponentialGlide delayTimeSmoother;
};
} // namespace stk
