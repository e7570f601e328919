#include "dsp/ChainStages.h"

#include "dsp/AudioBuffers.h"

#include <algorithm>
#include <cmath>

//==============================================================================
LofiStage::LofiStage (k340::Random& random)
    : lowShelf ("lowShelf", random), highShelf ("highShelf", random), peak ("peak", random)
{
}

void LofiStage::prepare (const juce::dsp::ProcessSpec& spec)
{
    // Shape, corner and gain of each unit. The units draw their gain factors from the instance's
    // random source in this order, so the order is part of a seeded render.
    struct Setup { LofiFilterUnit<double>& unit; int mode; double frequency; double gain; };
    Setup units[] = { { lowShelf, 2, 95.0, -0.5 }, { highShelf, 3, 5000.0, -0.5 }, { peak, 5, 800.0, 0.63 } };
    for (auto& u : units)
        u.unit.mode = u.mode;
    for (auto& u : units)
        u.unit.prepare (spec);
    for (auto& u : units)
        u.unit.useRamp = true;
    for (auto& u : units)
        u.unit.setFreq (u.frequency);
    for (auto& u : units)
    {
        u.unit.gain = u.gain;
        u.unit.drawGainFactor();
        u.unit.updateCoefficients();
    }
}

void LofiStage::setCorners (float highPassHz, float lowPassHz) noexcept
{
    lowShelf.setFreq (highPassHz);
    lowShelf.updateCoefficients();
    highShelf.setFreq (lowPassHz);
    highShelf.updateCoefficients();
}

void LofiStage::process (juce::AudioBuffer<double>& buffer) noexcept
{
    for (auto* unit : { &lowShelf, &highShelf, &peak })
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            double* x = buffer.getWritePointer (ch);
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                x[i] = unit->processSample (ch, x[i]);
        }
        unit->snapToZero();
    }
    buffer.applyGain (makeUpGain (makeUpDb));
}

//==============================================================================
CrosstalkStage::CrosstalkStage (stk::Stk& context) : saturator (context) {}

void CrosstalkStage::prepare (const juce::dsp::ProcessSpec& spec)
{
    highPass.prepare (spec);
    highPass.setFrequency (60.0f);
    highPass.setQ (0.707f);

    alternativeHighPass.setCutoffFrequency (60.0);
    alternativeHighPass.prepare (spec.sampleRate);

    saturator.prepare (spec.sampleRate);
    saturator.setVolume (baseVolume);
    trace.setSize (2, (int) spec.maximumBlockSize, false, true, false);
}

void CrosstalkStage::setMode (float newMode) noexcept
{
    mode = newMode;
    // Mode 3 is the quieter, less driven pair of tracks; 4 drives harder into a lower level.
    if (mode == 3.0f)
    {
        levelDb = -89.9;
        saturator.setVolume (baseVolume / 1.618f);
    }
    else if (mode == 4.0f)
    {
        saturator.setVolume (baseVolume);
        levelDb = -91.9;
    }
}

void CrosstalkStage::process (juce::AudioBuffer<double>& buffer) noexcept
{
    const int n = buffer.getNumSamples();
    copyInto (trace, buffer, n);

    for (int ch = 0; ch < trace.getNumChannels(); ++ch)
        saturator.renderBlock (trace.getWritePointer (ch), n, ch);

    if (mode == 1.0f || mode == 2.0f || mode == 3.0f || mode == 4.0f)
        highPass.process (trace);
    else if (mode == 5.0f)
        for (int ch = 0; ch < juce::jmin (2, trace.getNumChannels()); ++ch)
            alternativeHighPass.process (trace.getWritePointer (ch), n, ch);

    trace.applyGain (levelGain (levelDb));

    // Left picks up the right trace and right the left one.
    const int pairs = buffer.getNumChannels() & ~1;
    for (int ch = 0; ch < pairs; ++ch)
        buffer.addFrom (ch ^ 1, 0, trace, ch, 0, n);
}

//==============================================================================
MidSideColour::MidSideColour (stk::Stk& context) : saturator1 (context), saturator2 (context) {}

void MidSideColour::prepare (const juce::dsp::ProcessSpec& spec)
{
    sideHighPass.setCutoffFrequency (38.52);
    sideHighPass.setResonance (0.55);
    sideHighPass.prepare (spec.sampleRate);

    // The second saturator's DC blockers take the 3 Hz the first one sets.
    for (auto* s : { &saturator1, &saturator2 })
    {
        s->prepare (spec.sampleRate);
        s->setDCBlockerHpfFreq (3.0f);
        s->setVolume (0.0f);
    }
    for (auto* b : { &mid, &side, &residual })
        b->setSize (2, (int) spec.maximumBlockSize, false, true, false);
}

void MidSideColour::process (juce::AudioBuffer<double>& buffer) noexcept
{
    const int n = buffer.getNumSamples();
    const double down = blockGains[0] (headroomDb), up = blockGains[1] (-headroomDb);
    for (auto* b : { &mid, &side, &residual })
        b->setSize (2, n, false, false, true);

    // The mid, the side and the residual are the same on both sides, so each is worked out once
    // (the filter and the saturators run their left-hand state only) and added to both channels.
    double* m = mid.getWritePointer (0);
    double* s = side.getWritePointer (0);
    double* d = residual.getWritePointer (0);

    // Mid (rounded to single precision) and side of the attenuated signal.
    const double* wl = buffer.getReadPointer (0);
    const double* wr = buffer.getReadPointer (1);
    for (int i = 0; i < n; ++i)
    {
        const double al = wl[i] * down, ar = wr[i] * down;
        m[i] = (double) (float) ((al + ar) / 2.0);
        s[i] = (al - ar) / 2.0;
    }

    sideHighPass.process (s, n, 0);

    // Residual of the round trip, lifted and summed to mono (again through single precision).
    const double preSat = blockGains[2] (saturatorDriveDb) + 2.0, postSat = blockGains[3] (-saturatorDriveDb) - 2.0;
    const double lift = blockGains[4] (residualLiftDb);
    for (int i = 0; i < n; ++i)
    {
        const double al = (m[i] + s[i]) * up - wl[i];
        const double ar = (m[i] - s[i]) * up - wr[i];
        d[i] = (double) (float) ((al * lift + ar * lift) / 2.0) * preSat;
    }

    saturator1.renderBlock (d, n, 0);
    saturator2.renderBlock (d, n, 0);
    for (int i = 0; i < n; ++i)
        d[i] = -(d[i] * postSat);

    buffer.addFrom (0, 0, residual, 0, 0, n);
    buffer.addFrom (1, 0, residual, 0, 0, n);
}

//==============================================================================
void LowEndEnhancer::prepare (const juce::dsp::ProcessSpec& spec)
{
    peak.prepare (spec);
    highPass.prepare (spec);
    shaperA.prepare (spec);
    shaperB.prepare (spec);
}

void LowEndEnhancer::setShape (bool on, float frequency, float depth, float lowBiasRange) noexcept
{
    peak.bypassed = ! on;
    highPass.bypassed = ! on;
    shaperBActive = on && depth != 0.0f;

    // The low bias control deepens the second shaper when cut and thins it when boosted, by up
    // to 31 % at its ends (3.135 / 10 per step).
    const float biasAmount = std::abs (lowBiasRange) * 3.135f / 10.0f;
    const float biasSign = lowBiasRange > 0.0f ? -1.0f : 1.0f;
    const float effectiveDepth = depth * (1.0f + biasAmount * biasSign);
    // Depth 0..100 % maps to a gain offset of 0..-5 dB (with a tiny floor so the shaper stays a dip).
    const float offsetDb = effectiveDepth < 0.001f ? -5.00679e-5f : effectiveDepth > 100.0f ? -5.0f : -(5.0f * effectiveDepth / 100.0f);
    shaperB.baseFrequency = frequency / goldenRatio;
    shaperB.gainPosition = 0.0f;
    shaperB.widthIndex = 0.0f;
    shaperB.gainOffset = offsetDb;
    shaperB.update();

    // The peak is lower for higher frequencies: 1.7 at 10 Hz falling by 0.486 every 35 Hz.
    peak.setFrequency (frequency);
    peak.setGain (2.914f - ((frequency - 10.0f) * 0.486f / 35.0f + 1.214f));
    highPass.setFrequency (0.2f * frequency);

    // With the enhancement off the first shaper still runs, parked at 16.18 Hz.
    shaperA.baseFrequency = on ? goldenRatio * frequency : 16.18f;
    shaperA.update();
}

void LowEndEnhancer::addFiltersTo (StereoBiquadSeries& series) noexcept
{
    series.add (peak);
    shaperA.addFiltersTo (series);
    if (shaperBActive)
        shaperB.addFiltersTo (series);
    series.add (highPass);
}

void LowEndEnhancer::process (juce::AudioBuffer<double>& buffer) noexcept
{
    StereoBiquadSeries series;
    addFiltersTo (series);
    series.process (buffer);
}

//==============================================================================
void StereoWidthStage::prepare (const juce::dsp::ProcessSpec& spec)
{
    sideGain.reset (spec.sampleRate, 0.005);
    sideGain.setCurrentAndTargetValue (sideGainTarget);
}

void StereoWidthStage::process (juce::AudioBuffer<double>& buffer) noexcept
{
    const int n = buffer.getNumSamples();
    double* l = buffer.getWritePointer (0);
    double* r = buffer.getWritePointer (1);
    sideGain.setTargetValue (sideGainTarget);
    for (int i = 0; i < n; ++i)
    {
        const double g = sideGain.getNextValue();
        const double side = (l[i] - r[i]) / 2.0 * g;
        const double m = (double) (float) ((l[i] + r[i]) / 2.0);
        l[i] = m + side;
        r[i] = m - side;
    }
}

//==============================================================================
void MeasuredLimiter::prepare (const juce::dsp::ProcessSpec& spec, int measurePeriod)
{
    limiter.prepare ({ spec.sampleRate, spec.maximumBlockSize, 2 });
    gainReduction.reset (spec.sampleRate, 2.0);
    gainReduction.setCurrentAndTargetValue (0.0);
    before.setSize (2, (int) spec.maximumBlockSize, false, true, false);
    for (auto& s : squares)
        s[0] = s[1] = 0.0;
    period = std::max (1, measurePeriod);
    position = 0;
}

void MeasuredLimiter::setThreshold (float db) noexcept
{
    limiter.threshold = db;
    limiter.update();
}

void MeasuredLimiter::setRelease (float ms) noexcept
{
    limiter.release = ms;
    limiter.update();
}

void MeasuredLimiter::process (juce::AudioBuffer<double>& buffer) noexcept
{
    const int n = buffer.getNumSamples();
    const int channels = std::min (2, buffer.getNumChannels());
    for (int ch = 0; ch < channels; ++ch)
        before.copyFrom (ch, 0, buffer, ch, 0, n);
    juce::dsp::AudioBlock<double> block (buffer);
    limiter.process (juce::dsp::ProcessContextReplacing<double> (block));
    measure (before, buffer);
}

void MeasuredLimiter::measure (const juce::AudioBuffer<double>& in, const juce::AudioBuffer<double>& out) noexcept
{
    // Mean of the channel RMS levels before and after the limiter over each period; their
    // difference in dB is the target of the 2 s ramp, which advances by the period.
    const int channels = std::min ({ 2, in.getNumChannels(), out.getNumChannels() });
    for (int i = 0; i < out.getNumSamples(); ++i)
    {
        for (int ch = 0; ch < channels; ++ch)
        {
            const double b = in.getSample (ch, i), a = out.getSample (ch, i);
            squares[0][ch] += b * b;
            squares[1][ch] += a * a;
        }
        if (++position < period)
            continue;

        double level[2] { 0.0, 0.0 };
        for (int k = 0; k < 2; ++k)
        {
            for (int ch = 0; ch < channels; ++ch)
                level[k] += std::sqrt (squares[k][ch] / period);
            level[k] = channels > 0 ? level[k] / channels : 0.0;
            squares[k][0] = squares[k][1] = 0.0;
        }
        position = 0;
        gainReduction.setTargetValue (gainToDb (level[0]) - gainToDb (level[1]));
        gainReduction.skip (period);
    }
}
