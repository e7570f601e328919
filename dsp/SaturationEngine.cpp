/*
 * Runs a fixed chain over double blocks: optional input trim, a side-chain copy, a limiter at one
 * of several places, four EQ bands, a compressor keyed by the side chain whose gain reduction
 * drives two saturators, a soul saturator, an O2 stage adding the difference between driven and
 * base saturation, dry mix and output gain. parameterChanged only stores values; applyParameter
 * pushes them into the DSP objects at the start of the next block. Blocks are cut into chunks that
 * never cross a drift boundary, and every driftPeriod samples runDrift nudges limiter, saturator
 * and filter settings from the shared random generator.
 */
#include "dsp/SaturationEngine.h"

#include "dsp/Decibels.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{

// A buffer over the first samples of another one's channels; never allocates below 32 channels.
juce::AudioBuffer<double> view (juce::AudioBuffer<double>& b, int numChannels, int start, int numSamples)
{
    // Refers to the parent's channel pointers from start onward without copying samples, so writes
    // through the view land in the original buffer.
    return juce::AudioBuffer<double> (b.getArrayOfWritePointers(), numChannels, start, numSamples);
}

// The drift clocks start "long ago", so the first block may already drift.
constexpr std::int64_t longAgo = std::numeric_limits<std::int64_t>::max() / 4;
} // namespace

// Read by the constructor and again by every prepare, which overwrites any value sent earlier
// through parameterChanged.
const std::array<float, SaturationEngine::numParams> SaturationEngine::paramValueArray { {
    80.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 4.11f, 0.004042f,           //  0 -  9
    0.081f, 6.0f, 0.04f, 0.0f, 1.0f, 0.023f, 60.0f, 0.0f, 18230.0f, 1.0f,        // 10 - 19
    0.0f, 1.90735e-06f, 0.0f, 0.0f, 0.0f, 0.0f, 19.0f, 0.033f, 949.0f, 1.0f,     // 20 - 29
    1.0f, 1.0f, 2.0f, 0.0f, 0.0f, 0.0035f, 3.2f, 0.0f, 0.0f, 0.0f,               // 30 - 39
    1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f,                  // 40 - 49
    0.0f, 25.0f, -6.9f, 5.6f, -1.9f, 1.9f, 0.0f, 0.0f, 0.0f, 1.0f,               // 50 - 59
    0.0f, 97.0f, 1.0f, 0.0f, 1.0f                                                // 60 - 64
} };

// The engine, its context and its compressor all draw from the one generator. The eight saturators
// are collected so that settings meant for all of them reach each one. Stored values start from
// the table with nothing pending, but no DSP object is configured until prepare.
SaturationEngine::SaturationEngine (k340::Random& r) : random (r)
{
    context.setRandom (&random);
    compressor.random = &random;

    StageSaturator* saturators[8] { &grSaturator1, &grSaturator2,
                             &soulSaturator1, &soulSaturator2, &o2BaseClip, &o2DrivenClip, &o2BaseStage, &o2DrivenStage };
    std::copy (std::begin (saturators), std::end (saturators), std::begin (allSaturators));

    for (size_t i = 0; i < (size_t) numParams; ++i)
    {
        params[i] = (double) paramValueArray[i];
        pending[i] = false;
    }
}

//==============================================================================
double SaturationEngine::o2GainFor (double amount) noexcept
{
    // Returns exactly 0 once 2.5·amount reaches 100, that is from amount 40 upward; amount 8 gives
    // 10^(−1) = 0.1 and amount 0 gives 1.
    return 2.5 * amount >= 100.0 ? 0.0 : std::pow (10.0, -2.5 * amount / 20.0);
}

float SaturationEngine::autoTimeScaleFor (double v) noexcept
{
    // v = 0 gives (10·1.95/20 + 0.05)·0.9 = 1.025·0.9 = 0.9225, v = −10 gives 0.045, and each unit
    // of v adds 0.08775.
    return (float) (((10.0 + v) * 1.95 / 20.0 + 0.05) * 0.9);
}

float SaturationEngine::dcBlockerFrequencyFor (int selection) noexcept
{
    switch (selection)
    {
        case 1: return 5.0f;
        case 2: return 10.0f;
        case 3: return 15.0f;
        case 4: return 20.0f;
        // Selection 0 and any value outside 1 to 4 fall back to 3 Hz.
        default: return 3.0f;
    }
}

//==============================================================================
void SaturationEngine::prepare (const juce::dsp::ProcessSpec& spec)
{
    // Must run before process: until then maxBlockSize is 0 and processWet returns without
    // touching the audio.
    sampleRate = spec.sampleRate;
    preparedChannels = (int) spec.numChannels;
    maxBlockSize = (int) spec.maximumBlockSize;

    context.setSampleRate (sampleRate);
    context.setRateFactor (1);

    // Work buffers are sized once for the prepared channels and block size, so process only takes
    // views of them; processWet's chunking keeps every view within maxBlockSize.
    for (auto* b : { &sideChain, &dryCopy })
        b->setSize (preparedChannels, maxBlockSize, false, true, false);
    for (auto& b : bandCopies)
        b.setSize (preparedChannels, maxBlockSize, false, true, false);
    // o2Scratch always has two rows because the O2 stage handles one channel at a time; grDrive
    // needs two rows per channel, one for each gain-reduction saturator.
    o2Scratch.setSize (2, maxBlockSize, false, true, false);
    grDrive.setSize (2 * preparedChannels, maxBlockSize, false, true, false);

    sideChainHighPass.prepare (spec);
    for (int b = 0; b < 4; ++b)
    {
        shelves[b].prepare (spec);
        bandPasses[b].prepare (spec);
        peaks[2 * b].prepare (spec);
        peaks[2 * b + 1].prepare (spec);
    }

    compressor.prepare (spec);
    limiter.release = 10.0;
    limiter.prepare (spec);

    // Each pair of saturators gets one member on mode 0 and the other on mode 1.
    grSaturator1.setSatMode (0);
    grSaturator2.setSatMode (1);
    soulSaturator1.setSatMode (1);
    soulSaturator2.setSatMode (0);
    o2BaseClip.setSatMode (0);
    o2DrivenClip.setSatMode (0);
    o2BaseStage.setSatMode (1);
    o2DrivenStage.setSatMode (1);

    lastDrift1 = lastDrift2 = 0.0f;
    // With both clocks at longAgo, the first drift step acts as soon as its draw differs from 0,
    // and the counters keep ample headroom as samples are added.
    samplesSinceDrift1 = samplesSinceDrift2 = longAgo;
    // Keeps the grid at 256 samples per 44.1 kHz in time: 96 kHz gives round(557.28) = 557. The
    // floor of 1 keeps the chunk loop advancing at very low rates.
    driftPeriod = juce::jmax (1, (int) std::lround (256.0 * spec.sampleRate / 44100.0));
    driftPosition = 0;

    anyPending = false;
    // Every parameter is reset to the table and applied in index order. o2Amount (35) builds its
    // volumes from soul volumes that soulAmount (51) only sets later, but the soulAmount case
    // recomputes the O2 volumes, so the final state is consistent.
    for (int i = 0; i < numParams; ++i)
    {
        params[(size_t) i] = (double) paramValueArray[(size_t) i];
        pending[(size_t) i] = false;
        applyParameter (i);
    }
    updateOS();
}

void SaturationEngine::parameterChanged (int index, float value) noexcept
{
    // Out-of-range indices are ignored. Nothing reaches the DSP objects until
    // applyPendingParameters runs at the next process or processWet.
    if (index < 0 || index >= numParams)
        return;
    params[(size_t) index] = (double) value;
    pending[(size_t) index] = true;
    anyPending = true;
}

double SaturationEngine::getParameter (int index) const noexcept
{
    return index >= 0 && index < numParams ? p (index) : 0.0;
}

void SaturationEngine::applyPendingParameters() noexcept
{
    // The summary flag is cleared before the scan, so a flag raised during the scan is picked up
    // by the next call. Each parameter is applied at most once per call, however many values
    // arrived.
    if (! std::exchange (anyPending, false))
        return;
    for (int i = 0; i < numParams; ++i)
        if (std::exchange (pending[(size_t) i], false))
            applyParameter (i);
}

void SaturationEngine::applyParameter (int index) noexcept
{
    const double v = p (index);
    switch (index)
    {
        case sideChainHighPassHz:
            setFilter (sideChainHighPass, v, 0.5, 1.0, 0.0);
            break;

        case bandAGain: case bandAFrequency: updateBand (0); break;
        case bandBGain: case bandBFrequency: updateBand (1); break;
        case bandCGain: case bandCFrequency: updateBand (2); break;
        case bandDGain: case bandDFrequency: updateBand (3); break;

        // Threshold and ratio are written together before updateFactors, so changing either one
        // recomputes with the current value of both.
        case compressorThresholdDb:
        case compressorRatio:
            compressor.threshold = p (compressorThresholdDb);
            compressor.ratio = p (compressorRatio);
            compressor.updateFactors();
            break;
        // The parameters are in seconds and the compressor takes milliseconds, so 0.01 s becomes
        // 10 ms.
        case compressorAttackSeconds:  compressor.setAttack (v * 1000.0); break;
        case compressorReleaseSeconds: compressor.setRelease (v * 1000.0); break;
        case compressorMaxGainReductionDb: compressor.maxGainReduction = v; break;
        case compressorKneeDb: compressor.kneeWidth = v; break;
        case compressorAutoRelease:
            compressor.autoRelease = v != 0.0;
            // Switching auto off restores the stored manual time. Switching it on changes nothing
            // here; processWet then applies crest-factor times at each drift boundary.
            if (! compressor.autoRelease)
                compressor.setRelease (p (compressorReleaseSeconds) * 1000.0);
            break;
        case compressorAutoAttack:
            compressor.autoAttack = v != 0.0;
            if (! compressor.autoAttack)
                compressor.setAttack (p (compressorAttackSeconds) * 1000.0);
            break;
        // Maps v linearly to v·90 + 100, so v = 0 gives 100 and v = 1 gives 190.
        case compressorTauAmount: compressor.setTauFactor ((float) (v * 900.0 / 10.0 + 100.0)); break;
        case compressorMode: compressor.setOpMode ((int) v); break;
        case autoAttackScale: compressor.attackScale = autoTimeScaleFor (v); break;
        case autoReleaseScale: compressor.releaseScale = autoTimeScaleFor (v); break;
        case compressorRandomAttack: compressor.randomAttack = v != 0.0; break;
        case compressorRandomRelease: compressor.randomRelease = v != 0.0; break;

        case limiterThresholdDb:
            limiter.threshold = v;
            limiter.update();
            break;

        case o2Amount:
            updateO2Saturation ((float) v);
            o2Gain = (float) o2GainFor (v);
            break;

        case soulAmount:
            // The O2 volumes are built on the soul saturators' volumes, so they are recomputed
            // after updateSoul.
            updateSoul (v);
            updateO2Saturation ((float) p (o2Amount));
            break;

        case dcBlockerSelection:
        {
            // One DC-blocker frequency is pushed to all eight saturators.
            const float f = dcBlockerFrequencyFor ((int) v);
            for (auto* s : allSaturators)
                s->setDCBlockerHpfFreq (f);
            break;
        }

        case oversamplingA:
        case oversamplingB:
            updateOS();
            break;

        default:
            break; // stored only
    }
}

void SaturationEngine::setFilter (StereoBiquad& filter, double frequency, double q, double gain, double) noexcept
{
    filter.setFrequency ((float) frequency);
    filter.setQ ((float) q);
    // A band gain of -1 or less would leave no response at all.
    filter.setGain ((float) juce::jmax (gain, 1.0e-6));
}

void SaturationEngine::updateBand (int band) noexcept
{
    // The stored band gain g becomes the factor 1 + g, so g = 0 is flat and g = 0.5 boosts the
    // shelf and each peak by 1.5×. The band-pass stays at unity because runBands scales its copy
    // by g instead. The two identical peaks run in series, doubling the boost in dB.
    const double g = p (bandGain[band]);
    const double f = p (bandFrequency[band]);
    setFilter (shelves[band], f, band == 0 ? 0.907 : 0.707, 1.0 + g, 0.0);
    setFilter (bandPasses[band], f, 0.4, 1.0, 0.0);
    setFilter (peaks[2 * band], f, 0.707, 1.0 + g, 0.0);
    setFilter (peaks[2 * band + 1], f, 0.707, 1.0 + g, 0.0);
}

void SaturationEngine::updateSoul (double x) noexcept
{
    // Soul amount 100 gives volumes of 0.1 and 0.08, scaling linearly, so 50 gives 0.05 and 0.04.
    soulSaturator1.setVolume ((float) (0.1 * x / 100.0));
    soulSaturator2.setVolume ((float) (0.08 * x / 100.0));
}

void SaturationEngine::updateO2Saturation (float x) noexcept
{
    // Reads the volumes set by updateSoul, so it must follow that call. Clip saturators follow
    // soulSaturator2 and stage saturators follow soulSaturator1; the driven pair adds 0.22·x, so x
    // = 1 raises both by 0.22.
    const float clip = soulSaturator2.volume;
    const float stage = soulSaturator1.volume;
    o2BaseClip.setVolume (clip);
    o2BaseStage.setVolume (stage);
    o2DrivenClip.setVolume (clip + 0.22f * x);
    o2DrivenStage.setVolume (stage + 0.22f * x);
}

//==============================================================================
void SaturationEngine::process (juce::AudioBuffer<double>& buffer) noexcept
{
    applyPendingParameters();

    const int numChannels = juce::jmin (buffer.getNumChannels(), preparedChannels);
    // Trim runs only while inputTrimOff is 0. It covers the whole buffer but only the prepared
    // channels, and processWet's own parameter call then finds nothing pending.
    if (p (inputTrimOff) == 0.0)
    {
        const double trim = blockGains[0] (p (inputTrimDb));
        for (int ch = 0; ch < numChannels; ++ch)
            buffer.applyGain (ch, 0, buffer.getNumSamples(), trim);
    }
    processWet (buffer);
}

void SaturationEngine::processWet (juce::AudioBuffer<double>& buffer) noexcept
{
    applyPendingParameters();

    const int numChannels = juce::jmin (buffer.getNumChannels(), preparedChannels);
    const int numSamples = buffer.getNumSamples();
    if (numChannels <= 0 || maxBlockSize <= 0)
        return;

    for (int start = 0; start < numSamples;)
    {
        // Each chunk stops at whichever comes first: the block end, maxBlockSize or the next drift
        // boundary. With driftPeriod 256, driftPosition 200 and a 512-sample block (maxBlockSize
        // 512), the chunks are 56, 256 and 200 samples, and drift runs after the first two.
        const int n = juce::jmin (maxBlockSize, numSamples - start, driftPeriod - driftPosition);
        auto chunk = view (buffer, numChannels, start, n);
        processChunk (chunk, numChannels, n);
        driftPosition += n;
        if (driftPosition >= driftPeriod)
        {
            // At each boundary the compressor takes its crest-factor times before the drift draws;
            // both happen between chunks, never inside one.
            driftPosition = 0;
            if (compressor.autoRelease || compressor.autoAttack)
                compressor.applyCrestFactorTimes();
            runDrift (driftPeriod);
        }
        start += n;
    }
}

void SaturationEngine::runLimiter (juce::AudioBuffer<double>& b) noexcept
{
    juce::dsp::AudioBlock<double> block (b);
    limiter.process (juce::dsp::ProcessContextReplacing<double> (block));
}

void SaturationEngine::processChunk (juce::AudioBuffer<double>& o, int numChannels, int numSamples) noexcept
{
    // The engine works on the block in place; only the side chain and, when it is mixed back
    // in, the dry signal need copies.
    auto& x = o;
    // The side chain is copied before any limiter or gain, so it carries the chunk as it arrived.
    // The dry copy is made only when it will be mixed back.
    auto s = view (sideChain, numChannels, 0, numSamples);
    auto dry = view (dryCopy, numChannels, 0, numSamples);
    const double dryMix = p (dryMixAmount);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        s.copyFrom (ch, 0, o, ch, 0, numSamples);
        if (dryMix != 0.0)
            dry.copyFrom (ch, 0, o, ch, 0, numSamples);
    }

    // Placement 0 limits the signal before input gain, 3 the side chain after its high-pass, 1 the
    // signal after the compressor, and 2 the output after its gain; any other value runs no
    // limiter.
    const int limiterPosition = (int) p (limiterPlacement);
    if (limiterPosition == 0)
        runLimiter (x);

    if (p (inputGainDb) != 0.0)
        x.applyGain (blockGains[1] (p (inputGainDb)));

    if (p (sideChainHighPassHz) >= 10.0)
        sideChainHighPass.process (s);
    if (limiterPosition == 3)
        runLimiter (s);

    runBands (x, s);

    // Crest-factor data comes from the filtered side chain, and only while auto attack or release
    // is on.
    if (compressor.autoRelease || compressor.autoAttack)
        compressor.accumulateCrestFactor (s, numChannels, numSamples);

    runCompressor (x, s);

    if (limiterPosition == 1)
        runLimiter (x);

    // Soul saturation, with its make-up when the gain-reduction saturation is on.
    const bool grSaturation = p (gainReductionSaturationOn) != 0.0;
    // With gain-reduction saturation on, soulSaturator2 replaces soulSaturator1, followed by a
    // make-up of −(0.7·soul/100 + 0.3): soul 100 gives −1.0 and soul 0 gives −0.3.
    auto& soul = grSaturation ? soulSaturator2 : soulSaturator1;
    for (int ch = 0; ch < numChannels; ++ch)
        soul.renderBlock (x.getWritePointer (ch), numSamples, ch);
    if (grSaturation)
        x.applyGain (blockGains[2] (-(0.7 * p (soulAmount) / 100.0 + 0.3)));

    if (p (postSaturationGainDb) != 0.0)
        x.applyGain (blockGains[3] (p (postSaturationGainDb)));

    // Decides whether the O2 harmonics go onto the wet signal alone or onto the mix that already
    // holds the dry copy.
    const bool o2AfterMix = p (o2AfterDryMix) != 0.0;
    if (! o2AfterMix)
        processO2Saturations (x);

    if (dryMix != 0.0)
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            // Per channel, out = (1 − mix)·wet + mix·dry, so a mix of 0.25 keeps 75 % of the wet
            // signal.
            o.applyGain (ch, 0, numSamples, 1.0 - dryMix);
            o.addFrom (ch, 0, dry, ch, 0, numSamples, dryMix);
        }
    }

    if (o2AfterMix)
        processO2Saturations (o);

    // Output gain and, unless it is switched off, output trim are multiplied into one factor and
    // applied in a single pass.
    double outputGain = blockGains[4] (p (outputGainDb));
    if (p (outputTrimOff) == 0.0)
        outputGain *= blockGains[5] (p (outputTrimDb));
    o.applyGain (outputGain);

    if (limiterPosition == 2)
        runLimiter (o);
}

void SaturationEngine::runBands (juce::AudioBuffer<double>& x, juce::AudioBuffer<double>& s) noexcept
{
    const int numChannels = x.getNumChannels();
    const int numSamples = x.getNumSamples();
    juce::AudioBuffer<double> copies[4] { view (bandCopies[0], numChannels, 0, numSamples), view (bandCopies[1], numChannels, 0, numSamples),
                                          view (bandCopies[2], numChannels, 0, numSamples), view (bandCopies[3], numChannels, 0, numSamples) };

    // Every band-passed copy is taken before any band changes its buffer. The band-pass filters
    // on their copies and a shelf that is the first band on its buffer do not depend on one
    // another, so they run together.
    StereoBiquad* together[6];
    juce::AudioBuffer<double>* buffers[6];
    size_t count = 0;
    // Each band-pass band (mode 1) is copied from its source before anything filters that source:
    // x for A and B, s for C and D. The parallel band therefore sees the unequalized signal.
    for (int b = 0; b < 4; ++b)
    {
        if (p (bandOn[b]) == 0.0 || (int) p (bandMode[b]) != 1)
            continue;
        auto& source = b < 2 ? x : s;
        for (int ch = 0; ch < numChannels; ++ch)
            copies[b].copyFrom (ch, 0, source, ch, 0, numSamples);
        together[count] = &bandPasses[b];
        buffers[count++] = &copies[b];
    }

    bool shelfDone[4] {};
    // Only the first enabled band of each pair can join the batch as a shelf: A if it is on, else
    // B; likewise C, else D. A later shelf in the same pair runs afterwards, in series. At most
    // six filters join: four band-passes and two shelves.
    for (int first : { 0, 2 })
    {
        const int b = p (bandOn[first]) != 0.0 ? first : first + 1;
        if (p (bandOn[b]) != 0.0 && (int) p (bandMode[b]) == 0)
        {
            together[count] = &shelves[b];
            buffers[count++] = b < 2 ? &x : &s;
            shelfDone[b] = true;
        }
    }
    StereoBiquad::processTogether (together, buffers, count);

    // The band gain scales the band-passed copy as a plain factor, so g = 0 adds nothing back and
    // g = −1 subtracts the band.
    for (int b = 0; b < 4; ++b)
        if (p (bandOn[b]) != 0.0 && (int) p (bandMode[b]) == 1)
            copies[b].applyGain (p (bandGain[b]));

    // Bands then act on their buffer from A to D: shelves not already run, band-pass copies added
    // in parallel, or the two peaks in series. Any other mode leaves the band out.
    for (int b = 0; b < 4; ++b)
    {
        if (p (bandOn[b]) == 0.0)
            continue;
        auto& target = b < 2 ? x : s;
        switch ((int) p (bandMode[b]))
        {
            case 0:
                if (! shelfDone[b])
                    shelves[b].process (target);
                break;
            case 1:
                for (int ch = 0; ch < numChannels; ++ch)
                    target.addFrom (ch, 0, copies[b], ch, 0, numSamples);
                break;
            case 2:
                peaks[2 * b].process (target);
                peaks[2 * b + 1].process (target);
                break;
            default:
                break;
        }
    }
}

void SaturationEngine::runCompressor (juce::AudioBuffer<double>& x, const juce::AudioBuffer<double>& s) noexcept
{
    const int numChannels = x.getNumChannels();
    const int numSamples = x.getNumSamples();
    const bool grSaturation = p (gainReductionSaturationOn) != 0.0;
    auto* const* xs = x.getArrayOfWritePointers();
    auto* const* ss = s.getArrayOfReadPointers();
    auto* const* drive = grDrive.getArrayOfWritePointers();

    // Volumes at or below 1e-4 become 0 and those at or above 1 become 1.
    auto clampVolume = [] (double v) { return v <= 1.0e-4 ? 0.0f : (v >= 1.0 ? 1.0f : (float) v); };

    // Gains and saturator drives sample by sample, in the order the random draws need ...
    for (int i = 0; i < numSamples; ++i)
    {
        // Channels are interleaved within each sample, so the compressor and the random draws
        // follow a fixed sample-then-channel order. One draw per channel per sample is taken only
        // while gain-reduction saturation is on, which also shifts the sequence the drift later
        // sees.
        for (int k = 0; k < numChannels; ++k)
        {
            const double g = compressor.processEngineSample (k, ss[k][i]);
            xs[k][i] *= g;

            if (grSaturation)
            {
                // Deeper reduction drives the two saturators harder, with a 1 % jitter.
                const double G = (double) compressor.lastGain;
                // j = 0.01·(2q − 1): q = 0 gives −0.01, and the cap keeps q below 1, so j stays
                // under 0.01.
                const double q = juce::jmin (random.nextDouble(), 0.9999999);
                const double j = 0.01 * (2.0 * q - 1.0);
                // With lastGain −20, m1 = 15 and m2 = 25, giving drives of about 0.15 and 0.25
                // with the ±1 % jitter. From −40 down, both sit at their caps of 30 and 50, and a
                // non-negative lastGain gives drive 0.
                const double m1 = juce::jmin (30.0, -0.75 * G);
                const double m2 = juce::jmin (50.0, -1.25 * G);
                drive[2 * k][i] = clampVolume ((j * m1 + m1) / 100.0);
                drive[2 * k + 1][i] = clampVolume ((j * m2 + m2) / 100.0);
            }
        }
    }

    // ... then each saturator over the whole block, which keeps their loops tight.
    if (grSaturation)
    {
        for (int k = 0; k < numChannels; ++k)
        {
            // The two saturators run in series on each channel, each reading its own row of
            // per-sample drives.
            grSaturator1.renderAtVolumes (xs[k], drive[2 * k], numSamples, k);
            grSaturator2.renderAtVolumes (xs[k], drive[2 * k + 1], numSamples, k);
        }
    }
}

// Called once per driftPeriod with that count. Both draws are taken on every call, whether they
// act or not, so the generator advances by two per period. Truncation to int puts each draw on a
// grid of 0.0001 from −0.01 upward.
void SaturationEngine::runDrift (int numSamples) noexcept
{
    samplesSinceDrift1 += numSamples;
    samplesSinceDrift2 += numSamples;
    const double samplesPerMs = sampleRate / 1000.0;

    const float d = (float) ((int) (random.nextDouble() * 200.0) - 100) / 10000.0f;
    // Step one acts when d has changed and at least (20d + 1)·1500 ms have passed: d = 0 waits 1.5
    // s (66150 samples at 44.1 kHz), 0.01 waits 1.8 s and −0.01 waits 1.2 s. Each offset is
    // computed from the stored parameters, so offsets never accumulate, and applying a parameter
    // again replaces its drifted value.
    if (d != lastDrift1 && (double) samplesSinceDrift1 >= (20.0 * d + 1.0) * 1500.0 * samplesPerMs)
    {
        limiter.threshold = (0.5 * d + 1.0) * p (limiterThresholdDb);
        limiter.update();
        updateSoul (p (soulAmount) * (1.0 + 0.15 * d));
        updateO2Saturation ((float) (p (o2Amount) * (1.0 + 0.15 * d)));
        lastDrift1 = d;
        samplesSinceDrift1 = 0;
    }

    const float e = (float) ((int) (random.nextDouble() * 200.0) - 100) / 10000.0f;
    const float m = 0.15f * e;
    // Step two needs about 30 ms, scaled by 1 + 0.15e, but it is checked only once per period: at
    // 44.1 kHz 1323 samples are needed, so it can act at most every sixth period of 256.
    if (e != lastDrift2 && (double) samplesSinceDrift2 >= ((double) m + 1.0) * 30.0 * samplesPerMs)
    {
        // Only channel 0 wanders, so the two sides drift apart slightly.
        auto wander = [m] (StereoBiquad& f)
        {
            f.frequencyMod[0] = m;
            f.qMod[0] = m;
            f.gainMod[0] = m;
            f.frequencyMod[1] = 0.0f;
            f.qMod[1] = 0.0f;
            f.gainMod[1] = 0.0f;
            f.updateCoefficients();
        };
        // Every band filter gets the same m, and its coefficients are recomputed at once; the
        // side-chain high-pass is left alone.
        for (int b = 0; b < 4; ++b)
        {
            wander (shelves[b]);
            wander (bandPasses[b]);
            wander (peaks[2 * b]);
            wander (peaks[2 * b + 1]);
        }
        lastDrift2 = e;
        samplesSinceDrift2 = 0;
    }
}

void SaturationEngine::processO2Saturations (juce::AudioBuffer<double>& o) noexcept
{
    const int numChannels = o.getNumChannels();
    const int numSamples = o.getNumSamples();
    // o2Gain is 0 from amount 40, so nothing is added then, though the four saturators still run
    // and advance their state.
    const double gain = (double) o2Gain;
    double* driven = o2Scratch.getWritePointer (0);
    double* base = o2Scratch.getWritePointer (1);

    // Driven minus base leaves only what the extra drive adds. Each saturator keeps its own
    // state, so they can run one after another over the block.
    for (int k = 0; k < numChannels; ++k)
    {
        // The driven copy passes through clip then stage, and so does the base copy. Passing k
        // lets each saturator keep per-channel state while the two scratch rows are reused for
        // every channel.
        double* data = o.getWritePointer (k);
        std::copy (data, data + numSamples, driven);
        std::copy (data, data + numSamples, base);
        o2DrivenClip.renderBlock (driven, numSamples, k);
        o2DrivenStage.renderBlock (driven, numSamples, k);
        o2BaseClip.renderBlock (base, numSamples, k);
        o2BaseStage.renderBlock (base, numSamples, k);
        // Only driven − base, scaled by o2Gain, is added to the input, so matching driven and base
        // volumes would add nothing.
        for (int i = 0; i < numSamples; ++i)
            data[i] += (driven[i] - base[i]) * gain;
    }
}
