/*
 * Runs a stereo tape echo on up to two channels, in pieces no longer than the prepared block. Each
 * piece is copied into a work buffer, raised by the input gain, offset by per-channel pre-delay
 * lines and passed through two bucket-brigade units. It is then low- and high-pass filtered,
 * saturated, lowered by the output gain, clipped, and blended back into the host buffer by the
 * mixer. setMix and setDelayOffset only store values and raise flags, which process takes up at
 * its start. Cutoffs are smoothed once per piece, with their coefficients rewritten in place.
 * prepare must come first.
 */
#include "dsp/tapefx/TapeEcho.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int kUnits = 2;

juce::dsp::IIR::Coefficients<double>::Ptr makeBiquad()
{
    // Identity coefficients, so the filters pass audio unchanged until designFilters writes the
    // first design.
    return new juce::dsp::IIR::Coefficients<double> (1.0, 0.0, 0.0, 1.0, 0.0, 0.0);
}

// Writes a normalised biquad (a0 = 1) into an existing set, so no allocation on the audio thread.
void install (juce::dsp::IIR::Coefficients<double>& set, double b0, double b1, double b2, double a1, double a2) noexcept
{
    auto* c = set.getRawCoefficients();
    c[0] = b0;
    c[1] = b1;
    c[2] = b2;
    c[3] = a1;
    c[4] = a2;
}

// Cutoffs below 1 Hz are designed at 1 Hz; anything above 0.45 x rate at 0.45 x rate.
double designFrequency (double smoothed, double sampleRate) noexcept
{
    // The negated test also sends NaN to 1 Hz.
    if (! (smoothed >= 1.0))
        return 1.0;
    return std::min (smoothed, 0.45 * sampleRate);
}
} // namespace

TapeEcho::TapeEcho (stk::Stk& context)
    : leftUnit (context),
      rightUnit (context),
      leftOffsetLine (context, 0.0, 4095),
      rightOffsetLine (context, 0.0, 4095),
      inputGain (std::make_unique<RampedGain>()),
      outputGain (std::make_unique<RampedGain>()),
      saturator (std::make_unique<StageSaturator> (context)),
      lowPassCoefficients (makeBiquad()),
      highPassCoefficients (makeBiquad())
{
}

void TapeEcho::prepare (juce::dsp::ProcessSpec newSpec)
{
    spec = newSpec;
    leftUnit.prepare (spec);
    rightUnit.prepare (spec);

    // A spec with 0 channels still yields one, and more than two are cut to two.
    const auto channels = static_cast<juce::uint32> (std::clamp (static_cast<int> (spec.numChannels), 1, kUnits));
    juce::dsp::ProcessSpec echoSpec { spec.sampleRate, spec.maximumBlockSize, channels };

    // Zeroes all eight filter state values: two channels, two filters, two values each.
    std::fill_n (&repeatFilterState[0][0][0], 8, 0.0);
    workBuffer.setSize (static_cast<int> (channels), static_cast<int> (spec.maximumBlockSize));
    workBuffer.clear();

    // The pre-delay never exceeds 1 s, so its lines need not hold more.
    const auto offsetMaximum = static_cast<unsigned long> (std::ceil (spec.sampleRate)) + 1;
    for (auto* line : { &leftOffsetLine, &rightOffsetLine })
    {
        line->prepareDelaySmoother (spec, 0.001);
        line->setMaximumDelay (offsetMaximum);
        line->clear();
    }
    // Offsets are kept in seconds: re-derive the sample counts for the new rate.
    if (offsetsGiven)
        offsetsPending = true;

    // The units run fully wet; the blend with the dry signal is done by the mixer at the end of
    // each chunk.
    leftUnit.mix = 1.0;
    rightUnit.mix = 1.0;

    // A fresh start stands fully wet until the next setMix.
    mixPending = false;
    // The mix ramp spans 10 ms and starts at 1.
    mixRamp.reset (static_cast<int> (std::floor (0.01 * spec.sampleRate)));
    mixRamp.setCurrentAndTargetValue (1.0);

    mixer.prepareToPlay (echoSpec);
    clipper.prepare (spec);
    clipper.threshold = -3.0;
    clipper.kneeWidth = 3.0;

    for (auto* smoother : { &lowPassSmoother, &highPassSmoother })
    {
        smoother->glideAmount = 0.1;
        smoother->prepare (spec);
        // After a prepare, both cutoffs start their glide from 100 Hz.
        smoother->setCurrent (100.0);
    }
}

void TapeEcho::setMix (float newMix)
{
    pendingMix = static_cast<double> (newMix);
    mixPending = true;
}

void TapeEcho::applyPendingMix() noexcept
{
    // exchange clears the flag while reading it, so each setMix reaches the ramp only once.
    if (std::exchange (mixPending, false))
        mixRamp.setTargetValue (pendingMix);
}

void TapeEcho::advanceMix (int numSamples) noexcept
{
    applyPendingMix();
    // Only advanceMix moves the ramp forward; process just reads its current value.
    mixRamp.skip (numSamples);
}

void TapeEcho::setDelayOffset (float left, float right)
{
    leftOffset = left;
    rightOffset = right;
    offsetsGiven = true;
    offsetsPending = true;
}

void TapeEcho::applyPendingOffsets()
{
    if (! std::exchange (offsetsPending, false))
        return;

    const double rate = spec.sampleRate;
    auto samplesFor = [rate] (float seconds) {
        // Clamped to between 1 sample and one second: at 48 kHz, 0.02 s gives 960, 0 gives 1 and 2
        // s gives 48000.
        return std::max (std::min (static_cast<double> (seconds) * rate, rate), 1.0);
    };
    leftOffsetLine.setDelay (samplesFor (leftOffset));
    rightOffsetLine.setDelay (samplesFor (rightOffset));
}

void TapeEcho::setDelayTime (double seconds) noexcept
{
    // Both units share one delay time and one feedback amount, written straight into their fields.
    leftUnit.delayTime = seconds;
    rightUnit.delayTime = seconds;
}

void TapeEcho::setFeedback (double amount) noexcept
{
    leftUnit.feedback = amount;
    rightUnit.feedback = amount;
}

void TapeEcho::applyEchoStaging()
{
    saturator->setVolume (0.0f);
    // 10^0.6 is about 3.98, or +12 dB, rounded through float. The output's 10^-0.3 is about 0.50,
    // or -6 dB.
    inputGain->target = static_cast<double> (static_cast<float> (std::pow (10.0, 0.6)));
    outputGain->target = std::pow (10.0, -0.3);
    mixer.mixer.setMixingRule (juce::dsp::DryWetMixingRule::sin3dB);
}

void TapeEcho::filterRepeats (juce::AudioBuffer<double>& work, int numChannels, int numSamples) noexcept
{
    // juce's IIR filter step, operation for operation, with its snap to zero at the end of each
    // run; both channels and both filters in one loop so their recurrences overlap.
    const double* lp = lowPassCoefficients->getRawCoefficients();
    const double* hp = highPassCoefficients->getRawCoefficients();
    // Transposed direct form II, with c in the layout install writes: b0, b1, b2, a1, a2.
    auto step = [] (const double* c, auto (&lv)[2], auto input)
    {
        const auto output = (input * c[0]) + lv[0];
        lv[0] = (input * c[1]) - (output * c[3]) + lv[1];
        lv[1] = (input * c[2]) - (output * c[4]);
        return output;
    };

    numChannels = std::min (numChannels, kUnits);
    auto* const* samples = work.getArrayOfWritePointers();
    // The states in locals: stores into the samples would otherwise force them back to memory.
    auto run = [&] (auto sampleType)
    {
        using V = decltype (sampleType);
        auto load = [&] (int i)
        {
            V x {};
            for (int k = 0; k < lanes::count<V>; ++k)
                lanes::set (x, k, samples[k][i]);
            return x;
        };
        V state[2][2] {};
        for (int f = 0; f < 2; ++f)
            for (int v = 0; v < 2; ++v)
                for (int k = 0; k < lanes::count<V>; ++k)
                    lanes::set (state[f][v], k, repeatFilterState[k][f][v]);
        for (int i = 0; i < numSamples; ++i)
        {
            // The low-pass runs first, and the high-pass filters its output.
            const V y = step (hp, state[1], step (lp, state[0], load (i)));
            for (int k = 0; k < lanes::count<V>; ++k)
                samples[k][i] = lanes::get (y, k);
        }
        // Writing the states back lets the next chunk continue the recurrence.
        for (int f = 0; f < 2; ++f)
            for (int v = 0; v < 2; ++v)
                for (int k = 0; k < lanes::count<V>; ++k)
                    repeatFilterState[k][f][v] = lanes::get (state[f][v], k);
    };
    // Both channels in the two lanes of a vector, each doing the steps above.
    if (numChannels == 2)
        run (lanes::Pair {});
    else if (numChannels == 1)
        run (0.0);

    // The flush covers the states of both channels, even one left unused in mono.
    for (auto& channel : repeatFilterState)
        for (auto& filter : channel)
            for (auto& v : filter)
                if (! (v < -1.0e-8f || v > 1.0e-8f))
                    v = 0.0;
}

void TapeEcho::designFilters()
{
    const double fs = spec.sampleRate;

    lowPassSmoother.setTarget (lowPassCutoff);
    // The smoother takes one step per call, which is once per chunk, so the chunk size sets how
    // fast the cutoff approaches its target.
    lowPassDesignFrequency = designFrequency (lowPassSmoother.step(), fs);
    {
        // Bilinear second-order Butterworth low-pass with j = cot(pi f / fs). Example: f = fs / 4
        // gives j = 1 and k = 1 / (2 + sqrt2), about 0.293. That makes b = 0.293, 0.586, 0.293, a1
        // = 0 and a2 = 0.293 x (2 - sqrt2), about 0.172.
        const double j = 1.0 / std::tan (juce::MathConstants<double>::pi * lowPassDesignFrequency / fs);
        const double k = 1.0 / (1.0 + juce::MathConstants<double>::sqrt2 * j + j * j);
        install (*lowPassCoefficients, k, 2.0 * k, k, 2.0 * k * (1.0 - j * j),
                 k * (1.0 - juce::MathConstants<double>::sqrt2 * j + j * j));
    }

    highPassSmoother.setTarget (highPassCutoff);
    highPassDesignFrequency = designFrequency (highPassSmoother.step(), fs);
    {
        // The high-pass uses t = tan(pi f / fs) directly, mirroring the low-pass and flipping the
        // sign of b1.
        const double t = std::tan (juce::MathConstants<double>::pi * highPassDesignFrequency / fs);
        const double k = 1.0 / (1.0 + juce::MathConstants<double>::sqrt2 * t + t * t);
        install (*highPassCoefficients, k, -2.0 * k, k, 2.0 * k * (t * t - 1.0),
                 k * (1.0 - juce::MathConstants<double>::sqrt2 * t + t * t));
    }
}

void TapeEcho::process (juce::AudioBuffer<double>& buffer)
{
    // Pending mix and offsets are taken before the prepared check, so they are consumed even when
    // nothing else runs.
    applyPendingMix();
    applyPendingOffsets();

    // Not prepared: leave the audio alone rather than run without buffers.
    const int chunk = workBuffer.getNumSamples();
    if (chunk <= 0)
        return;

    // Longer blocks than prepared are taken in prepared-size pieces.
    const int total = buffer.getNumSamples();
    // Each piece is a full pass of the chain, so filter design and the clipper's advance happen
    // once per piece.
    for (int start = 0; start < total; start += chunk)
        processChunk (buffer, start, std::min (chunk, total - start));
}

void TapeEcho::processChunk (juce::AudioBuffer<double>& buffer, int startSample, int numSamples)
{
    // At most two channels take part; the rest of the host buffer is left as it was.
    const int numChannels = std::min (buffer.getNumChannels(), workBuffer.getNumChannels());
    if (numChannels <= 0 || numSamples <= 0)
        return;

    // Views over the live region; referring constructors use in-object storage, no allocation.
    double* dryChannels[kUnits] {};
    for (int ch = 0; ch < numChannels; ++ch)
        dryChannels[ch] = buffer.getWritePointer (ch, startSample);
    // dry wraps the host's own memory, so the final blend lands back in the caller's buffer.
    juce::AudioBuffer<double> dry (dryChannels, numChannels, numSamples);
    juce::AudioBuffer<double> work (workBuffer.getArrayOfWritePointers(), numChannels, numSamples);

    clipper.advance (numSamples);
    designFilters();

    // The work buffer gets a copy, which leaves dry intact for the mixer.
    for (int ch = 0; ch < numChannels; ++ch)
        work.copyFrom (ch, 0, dry, ch, 0, numSamples);
    inputGain->process (work, numSamples);

    // Left and right are independent: ticking them side by side lets their recurrences overlap.
    auto* left = work.getWritePointer (0);
    if (numChannels >= 2)
    {
        auto* right = work.getWritePointer (1);
        stk::InterpolatingDelay::Run leftPreDelay (leftOffsetLine), rightPreDelay (rightOffsetLine);
        // When the two pre-delays glide alike, one glide and read position serve both; otherwise
        // each line ticks on its own.
        if (leftPreDelay.glidesInStepWith (rightOffsetLine))
        {
            // Both sides are offset alike: one glide and read position, the two lines in lanes.
            double* const lines[] { leftPreDelay.getData(), rightPreDelay.getData() };
            lanes::Pair y {};
            for (int i = 0; i < numSamples; ++i)
            {
                leftPreDelay.glideReadPosition();
                y = leftPreDelay.advance (lines, lanes::Pair { left[i], right[i] });
                left[i] = y[0];
                right[i] = y[1];
            }
            leftPreDelay.finishAlongside (rightOffsetLine, y[1]);
            leftPreDelay.finish();
        }
        else
        {
            for (int i = 0; i < numSamples; ++i)
            {
                left[i] = leftPreDelay.tickGliding (left[i]);
                right[i] = rightPreDelay.tickGliding (right[i]);
            }
            leftPreDelay.finish();
            rightPreDelay.finish();
        }
        // The pre-delayed channels then enter the bucket-brigade units.
        stk::BucketBrigadeLine::processSideBySide (leftUnit, rightUnit, left, right, numSamples);
    }
    else
    {
        stk::InterpolatingDelay::Run offset (leftOffsetLine);
        for (int i = 0; i < numSamples; ++i)
            left[i] = offset.tickGliding (left[i]);
        offset.finish();
        // Mono uses only the left pre-delay and the left unit.
        leftUnit.process (left, numSamples);
    }

    filterRepeats (work, numChannels, numSamples);

    for (int ch = 0; ch < numChannels; ++ch)
        saturator->renderBlock (work.getWritePointer (ch), numSamples, ch);

    outputGain->process (work, numSamples);
    // The output gain comes before the clipper, so it sets how hard the clipper is driven.
    clipper.process (work);

    // The wet proportion is read from the ramp's current value once per chunk and clamped to 0..1.
    mixer.mixer.setWetMixProportion (std::clamp (mixRamp.getCurrentValue(), 0.0, 1.0));
    for (int ch = 0; ch < numChannels; ++ch)
        mixer.copyFrom (ch, 0, work, ch, 0, numSamples);
    mixer.processBlock (dry);
}
