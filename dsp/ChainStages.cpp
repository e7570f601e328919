#include "dsp/ChainStages.h"

#include "dsp/AudioBuffers.h"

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
    buffer.applyGain (dbToGain (makeUpDb));
}

//==============================================================================
CrosstalkStage::CrosstalkStage (stk::Stk& context) : saturator (context) {}

void CrosstalkStage::prepare (const juce::dsp::ProcessSpec& spec)
{
    highPass.prepare (spec);
    highPass.setFrequency (60.0f);
    highPass.setQ (0.707f);

    const juce::dsp::ProcessSpec stereo { spec.sampleRate, spec.maximumBlockSize, 2 };
    alternativeHighPass.setType (juce::dsp::StateVariableTPTFilterType::highpass);
    alternativeHighPass.setCutoffFrequency (60.0);
    alternativeHighPass.prepare (stereo);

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
    {
        double* t = trace.getWritePointer (ch);
        for (int i = 0; i < n; ++i)
            saturator.render (t[i], ch);
    }

    if (mode == 1.0f || mode == 2.0f || mode == 3.0f || mode == 4.0f)
        highPass.process (trace);
    else if (mode == 5.0f)
        for (int ch = 0; ch < trace.getNumChannels(); ++ch)
        {
            double* t = trace.getWritePointer (ch);
            for (int i = 0; i < n; ++i)
                t[i] = alternativeHighPass.processSample (ch, t[i]);
        }

    trace.applyGain (dbToGain (levelDb));

    // Left picks up the right trace and right the left one.
    const int pairs = buffer.getNumChannels() & ~1;
    for (int ch = 0; ch < pairs; ++ch)
        buffer.addFrom (ch ^ 1, 0, trace, ch, 0, n);
}

//==============================================================================
MidSideColour::MidSideColour (stk::Stk& context) : saturator1 (context), saturator2 (context) {}

void MidSideColour::prepare (const juce::dsp::ProcessSpec& spec)
{
    const juce::dsp::ProcessSpec stereo { spec.sampleRate, spec.maximumBlockSize, 2 };
    sideHighPass.setType (juce::dsp::StateVariableTPTFilterType::highpass);
    sideHighPass.setCutoffFrequency (38.52);
    sideHighPass.setResonance (0.55);
    sideHighPass.prepare (stereo);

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
    const double down = dbToGain (headroomDb), up = dbToGain (-headroomDb);
    for (auto* b : { &mid, &side, &residual })
        b->setSize (2, n, false, false, true);

    // Mid (rounded to single precision) and side of the attenuated signal.
    const double* wl = buffer.getReadPointer (0);
    const double* wr = buffer.getReadPointer (1);
    for (int i = 0; i < n; ++i)
    {
        const double al = wl[i] * down, ar = wr[i] * down;
        const double m = (double) (float) ((al + ar) / 2.0);
        const double s = (al - ar) / 2.0;
        mid.setSample (0, i, m);
        mid.setSample (1, i, m);
        side.setSample (0, i, s);
        side.setSample (1, i, s);
    }

    for (int ch = 0; ch < 2; ++ch)
    {
        double* s = side.getWritePointer (ch);
        for (int i = 0; i < n; ++i)
            s[i] = sideHighPass.processSample (ch, s[i]);
    }

    // Residual of the round trip, lifted and summed to mono (again through single precision).
    const double preSat = dbToGain (saturatorDriveDb) + 2.0, postSat = dbToGain (-saturatorDriveDb) - 2.0;
    const double lift = dbToGain (residualLiftDb);
    for (int i = 0; i < n; ++i)
    {
        const double al = (mid.getSample (0, i) + side.getSample (0, i)) * up - wl[i];
        const double ar = (mid.getSample (1, i) - side.getSample (1, i)) * up - wr[i];
        const double d = (double) (float) ((al * lift + ar * lift) / 2.0) * preSat;
        residual.setSample (0, i, d);
        residual.setSample (1, i, d);
    }

    for (int ch = 0; ch < 2; ++ch)
    {
        double* d = residual.getWritePointer (ch);
        for (int i = 0; i < n; ++i)
        {
            saturator1.render (d[i], ch);
            saturator2.render (d[i], ch);
            d[i] = -(d[i] * postSat);
        }
    }

    buffer.addFrom (0, 0, residual, 0, 0, n);
    buffer.addFrom (1, 0, residual, 1, 0, n);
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

void LowEndEnhancer::process (juce::AudioBuffer<double>& buffer) noexcept
{
    peak.process (buffer);
    shaperA.process (buffer);
    if (shaperBActive)
        shaperB.process (buffer);
    highPass.process (buffer);
}

//==============================================================================
void StereoWidthStage::prepare (const juce::dsp::ProcessSpec& spec)
{
    side.setSize (2, (int) spec.maximumBlockSize, false, true, false);
}

void StereoWidthStage::process (juce::AudioBuffer<double>& buffer) noexcept
{
    const int n = buffer.getNumSamples();
    side.setSize (2, n, false, false, true);
    double* l = buffer.getWritePointer (0);
    double* r = buffer.getWritePointer (1);
    double* s0 = side.getWritePointer (0);
    double* s1 = side.getWritePointer (1);
    for (int i = 0; i < n; ++i)
        s0[i] = s1[i] = (l[i] - r[i]) / 2.0;

    sideGain.process (side, n);

    for (int i = 0; i < n; ++i)
    {
        const double m = (double) (float) ((l[i] + r[i]) / 2.0);
        l[i] = m + s0[i];
        r[i] = m - s1[i];
    }
}

//==============================================================================
void MeasuredLimiter::prepare (const juce::dsp::ProcessSpec& spec)
{
    limiter.prepare ({ spec.sampleRate, spec.maximumBlockSize, 2 });
    gainReduction.reset (spec.sampleRate, 2.0);
    gainReduction.setCurrentAndTargetValue (0.0);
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
    auto meanRms = [&]
    {
        double sum = 0.0;
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            sum += channelRms (buffer, ch, n);
        return buffer.getNumChannels() > 0 ? sum / buffer.getNumChannels() : 0.0;
    };

    const double before = meanRms();
    juce::dsp::AudioBlock<double> block (buffer);
    limiter.process (juce::dsp::ProcessContextReplacing<double> (block));
    const double after = meanRms();

    gainReduction.setTargetValue (gainToDb (before) - gainToDb (after));
    gainReduction.skip (n);
}
