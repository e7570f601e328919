/*
 * Computes a compressor's gain per sample from an envelope follower's output. The limiter path
 * applies a hard-knee power law to a block in place, and can run two stages interleaved over a
 * stereo block. The engine path returns one gain per call and adds a soft knee, a cap on gain
 * reduction, a per-channel cache of the level's dB class and a random shortening of the attack.
 * Crest-factor analysis sums side-chain figures over any stretch of samples, then turns their
 * averages into the follower's attack and release times.
 */
#include "dsp/CompressorStage.h"

#include "dsp/Decibels.h"

#include <cmath>

void CompressorStage::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    ballistics.prepare (spec);
    ballistics.setAttackTime (attack);
    ballistics.setReleaseTime (release);
    updateFactors();

    // A one-pole window with a 0.2 s time constant: at 48 kHz, exp(-1 / 9600) is about 0.999896,
    // the share of the old power kept each sample.
    crestWindow = std::exp (-1.0 / (0.2 * sampleRate));
    crestWindowComplement = 1.0 - crestWindow;
    peakPower = meanPower = 0.0;
    riseFall = 0;
    // -999 lies below any rounded level gainToDb can give (its floor is -100), so the first engine
    // sample above -60 dB with randomAttack on counts as a rise.
    previousRoundedLevel = -999.0;
    lastGain = 0.0f;
}

void CompressorStage::reset() noexcept
{
    ballistics.reset();
    peakPower = meanPower = 0.0;
}

void CompressorStage::setAttack (double ms) noexcept
{
    attack = ms;
    ballistics.setAttackTime (ms);
    updateFactors();
}

void CompressorStage::setRelease (double ms) noexcept
{
    release = ms;
    ballistics.setReleaseTime (ms);
    updateFactors();
}

void CompressorStage::updateFactors() noexcept
{
    // Example: -20 dB gives 0.1 and an inverse of 10; at -200 dB or below both are 0.
    thresholdFactor = threshold > -200.0 ? std::pow (10.0, threshold / 20.0) : 0.0;
    inverseThresholdFactor = thresholdFactor > 0.0 ? 1.0 / thresholdFactor : 0.0;
    inverseRatio = ratio > 0.0 ? 1.0 / ratio : 1.0;
}

double CompressorStage::staticGain (double e) const noexcept
{
    if (e < thresholdFactor)
        return 1.0;
    const double exponent = inverseRatio - 1.0;
    if (exponent == 0.0)
        return 1.0;
    // Example: threshold 0.1 (-20 dB), ratio 4, envelope 1.0: over is 10, the exponent -0.75, and
    // the gain 10^-0.75 ≈ 0.178, so a level 20 dB over comes out 5 dB over.
    const double over = e * inverseThresholdFactor;
    // A threshold of -200 dB or less means everything is over it.
    return over > 0.0 ? std::pow (over, exponent) : 0.0;
}

void CompressorStage::processStage (juce::dsp::AudioBlock<double>& block) noexcept
{
    const int numChannels = juce::jmin ((int) block.getNumChannels(), ballistics.getNumChannels());
    const int numSamples = (int) block.getNumSamples();

    for (int ch = 0; ch < numChannels; ++ch)
    {
        double* data = block.getChannelPointer ((size_t) ch);
        for (int i = 0; i < numSamples; ++i)
        {
            const double e = ballistics.processSample (ch, data[i]);
            data[i] *= staticGain (e);
        }
    }
}

void CompressorStage::processStagesInSeries (CompressorStage& first, CompressorStage& second, juce::dsp::AudioBlock<double>& block) noexcept
{
    const int numChannels = (int) block.getNumChannels();
    // Anything but a stereo block with two-channel followers falls back to the two plain passes,
    // which give the same result.
    if (numChannels != 2 || first.ballistics.getNumChannels() < 2 || second.ballistics.getNumChannels() < 2)
    {
        first.processStage (block);
        second.processStage (block);
        return;
    }

    double* left = block.getChannelPointer (0);
    double* right = block.getChannelPointer (1);
    const int numSamples = (int) block.getNumSamples();
    for (int i = 0; i < numSamples; ++i)
    {
        double l = left[i], r = right[i];
        // The second stage's detector must see l after the first stage's gain, as the second
        // processStage would see the block the first one wrote.
        l *= first.staticGain (first.ballistics.processSample (0, l));
        r *= first.staticGain (first.ballistics.processSample (1, r));
        l *= second.staticGain (second.ballistics.processSample (0, l));
        r *= second.staticGain (second.ballistics.processSample (1, r));
        left[i] = l;
        right[i] = r;
    }
}

double CompressorStage::engineGain (double e, double L, double* gainDbOut) const noexcept
{
    const double lo = threshold - kneeWidth / 2.0;
    const double hi = threshold + kneeWidth / 2.0;
    return engineGainFor (e, lo < L && L < hi, gainDbOut);
}

double CompressorStage::engineGainFor (double e, bool inKnee, double* gainDbOut) const noexcept
{
    const float exponent = (float) (inverseRatio - 1.0);
    const double lo = threshold - kneeWidth / 2.0;
    const double hi = threshold + kneeWidth / 2.0;

    double g;
    // Soft knee only with a ratio above 1, a knee of some width and a level strictly inside it;
    // otherwise the hard-knee law runs with the float exponent.
    if (ratio > 1.0 && kneeWidth > 0.0 && inKnee)
    {
        const float loF = (float) lo;
        const float f = (float) std::pow (10.0, (double) loF / 20.0);
        if (f > e)
        {
            g = 1.0;
        }
        else
        {
            // The knee's top is capped at 0 dB. Example: threshold -20, knee 10, ratio 4: lo -25,
            // span 10, y = -0.75 * 5 / 10 = -0.375, so at -20 dB (5 dB over lo) the gain is -1.875
            // dB.
            const float span = juce::jmin ((float) hi, 0.0f) - loF;
            float y = exponent;
            if (span > 0.0f)
                y = exponent * ((float) threshold - loF) / span;
            g = (double) std::pow ((float) (e / f), y);
        }
    }
    else
    {
        g = e < thresholdFactor ? 1.0 : std::pow (e * inverseThresholdFactor, (double) exponent);
    }

    if (g == 1.0)
    {
        if (gainDbOut != nullptr)
            *gainDbOut = 0.0;
        return 1.0;
    }
    // Zero, negative, NaN and infinite gains become 0, which gainToDb reads as -100 dB; without a
    // cap the result is then 10^-5, not 0.
    if (! (g > 0.0) || std::isinf (g))
        g = 0.0;

    double gainDb = gainToDb ((double) (float) g);
    // Example: with maxGainReduction 12, a -15 dB gain becomes -12 dB, about 0.251, kept in
    // double; uncapped gains come back rounded to float.
    if (maxGainReduction > 0.0 && gainDb < -maxGainReduction)
    {
        gainDb = -maxGainReduction;
        g = std::pow (10.0, gainDb / 20.0);
    }
    else
    {
        g = (double) (float) std::pow (10.0, gainDb / 20.0);
    }

    if (gainDbOut != nullptr)
        *gainDbOut = gainDb;
    return g;
}

const CompressorStage::LevelClass& CompressorStage::classifyLevel (int channel, double e) noexcept
{
    auto& c = levelClasses[channel == 0 ? 0 : 1];
    // Channel 0 uses the first entry and every other channel the second. The default range (above
    // 1, below 0) is empty, so a fresh entry always measures.
    if (e > c.envelopeAbove && e < c.envelopeBelow && c.threshold == threshold && c.kneeWidth == kneeWidth)
        return c;

    const double L = gainToDb (e);
    const double lo = threshold - kneeWidth / 2.0;
    const double hi = threshold + kneeWidth / 2.0;
    c.inKnee = lo < L && L < hi;
    c.above60 = L > -60.0;
    c.rounded = std::round (L);
    c.threshold = threshold;
    c.kneeWidth = kneeWidth;

    // The nearest levels around L at which any of the three could change; the envelope range
    // strictly between them, less a margin far wider than the error of the logarithm and the
    // power, keeps them all. At a boundary itself, or on the -100 dB floor, nothing is kept.
    double below = c.rounded - 0.5, above = c.rounded + 0.5;
    // Example: threshold -20, knee 6, L -30.3: rounding bounds it to -30.5..-29.5, and -60, lo -23
    // and hi -17 all lie outside that, so none tightens it.
    for (const double b : { -60.0, lo, hi })
    {
        if (b < L)
            below = std::max (below, b);
        else if (b > L)
            above = std::min (above, b);
        else
            below = above = L;
    }
    constexpr double marginDb = 1.0e-6;
    if (L > -100.0 && below < L && L < above && below + marginDb < above - marginDb)
    {
        c.envelopeAbove = std::pow (10.0, (below + marginDb) / 20.0);
        c.envelopeBelow = std::pow (10.0, (above - marginDb) / 20.0);
    }
    else
    {
        c.envelopeAbove = 1.0;
        c.envelopeBelow = 0.0;
    }
    return c;
}

double CompressorStage::processEngineSample (int channel, double side) noexcept
{
    const double e = ballistics.processSample (channel, side);
    const auto& level = classifyLevel (channel, e);
    double gainDb = 0.0;
    const double g = engineGainFor (e, level.inKnee, &gainDb);
    lastGain = (float) gainDb;

    if (randomAttack && ! autoAttack)
    {
        const double rounded = level.rounded;
        if (rounded > previousRoundedLevel && level.above60 && riseFall == 0)
        {
            riseFall = 1;
        }
        else if (rounded < previousRoundedLevel && level.above60 && riseFall == 1)
        {
            // Each new rise gets a slightly shorter attack; deeper reduction varies it less.
            riseFall = 0;
            const double r = random != nullptr ? std::floor (random->nextDouble() * 10000.0) / 10000.0 : 0.0;
            // r is floored to a multiple of 0.0001, or is 0 with no generator, which restores the
            // base attack. w runs from 0.01 at -20 dB or deeper to 1 at 0 dB. At -6 dB w is 0.703,
            // so r 0.5 shortens a 10 ms attack by about 0.035 ms. Each draw scales from the base
            // attack, so draws never compound.
            const double w = juce::jlimit (0.01, 1.0, 0.99 * (1.0 + (double) lastGain / 20.0) + 0.01);
            ballistics.setAttackTime (attack * (1.0 - r * w / 100.0));
        }
        previousRoundedLevel = rounded;
    }

    return g;
}

void CompressorStage::analyseCrestFactor (const juce::AudioBuffer<double>& sideChain, int numChannels, int numSamples) noexcept
{
    accumulateCrestFactor (sideChain, numChannels, numSamples);
    applyCrestFactorTimes();
}

void CompressorStage::accumulateCrestFactor (const juce::AudioBuffer<double>& sideChain, int numChannels, int numSamples) noexcept
{
    numChannels = juce::jmin (numChannels, sideChain.getNumChannels());
    if (numChannels <= 0 || numSamples <= 0)
        return;

    const double a = crestWindow;
    const double b = crestWindowComplement;

    for (int i = 0; i < numSamples; ++i)
    {
        double m = 0.0;
        for (int ch = 0; ch < numChannels; ++ch)
            m += sideChain.getSample (ch, i);
        m /= (double) numChannels;
        const double p = m * m;

        if (peakPower == 0.0)
            peakPower = p;
        if (meanPower == 0.0)
            meanPower = p;

        peakPower = juce::jmax (a * peakPower + b * p, p);
        meanPower = a * meanPower + b * p;

        // Silence gives 0 / 0; skip it rather than poison the release time.
        if (! (meanPower > 0.0))
            continue;
        const double crest = peakPower / meanPower;
        if (! std::isfinite (crest) || ! (crest > 0.0))
            continue;

        // Example: crest factor 4, attackMax 0.001 and releaseMax 1 add 0.0005 s to the attack sum
        // and 0.4995 s to the release sum.
        const double tauAttack = 2.0 * attackMax / crest;
        crestSumAttack += tauAttack;
        crestSumRelease += 2.0 * releaseMax / crest - tauAttack;
        ++crestCounted;
    }
}

void CompressorStage::applyCrestFactorTimes() noexcept
{
    const int counted = crestCounted;
    const double sumAttack = crestSumAttack, sumRelease = crestSumRelease;
    crestSumAttack = crestSumRelease = 0.0;
    crestCounted = 0;
    if (counted == 0)
        return;

    if (autoRelease)
        ballistics.setReleaseTime ((double) releaseScale * (sumRelease / counted) * 1000.0);
    if (autoAttack)
        ballistics.setAttackTime (2.0 * (double) attackScale * (sumAttack / counted) * 1000.0);
}
