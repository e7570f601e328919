/*
 * Computes biquad coefficients per channel from the frequency, Q, gain and mod fields and installs
 * them in the two GlidingIir filters, then runs those filters over buffers. Setters only raise
 * needsUpdate. process and every group helper apply a pending retune before filtering, so the
 * rebuild happens at the start of a block. The static helpers gather several filters' channel
 * pairs into arrays for GlidingIir's shared loops. They fall back to each filter's own process
 * when a buffer is not stereo or a shared loop returns false.
 */
#include "dsp/StereoBiquad.h"

#include <algorithm>
#include <cmath>

namespace
{
// Finite, and both poles strictly inside the unit circle.
bool isUsableBiquad (const IirCoefficients& c) noexcept
{
    for (size_t i = 0; i < c.size(); ++i)
        if (! std::isfinite (c[i]))
            return false;

    // Reads c[3] and c[4] as a1 and a2 of a normalised set. For example, a1 = -1.8 and a2 = 0.81
    // (a double pole at 0.9) passes, since 1.8 < 1.81.
    const double a1 = c[3], a2 = c[4];
    return std::abs (a2) < 1.0 && std::abs (a1) < 1.0 + a2;
}

void installBiquad (GlidingIir& filter, const double raw[6]) noexcept
{
    // The check below runs on the set as the filter holds it after assignBiquad, not on the six
    // raw values.
    filter.assignBiquad (raw[0], raw[1], raw[2], raw[3], raw[4], raw[5]);

    // Settings no owner should make (zero or negative Q, zero gain on a peak, a corner pushed
    // to or below 0 Hz) would give NaN or a runaway filter; silence is the safe answer, the
    // same one a zero a0 gives.
    if (! isUsableBiquad (filter.getCoefficients()))
        filter.setCoefficientsToZero();
}
} // namespace

StereoBiquad::StereoBiquad (int filterType) noexcept : type (filterType) {}

bool StereoBiquad::hasFormula() const noexcept
{
    switch (type)
    {
        case LowPass:
        case HighPass:
        case Peak:
        case BandPass:
        case LowShelf:
        case HighShelf:
            return true;
        default:
            return false;
    }
}

void StereoBiquad::prepare (const juce::dsp::ProcessSpec& newSpec)
{
    spec = newSpec;
    leftFilter.prepare (spec);
    rightFilter.prepare (spec);

    // Clearing the flag means the first block does not rebuild a second time; the rebuild below
    // already reads the current fields.
    needsUpdate = false;
    rebuildCoefficients();

    // State is cleared only after the new set is installed, so no history from the old spec
    // carries into the first block.
    leftFilter.resetState();
    rightFilter.resetState();
}

void StereoBiquad::computeRaw (int channel, double raw[6]) const noexcept
{
    const double fs = spec.sampleRate;

    // Effective values are formed in single precision.
    float f = frequency[channel] * (1.0f + frequencyMod[channel]);
    // Frequency is capped at 0.476 of the rate (20991.6 Hz at 44.1 kHz), below Nyquist, where
    // tan(pi f / fs) grows without bound. The negated compare also sends a NaN frequency to fMax.
    const float fMax = static_cast<float> (0.476 * fs);
    if (! (f < fMax))
        f = fMax;
    const float qEff = q[channel] * (1.0f + qMod[channel]);
    const float gEff = gain[channel] * (1.0f + gainMod[channel]);

    // Only Peak and the shelves get the 2 Hz floor. Low-pass, high-pass and band-pass can still
    // reach 0 Hz or below through frequencyMod, and installBiquad then silences them.
    if ((type == Peak || type == LowShelf || type == HighShelf) && f < 2.0f)
        f = 2.0f;

    const double fd = f, Q = qEff, g = gEff;
    // K is the bilinear prewarp tan(pi f / fs), and R = 1 / K, so the low-pass and band-pass rows
    // avoid dividing by K. At f = fs / 4, K = R = 1.
    const double K = std::tan (juce::MathConstants<double>::pi * fd / fs);
    const double R = 1.0 / K;
    const double w = juce::MathConstants<double>::twoPi * fd / fs;
    // Gain is linear, and A is its square root: g = 4 gives A = 2. A gain at or below zero gives A
    // = 0.
    const double A = g > 0.0 ? std::sqrt (g) : 0.0;
    const double sinW = std::sin (w), cosW = std::cos (w);
    const double alpha = sinW / (2.0 * Q);
    // The shelf term uses sqrt(A), which is the fourth root of the linear gain.
    const double beta = sinW * std::sqrt (A) / Q;

    auto set = [raw] (double b0, double b1, double b2, double a0, double a1, double a2)
    {
        raw[0] = b0;
        raw[1] = b1;
        raw[2] = b2;
        raw[3] = a0;
        raw[4] = a1;
        raw[5] = a2;
    };

    switch (type)
    {
        case LowPass:
            // Low-pass with the prewarped prototype scaled by R squared. With R = 1 and Q = 0.707
            // this gives b = 1, 2, 1 and a = 3.414, 0, 0.586, so the DC gain is 4 / 4 = 1.
            set (1.0, 2.0, 1.0, 1.0 + R / Q + R * R, 2.0 * (1.0 - R * R), 1.0 - R / Q + R * R);
            break;
        case HighPass:
            set (1.0, -2.0, 1.0, 1.0 + K / Q + K * K, 2.0 * (K * K - 1.0), 1.0 - K / Q + K * K);
            break;
        case BandPass:
            // Band-pass shares the low-pass denominator; the numerator R/Q, 0, -R/Q gives unity
            // gain at f.
            set (R / Q, 0.0, -R / Q, 1.0 + R / Q + R * R, 2.0 * (1.0 - R * R), 1.0 - R / Q + R * R);
            break;
        case Peak:
            set (1.0 + alpha * A, -2.0 * cosW, 1.0 - alpha * A, 1.0 + alpha / A, -2.0 * cosW, 1.0 - alpha / A);
            break;
        case LowShelf:
            set (A * ((A + 1.0) - (A - 1.0) * cosW + beta),
                 2.0 * A * ((A - 1.0) - (A + 1.0) * cosW),
                 A * ((A + 1.0) - (A - 1.0) * cosW - beta),
                 (A + 1.0) + (A - 1.0) * cosW + beta,
                 -2.0 * ((A - 1.0) + (A + 1.0) * cosW),
                 (A + 1.0) + (A - 1.0) * cosW - beta);
            break;
        case HighShelf:
            set (A * ((A + 1.0) + (A - 1.0) * cosW + beta),
                 -2.0 * A * ((A - 1.0) + (A + 1.0) * cosW),
                 A * ((A + 1.0) + (A - 1.0) * cosW - beta),
                 (A + 1.0) - (A - 1.0) * cosW + beta,
                 2.0 * ((A - 1.0) - (A + 1.0) * cosW),
                 (A + 1.0) - (A - 1.0) * cosW - beta);
            break;
        default:
            // Every caller returns before computeRaw for a type without a formula; this row writes
            // an identity set.
            set (1.0, 0.0, 0.0, 1.0, 0.0, 0.0);
            break;
    }
}

void StereoBiquad::rebuildCoefficients() noexcept
{
    // Types without a formula leave both filters' coefficients as they are.
    if (! hasFormula())
        return;

    double raw[6];
    computeRaw (0, raw);
    installBiquad (leftFilter, raw);
    computeRaw (1, raw);
    installBiquad (rightFilter, raw);
}

IirCoefficients StereoBiquad::computeCoefficients (int channel) const
{
    // Any channel other than 0 maps to the right filter, so 2 or -1 both read channel 1.
    channel = channel == 0 ? 0 : 1;
    if (! hasFormula())
        return getFilter (channel).getCoefficients();

    // A scratch filter goes through the same install and usability check without touching the live
    // filters, so the result matches what the next rebuild would install.
    GlidingIir scratch;
    double raw[6];
    computeRaw (channel, raw);
    installBiquad (scratch, raw);
    return scratch.getCoefficients();
}

void StereoBiquad::snapToTarget() noexcept
{
    if (std::exchange (needsUpdate, false))
        rebuildCoefficients();
    // Both glides end on the set just rebuilt, or on the current target if nothing was pending.
    leftFilter.snapToCoefficients();
    rightFilter.snapToCoefficients();
}

void StereoBiquad::process (juce::AudioBuffer<double>& buffer) noexcept
{
    if (bypassed)
        return;

    const int numChannels = buffer.getNumChannels();
    if (numChannels == 0)
        return;

    applyPendingUpdate();

    const auto numSamples = static_cast<size_t> (buffer.getNumSamples());
    auto* left = buffer.getWritePointer (0);
    // The paired loop can return false. Then each channel runs alone below, followed by denormal
    // flushing.
    if (numChannels > 1 && GlidingIir::processBiquadPair (leftFilter, rightFilter, left, buffer.getWritePointer (1), numSamples))
        return;

    // On a mono buffer only the left filter runs, and the right filter's state is untouched.
    leftFilter.process (left, left, numSamples);

    if (numChannels > 1)
    {
        auto* right = buffer.getWritePointer (1);
        rightFilter.process (right, right, numSamples);
    }

    leftFilter.flushDenormals();
    rightFilter.flushDenormals();
}

void StereoBiquad::applyPendingUpdate() noexcept
{
    // Exchange first: a change that lands while we rebuild raises the flag again for the next block.
    if (std::exchange (needsUpdate, false))
        rebuildCoefficients();
}

bool StereoBiquad::canGroup (const juce::AudioBuffer<double>& buffer) noexcept
{
    if (bypassed || buffer.getNumChannels() < 2)
        return false;
    // A pending retune is applied first, so settledness is judged on the set about to play.
    applyPendingUpdate();
    return leftFilter.isSettledBiquad() && rightFilter.isSettledBiquad();
}

void StereoBiquad::processInSeries (StereoBiquad* const* filters, size_t count, juce::AudioBuffer<double>& buffer) noexcept
{
    StereoBiquad* group[GlidingIir::maxGrouped];
    GlidingIir* lefts[GlidingIir::maxGrouped];
    GlidingIir* rights[GlidingIir::maxGrouped];
    size_t grouped = 0;
    bool anyGliding = false;
    const auto numSamples = static_cast<size_t> (buffer.getNumSamples());

    // A group of settled filters takes the tight settled loop; one with a glide in it the loop
    // that glides, which also checks that every filter fits it.
    auto flush = [&]
    {
        if (grouped == 0)
            return;
        double* l = buffer.getWritePointer (0);
        double* r = buffer.getWritePointer (1);
        if (! anyGliding)
            GlidingIir::processSettledPairsInSeries (lefts, rights, grouped, l, r, numSamples);
        else if (! GlidingIir::processPairsTogether (lefts, rights, grouped, true, &l, &r, numSamples))
            for (size_t k = 0; k < grouped; ++k)
                group[k]->process (buffer);
        // The group resets after every flush, so the next filters start a new run.
        grouped = 0;
        anyGliding = false;
    };

    for (size_t i = 0; i < count; ++i)
    {
        auto* filter = filters[i];
        if (filter == nullptr || filter->bypassed)
            continue;
        // A buffer that is not stereo is never grouped; each filter runs process() on its own.
        if (buffer.getNumChannels() != 2)
        {
            filter->process (buffer);
            continue;
        }
        const bool settled = filter->canGroup (buffer);
        // A full group is flushed before the next filter is added, so a group holds at most
        // maxGrouped filters and the order holds across flushes.
        if (grouped == GlidingIir::maxGrouped)
            flush();
        group[grouped] = filter;
        lefts[grouped] = &filter->leftFilter;
        rights[grouped] = &filter->rightFilter;
        ++grouped;
        // One filter still gliding sends the whole group to the gliding loop.
        anyGliding = anyGliding || ! settled;
    }
    // Runs whatever group remains after the last filter.
    flush();
}

void StereoBiquad::processBranches (StereoBiquad* const* firsts, StereoBiquad* const* seconds, size_t numBranches,
                                    const juce::AudioBuffer<double>& input, juce::AudioBuffer<double>* const* outputs) noexcept
{
    jassert (numBranches <= GlidingIir::maxBranches);
    // Branches beyond maxBranches are dropped once the assertion has passed or been compiled out.
    numBranches = std::min (numBranches, GlidingIir::maxBranches);
    const int numSamples = input.getNumSamples();

    // The shared loop needs a stereo input, stereo outputs at least as long as the input, and all
    // 2 * numBranches filters settled. One failure sends every branch down the per-filter path.
    bool allGroup = input.getNumChannels() == 2;
    for (size_t b = 0; b < numBranches && allGroup; ++b)
        allGroup = outputs[b]->getNumChannels() == 2 && outputs[b]->getNumSamples() >= numSamples
                && firsts[b]->canGroup (input) && seconds[b]->canGroup (input);

    if (! allGroup)
    {
        for (size_t b = 0; b < numBranches; ++b)
        {
            for (int ch = 0; ch < outputs[b]->getNumChannels(); ++ch)
                outputs[b]->copyFrom (ch, 0, input, juce::jmin (ch, input.getNumChannels() - 1), 0, numSamples);
            firsts[b]->process (*outputs[b]);
            seconds[b]->process (*outputs[b]);
        }
        return;
    }

    // Each branch occupies a pair of slots: slot 2b holds its first stage and slot 2b + 1 its
    // second.
    GlidingIir* lefts[2 * GlidingIir::maxBranches];
    GlidingIir* rights[2 * GlidingIir::maxBranches];
    double* outL[GlidingIir::maxBranches];
    double* outR[GlidingIir::maxBranches];
    for (size_t b = 0; b < numBranches; ++b)
    {
        lefts[2 * b] = &firsts[b]->leftFilter;
        rights[2 * b] = &firsts[b]->rightFilter;
        lefts[2 * b + 1] = &seconds[b]->leftFilter;
        rights[2 * b + 1] = &seconds[b]->rightFilter;
        outL[b] = outputs[b]->getWritePointer (0);
        outR[b] = outputs[b]->getWritePointer (1);
    }
    // The shared loop reads the input and writes the outputs directly, so this path makes no copy
    // into the outputs first.
    GlidingIir::processSettledPairBranches (lefts, rights, numBranches, input.getReadPointer (0), input.getReadPointer (1),
                                            outL, outR, static_cast<size_t> (numSamples));
}

void StereoBiquad::processTogether (StereoBiquad* const* filters, juce::AudioBuffer<double>* const* buffers, size_t count) noexcept
{
    GlidingIir* lefts[GlidingIir::maxGrouped];
    GlidingIir* rights[GlidingIir::maxGrouped];
    double* ls[GlidingIir::maxGrouped];
    double* rs[GlidingIir::maxGrouped];
    size_t together = 0;
    // groupedIndex maps a slot in the shared arrays back to its filter and buffer for the
    // fallback.
    size_t groupedIndex[GlidingIir::maxGrouped] {};
    // numSamples stays -1 until the first grouped buffer fixes the length that every later grouped
    // buffer must match.
    int numSamples = -1;
    for (size_t k = 0; k < count; ++k)
    {
        auto& f = *filters[k];
        auto& b = *buffers[k];
        if (f.bypassed)
            continue;
        // A pending retune is applied for every active filter, so the shared loop sees the current
        // coefficients.
        f.applyPendingUpdate();
        // Buffers that are not stereo, buffers arriving after the group is full, and buffers whose
        // length differs from the first grouped one run at once. Since no buffer appears twice,
        // running them ahead of the group changes nothing.
        if (b.getNumChannels() != 2 || together == GlidingIir::maxGrouped || (numSamples >= 0 && b.getNumSamples() != numSamples))
        {
            f.process (b);
            continue;
        }
        numSamples = b.getNumSamples();
        groupedIndex[together] = k;
        lefts[together] = &f.leftFilter;
        rights[together] = &f.rightFilter;
        ls[together] = b.getWritePointer (0);
        rs[together] = b.getWritePointer (1);
        ++together;
    }
    if (together == 0)
        return;
    if (GlidingIir::processPairsTogether (lefts, rights, together, false, ls, rs, static_cast<size_t> (numSamples)))
        return;

    // Something does not fit the shared loop: each on its own, as process() would.
    for (size_t g = 0; g < together; ++g)
        filters[groupedIndex[g]]->process (*buffers[groupedIndex[g]]);
}

bool StereoBiquad::processInSeriesTogether (StereoBiquad* const* filters, size_t count, juce::AudioBuffer<double>& buffer, bool* heardRight) noexcept
{
    if (count == 0 || count > GlidingIir::maxGrouped || buffer.getNumChannels() != 2)
        return false;
    GlidingIir* lefts[GlidingIir::maxGrouped];
    GlidingIir* rights[GlidingIir::maxGrouped];
    for (size_t k = 0; k < count; ++k)
    {
        // Any bypassed filter makes the call return false before a sample is touched.
        if (filters[k]->bypassed)
            return false;
        filters[k]->applyPendingUpdate();
        lefts[k] = &filters[k]->leftFilter;
        rights[k] = &filters[k]->rightFilter;
    }
    double* l = buffer.getWritePointer (0);
    double* r = buffer.getWritePointer (1);
    return GlidingIir::processPairsTogether (lefts, rights, count, true, &l, &r, static_cast<size_t> (buffer.getNumSamples()), heardRight);
}

void StereoBiquad::setFrequency (float left, float right) noexcept
{
    // setFrequency (-1.0f) sets both channels to 5 Hz, and setFrequency (200.0f) sets both to 200
    // Hz.
    const float l = left > 0.0f ? left : 5.0f;
    frequency[0] = l;
    frequency[1] = right > 0.0f ? right : l;
    updateCoefficients();
}

void StereoBiquad::setQ (float left, float right) noexcept
{
    q[0] = left;
    q[1] = right > 0.0f ? right : left;
    updateCoefficients();
}

void StereoBiquad::setGain (float left, float right) noexcept
{
    // A gain of 1 is flat for Peak and both shelves: A = 1 makes each numerator term equal its
    // denominator term.
    gain[0] = left;
    gain[1] = right > 0.0f ? right : left;
    updateCoefficients();
}
