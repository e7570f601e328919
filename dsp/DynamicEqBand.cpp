/*
 * Runs one dynamic-EQ band. Side-chain filters band-limit a copy of the signal, and two detectors
 * sum their gain changes in dB over a period. At each update the period's averages, combined with
 * the static gain, set the peaking filter's gain per channel. Settings arrive as numbered
 * operations and are cached, so the update and the solo step read them later. Measuring, noting a
 * segment and filtering can run separately, so an owner can run several bands' detectors together
 * and retune on a fixed grid of samples.
 */
#include "dsp/DynamicEqBand.h"

#include "dsp/Decibels.h"

#include <algorithm>
#include <cmath>

DynamicEqBand::DynamicEqBand()
{
    // These defaults go only into the settings cache; the filters and detectors keep their own
    // until parameterChanged reaches them.
    static constexpr float defaults[numOperations] { 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                                     0.0f, 0.0f, 0.0f, 20000.0f, 0.0f, 0.0f };
    for (int i = 0; i < numOperations; ++i)
        settings[i] = defaults[i];

    sideChainLowPass.setQ (0.707f);
    sideChainHighPass.setQ (0.707f);
    // Counts as idle until the first block has been processed for 100 ms after construction.
    lastProcessMs = nowMs();
}

void DynamicEqBand::prepare (const juce::dsp::ProcessSpec& newSpec)
{
    spec = newSpec;

    filter.prepare (spec);
    sideChainLowPass.setQ (0.707f);
    sideChainHighPass.setQ (0.707f);
    sideChainLowPass.prepare (spec);
    sideChainHighPass.prepare (spec);

    // The hold is counted in samples, so it needs the real rate; the rest of this holder's
    // settings stay as constructed.
    dynamicPeakHolder.spec.sampleRate = spec.sampleRate;

    gainPeakHolder.spec = spec;
    // The total-gain display works over 0.6 s of samples, 28800 at 48 kHz, starting from its rest
    // value.
    gainPeakHolder.value.length = (int) std::floor ((double) 0.6f * spec.sampleRate);
    gainPeakHolder.releaseTime = 600.0f;
    gainPeakHolder.holdTime = 10.0f;
    gainPeakHolder.setValue (gainPeakHolder.restValue);

    leftDetector.prepare (spec);
    rightDetector.prepare (spec);
    // A prepare starts a new period but keeps the last averages.
    periodSum[0] = periodSum[1] = 0.0;
    periodSamples = 0;
    periodRightHeard = false;
}

void DynamicEqBand::snapToTargets() noexcept
{
    filter.snapToTarget();
    gainPeakHolder.setValue (gainPeakHolder.value.target);
    dynamicPeakHolder.setValue (dynamicPeakHolder.value.target);
}

void DynamicEqBand::setDetectors (int operation, double value) noexcept
{
    // Both detectors always share a setting; attack and release need their times recomputed after
    // the write.
    for (auto* d : { &leftDetector, &rightDetector })
    {
        switch (operation)
        {
            case opThreshold: d->threshold = value; break;
            case opAttack:    d->attack = value; d->updateTimes(); break;
            case opRelease:   d->release = value; d->updateTimes(); break;
            case opRatio:     d->ratio = value; break;
            case opKnee:      d->kneeWidth = value; break;
            default: break;
        }
    }
}

void DynamicEqBand::parameterChanged (int operation, float value) noexcept
{
    if (operation < 0 || operation >= numOperations)
        return;

    // Cached before the dispatch, dynamic mode and solo included, since only the update and
    // filterAndSolo read those two.
    settings[operation] = value;

    switch (operation)
    {
        case opActive:
            filter.bypassed = (value == 0.0f);
            break;
        case opFrequency:
            filter.setFrequency (value);
            break;
        case opQ:
            filter.setQ (value);
            break;
        case opGain:
        {
            // Example: 6 dB gives about 1.995; at -100 dB or below the gain is 0. This static
            // value stays in force until the next update or applyGainFromAverages adds the dynamic
            // part.
            const auto g = (float) (value > -100.0f ? std::pow (10.0, value / 20.0) : 0.0);
            filter.setGain (g);
            break;
        }
        case opDynamicMode:
            break;
        case opThreshold:
        case opAttack:
        case opRelease:
        case opRatio:
        case opKnee:
            setDetectors (operation, (double) value);
            break;
        case opSideChainLowPass:
            sideChainLowPass.setFrequency (value);
            break;
        case opSideChainHighPass:
            sideChainHighPass.setFrequency (value);
            break;
        case opSolo:
            break;
        default:
            break;
    }
}

void DynamicEqBand::process (juce::AudioBuffer<double>& buffer, juce::AudioBuffer<double>& detectorInput) noexcept
{
    // One block is one period: measure it, retune, then filter it with the new gain.
    measureDetectors (buffer, detectorInput);
    updateGainFromPeriod();
    filterAndSolo (buffer, detectorInput);
}

void DynamicEqBand::processSegment (juce::AudioBuffer<double>& buffer, juce::AudioBuffer<double>& detectorInput) noexcept
{
    measureDetectors (buffer, detectorInput);
    filterAndSolo (buffer, detectorInput);
}

void DynamicEqBand::measureBandsTogether (DynamicEqBand* const* bands, const juce::AudioBuffer<double>* const* bandLimited,
                                          int numBands, int numSamples) noexcept
{
    using Detector = DynamicEqDetector<double>;
    // Gathered band by band, left then right, so each detector is paired with its own input and
    // its band's sum, up to maxTogether in all.
    Detector* detectors[Detector::maxTogether];
    const double* inputs[Detector::maxTogether];
    double* sums[Detector::maxTogether];
    int count = 0;
    for (int b = 0; b < numBands; ++b)
    {
        const auto& input = *bandLimited[b];
        const int channels = juce::jmin (2, input.getNumChannels());
        for (int ch = 0; ch < channels && count < Detector::maxTogether; ++ch)
        {
            // As measureBandLimited: the right detector only runs on a stereo input.
            if (ch == 1 && input.getNumChannels() != 2)
                break;
            detectors[count] = ch == 0 ? &bands[b]->leftDetector : &bands[b]->rightDetector;
            inputs[count] = input.getReadPointer (ch);
            sums[count] = &bands[b]->periodSum[ch];
            ++count;
        }
    }
    jassert (numSamples <= bandLimited[0]->getNumSamples());
    Detector::accumulateGainDbTogether (detectors, inputs, sums, count, numSamples);
}

void DynamicEqBand::processMeasuredSegment (juce::AudioBuffer<double>& buffer, const juce::AudioBuffer<double>& bandLimited) noexcept
{
    noteSegment (buffer, bandLimited);
    filterAndSolo (buffer, bandLimited);
}

void DynamicEqBand::measureDetectors (const juce::AudioBuffer<double>& buffer, juce::AudioBuffer<double>& detectorInput) noexcept
{
    sideChainLowPass.process (detectorInput);
    sideChainHighPass.process (detectorInput);
    measureBandLimited (buffer, detectorInput);
}

void DynamicEqBand::measureBandLimited (const juce::AudioBuffer<double>& buffer, const juce::AudioBuffer<double>& detectorInput) noexcept
{
    const int n = buffer.getNumSamples();
    const int detectorChannels = detectorInput.getNumChannels();
    // Only the samples both buffers hold are measured, while the period counts the whole buffer's
    // length.
    const int detectorSamples = juce::jmin (n, detectorInput.getNumSamples());

    // The detectors' gain changes in dB, floored at -100.
    if (detectorChannels > 0)
        leftDetector.accumulateGainDb (detectorInput.getReadPointer (0), detectorSamples, periodSum[0]);
    if (detectorChannels == 2)
        rightDetector.accumulateGainDb (detectorInput.getReadPointer (1), detectorSamples, periodSum[1]);

    noteSegment (buffer, detectorInput);
}

void DynamicEqBand::noteSegment (const juce::AudioBuffer<double>& buffer, const juce::AudioBuffer<double>& detectorInput) noexcept
{
    const int n = buffer.getNumSamples();
    // The right channel is that of the signal, not of the detector input; once heard in a period,
    // it is not scanned again.
    const double* right = buffer.getNumChannels() >= 2 ? buffer.getReadPointer (1) : nullptr;
    noteSegment (n, detectorInput.getNumChannels(),
                 ! periodRightHeard && right != nullptr && std::any_of (right, right + n, [] (double x) { return x != 0.0; }));
}

void DynamicEqBand::noteSegment (int numSamples, int detectorChannels, bool rightHeard) noexcept
{
    periodSamples += numSamples;
    periodStereo = detectorChannels == 2;
    periodRightHeard = periodRightHeard || rightHeard;
}

void DynamicEqBand::updateGainFromPeriod() noexcept
{
    // Example: a previous average of -2 dB, 511 samples and a sum of -1024 give -1026 / 512 ≈
    // -2.004 dB. A period with no samples leaves the averages unchanged.
    const int n = periodSamples;

    // The previous period's average weighs as one sample, so a mono detector lets the right
    // average decay towards 0 dB.
    averageGainReduction[0] = (averageGainReduction[0] + periodSum[0]) / (n + 1);
    averageGainReduction[1] = (averageGainReduction[1] + periodSum[1]) / (n + 1);

    const double staticGain = settings[opGain];

    // Display values, from the gains the filter holds going into this update.
    {
        const double leftDb = gainToDb ((double) filter.gain[0]);
        double dynamicPart = leftDb - staticGain;
        double total = leftDb;
        // The right side counts only when the last segment's detector was stereo and the signal's
        // right channel held a non-zero sample; the two sides are then averaged in dB.
        if (periodStereo && periodRightHeard)
        {
            const double rightDb = gainToDb ((double) filter.gain[1]);
            dynamicPart = 0.5 * (dynamicPart + (rightDb - staticGain));
            total = 0.5 * (total + rightDb);
        }
        dynamicPeakHolder.process (dynamicPart, n);
        gainPeakHolder.process (total, n);
    }

    periodSum[0] = periodSum[1] = 0.0;
    periodSamples = 0;
    periodRightHeard = false;

    lastProcessMs = nowMs();
    applyGainFromAverages();
}

void DynamicEqBand::applyGainFromAverages() noexcept
{
    const double staticGain = settings[opGain];
    // Mode 1 adds the average to the static gain; any other mode subtracts it. Example: static 3
    // dB and average -4 dB give -1 dB in mode 1 and 7 dB otherwise.
    const bool fallsWithLevel = settings[opDynamicMode] == 1.0f;
    const double sign = fallsWithLevel ? 1.0 : -1.0;
    const double leftDb = staticGain + sign * averageGainReduction[0];
    const double rightDb = staticGain + sign * averageGainReduction[1];
    const auto leftGain = std::pow (10.0, leftDb / 20.0);
    // A right side at -100 dB or lower takes the left gain.
    const auto rightGain = rightDb > -100.0 ? std::pow (10.0, rightDb / 20.0) : leftGain;
    filter.setGain ((float) leftGain, (float) rightGain);
}

void DynamicEqBand::filterAndSolo (juce::AudioBuffer<double>& buffer, const juce::AudioBuffer<double>& detectorInput) noexcept
{
    const int detectorChannels = detectorInput.getNumChannels();
    const int detectorSamples = juce::jmin (buffer.getNumSamples(), detectorInput.getNumSamples());

    filter.process (buffer);

    // Solo replaces the filtered output with the band-limited side-chain signal; a mono detector
    // feeds every channel, and past the detector's length the filtered samples remain.
    if (settings[opSolo] != 0.0f && detectorChannels > 0)
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.copyFrom (ch, 0, detectorInput, juce::jmin (ch, detectorChannels - 1), 0, detectorSamples);
}
