#include "dsp/SaturationEngine.h"
#include "dsp/CompressorStage.h"

#include <gtest/gtest.h>

#include "TestHelpers.h"

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;

double toDb (double x) { return 20.0 * std::log10 (x); }

struct EngineRig
{
    EngineRig (double sampleRate, int numChannels, int maxBlock = 512, std::uint64_t seed = 42)
        : random (seed), engine (std::make_unique<SaturationEngine> (random)), blockSize (maxBlock)
    {
        engine->prepare ({ sampleRate, (juce::uint32) maxBlock, (juce::uint32) numChannels });
    }

    // Runs `buffer` through the engine stage in blocks of `block` samples (default: prepared size).
    void run (juce::AudioBuffer<double>& buffer, int block = 0)
    {
        block = block > 0 ? block : blockSize;
        for (int start = 0; start < buffer.getNumSamples(); start += block)
        {
            const int n = juce::jmin (block, buffer.getNumSamples() - start);
            juce::AudioBuffer<double> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
            engine->process (view);
        }
    }

    k340::Random random;
    std::unique_ptr<SaturationEngine> engine;
    int blockSize;
};

juce::AudioBuffer<double> sines (int channels, int samples, double rate, std::initializer_list<double> frequencies, double amplitude)
{
    juce::AudioBuffer<double> b (channels, samples);
    auto f = frequencies.begin();
    for (int ch = 0; ch < channels; ++ch)
    {
        const double hz = *(f + juce::jmin (ch, (int) frequencies.size() - 1));
        for (int i = 0; i < samples; ++i)
            b.setSample (ch, i, amplitude * std::sin (2.0 * pi * hz * i / rate));
    }
    return b;
}

juce::AudioBuffer<double> noise (int channels, int samples, double amplitude, unsigned seed)
{
    std::mt19937 gen (seed);
    std::uniform_real_distribution<double> dist (-amplitude, amplitude);
    juce::AudioBuffer<double> b (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            b.setSample (ch, i, dist (gen));
    return b;
}

double rms (const juce::AudioBuffer<double>& b, int ch, int start, int n) { return b.getRMSLevel (ch, start, n); }

using k340test::allFinite;
} // namespace

TEST (SaturationEngineTest, PreparedConfigurationFollowsTheTable)
{
    EngineRig rig (48000.0, 2);
    auto& e = *rig.engine;
    const auto& c = e.compressor;

    EXPECT_NEAR (c.ratio, 4.11, 1e-6);
    EXPECT_EQ (c.threshold, 0.0);
    EXPECT_NEAR (c.kneeWidth, 0.04, 1e-7);
    EXPECT_EQ (c.maxGainReduction, 6.0);
    EXPECT_NEAR (c.ballistics.getAttackTime(), 4.042, 1e-4);
    EXPECT_NEAR (c.release, 81.0, 1e-4);
    EXPECT_FLOAT_EQ (c.ballistics.tauFactor, 388.0f);
    EXPECT_NEAR (c.attackScale, 0.317025, 1e-6);
    EXPECT_NEAR (c.releaseScale, 1.4139, 1e-6);
    EXPECT_TRUE (c.autoRelease);
    EXPECT_FALSE (c.autoAttack);
    EXPECT_TRUE (c.randomAttack);
    EXPECT_FALSE (c.randomRelease);

    EXPECT_EQ (e.limiter.threshold, 0.0);
    EXPECT_EQ (e.limiter.release, 10.0);

    EXPECT_FLOAT_EQ (e.soulSaturator1.volume, 0.025f);
    EXPECT_FLOAT_EQ (e.soulSaturator2.volume, 0.02f);
    EXPECT_FLOAT_EQ (e.o2BaseClip.volume, 0.02f);
    EXPECT_FLOAT_EQ (e.o2BaseStage.volume, 0.025f);
    EXPECT_NEAR (e.o2DrivenClip.volume, 0.02 + 0.22 * 0.0035, 1e-7);
    EXPECT_NEAR (e.o2DrivenStage.volume, 0.025 + 0.22 * 0.0035, 1e-7);
    EXPECT_EQ (e.getLatency(), 0);

    // A change is applied with the next block; preparing again restores the fixed value.
    e.parameterChanged (8, 2.0f);
    EXPECT_NEAR (c.ratio, 4.11, 1e-6);
    juce::AudioBuffer<double> block (2, 64);
    block.clear();
    e.process (block);
    EXPECT_EQ (c.ratio, 2.0);
    e.prepare ({ 48000.0, 512, 2 });
    EXPECT_NEAR (c.ratio, 4.11, 1e-6);
}

TEST (SaturationEngineTest, O2AmountSetsDrivenVolumesAndGain)
{
    EngineRig rig (44100.0, 2);
    auto& e = *rig.engine;
    struct Case { float amount; double gainDb; };
    for (const auto& c : { Case { 0.001f, -0.0025 }, Case { 0.3045f, -0.76125 }, Case { 40.0f, -100.0 } })
    {
        e.parameterChanged (35, c.amount);
        juce::AudioBuffer<double> block (2, 16);
        block.clear();
        e.process (block);

        // The drift may have moved the drive by up to 0.15 %.
        const double extra = 0.22 * c.amount;
        const double baseClip = e.o2BaseClip.volume, baseStage = e.o2BaseStage.volume;
        EXPECT_NEAR (baseClip, 0.02, 0.02 * 0.0016);
        EXPECT_NEAR (baseStage, 0.025, 0.025 * 0.0016);
        EXPECT_NEAR (e.o2DrivenClip.volume, juce::jmin (1.0, baseClip + extra), 1e-7 + extra * 0.0016) << c.amount;
        EXPECT_NEAR (e.o2DrivenStage.volume, juce::jmin (1.0, baseStage + extra), 1e-7 + extra * 0.0016) << c.amount;
        if (c.gainDb > -100.0)
            EXPECT_NEAR (toDb (e.o2Gain), c.gainDb, 1e-5) << c.amount;
        else
            EXPECT_EQ (e.o2Gain, 0.0f); // 2.5 x 40 reaches 100 dB
    }
}

// Static law: threshold 0 dB, ratio 4.11, a 0.04 dB knee that starts 0.02 dB below the
// threshold, and at most 6 dB of reduction.
TEST (SaturationEngineTest, CompressorStaticLawAndKnee)
{
    EngineRig rig (48000.0, 2);
    const auto& c = rig.engine->compressor;
    const double slope = (double) (float) (1.0 / 4.11 - 1.0); // -0.7567

    struct Case { double levelDb, expectedDb; };
    const Case cases[] = {
        { -1.0, 0.0 },
        { -0.03, 0.0 },                  // below the knee
        { -0.01, 0.01 * slope },         // inside: measured from the knee's start
        { 0.01, 0.03 * slope },
        { 1.0, slope },                  // above: measured from the threshold
        { 3.0, 3.0 * slope },
        { 7.9, 7.9 * slope },
        { 10.0, -6.0 },                  // reduction range
        { 40.0, -6.0 },
    };
    for (const auto& k : cases)
    {
        const double e = std::pow (10.0, k.levelDb / 20.0);
        EXPECT_NEAR (toDb (c.engineGain (e, k.levelDb)), k.expectedDb, 1e-4) << "level " << k.levelDb << " dB";
    }
}

// The engine step takes the logarithm of the envelope only when it leaves a range in which the
// knee, the -60 dB test and the rounded level cannot change. Sweeping the level in tiny steps
// across each of those boundaries, every sample must give what the plain formulas give.
TEST (SaturationEngineTest, EngineStepMatchesTheLevelFormulasAcrossEveryBoundary)
{
    CompressorStage c;
    c.prepare ({ 48000.0, 64, 1 });
    c.threshold = -20.0;
    c.ratio = 4.0;
    c.kneeWidth = 2.0;
    c.maxGainReduction = 6.0;
    c.updateFactors();
    c.setAttack (0.0); // no smoothing: the envelope is the side-chain magnitude
    c.setRelease (0.0);
    c.randomAttack = true;

    auto toDb = [] (double e) { return e > 0.0 ? std::max (-100.0, 20.0 * std::log10 (e)) : -100.0; };
    // Round trips through the rounding points (-30.5 ... -18.5), the knee edges (-21, -19) and
    // -60, up in steps of 1e-5 dB and back down, then silence.
    std::vector<double> levelsDb;
    for (double centre : { -60.0, -59.5, -21.0, -19.0, -20.5, -18.5 })
        for (int i = -300; i <= 300; ++i)
            levelsDb.push_back (centre + i * 1.0e-5);
    for (int i = 2000; i >= -2000; --i)
        levelsDb.push_back (-40.0 + i * 0.01);

    int riseFall = c.riseFall;
    double previous = c.previousRoundedLevel;
    for (size_t n = 0; n < levelsDb.size() + 4; ++n)
    {
        const double side = n < levelsDb.size() ? std::pow (10.0, levelsDb[n] / 20.0) : 0.0;
        const double L = toDb (side);
        double expectedDb = 0.0;
        const double expected = c.engineGain (side, L, &expectedDb);
        ASSERT_EQ (c.processEngineSample (0, n % 2 == 0 ? side : -side), expected) << n;
        ASSERT_EQ (c.lastGain, (float) expectedDb) << n;

        // The rise-and-fall tracking sees the same rounded levels and the same -60 dB test.
        const double rounded = std::round (L);
        if (rounded > previous && L > -60.0 && riseFall == 0)
            riseFall = 1;
        else if (rounded < previous && L > -60.0 && riseFall == 1)
            riseFall = 0;
        previous = rounded;
        ASSERT_EQ (c.riseFall, riseFall) << n;
        ASSERT_EQ (c.previousRoundedLevel, previous) << n;
    }
}

// Below full scale in the side chain the engine only colours: limiter idle, +0.2 dB band at
// 60 Hz, soul saturation, -0.475 dB make-up, a whisper of O2, and the -1.9 / +1.9 dB trims.
TEST (SaturationEngineTest, QuietSignalPath)
{
    const double rate = 48000.0;
    EngineRig rig (rate, 2);
    auto buffer = sines (2, 48000, rate, { 1000.0, 60.0 }, 0.25);
    const auto input = buffer;
    rig.run (buffer);
    ASSERT_TRUE (allFinite (buffer));

    const int start = 24000, n = 24000;
    // Soul clip at volume 0.02: small-signal gain 0.98 + 0.02 x 1.5^3 x 10^-0.2.
    const double soulDb = toDb (0.98 + 0.02 * 3.375 * std::pow (10.0, -0.2));
    const double expected1k = soulDb - 0.475;
    EXPECT_NEAR (toDb (rms (buffer, 0, start, n) / rms (input, 0, start, n)), expected1k, 0.02);
    EXPECT_NEAR (toDb (rms (buffer, 1, start, n) / rms (input, 1, start, n)), expected1k + toDb (1.023), 0.03);

    EXPECT_EQ (rig.engine->compressor.lastGain, 0.0f);
    EXPECT_EQ (rig.engine->grSaturator1.volume, 0.0f);
    EXPECT_EQ (rig.engine->grSaturator2.volume, 0.0f);
}

TEST (SaturationEngineTest, SilentSideChainKeepsTheReleaseFinite)
{
    for (bool flushDenormals : { false, true })
    {
        std::unique_ptr<juce::ScopedNoDenormals> ftz;
        if (flushDenormals)
            ftz = std::make_unique<juce::ScopedNoDenormals>();

        EngineRig rig (48000.0, 2);
        const double initialRelease = rig.engine->compressor.ballistics.getReleaseTime();
        EXPECT_NEAR (initialRelease, 81.0, 1e-4);

        // Silence from the start keeps the configured release.
        {
            EngineRig quiet (48000.0, 2);
            juce::AudioBuffer<double> zeros (2, 4096);
            zeros.clear();
            quiet.run (zeros);
            EXPECT_NEAR (quiet.engine->compressor.ballistics.getReleaseTime(), 81.0, 1e-4);
            EXPECT_TRUE (allFinite (zeros));
        }

        // Signal, silence until the crest-factor state is about to underflow (minutes, skipped
        // here by setting it), one more second of silence, then a quiet sine.
        auto lead = sines (2, 4800, 48000.0, { 440.0 }, 0.5);
        rig.run (lead);
        juce::AudioBuffer<double> silence (2, 48000);
        silence.clear();
        rig.run (silence);
        rig.engine->compressor.peakPower = 3.0e-307;
        rig.engine->compressor.meanPower = 1.0e-307;
        silence.clear();
        rig.run (silence);
        EXPECT_TRUE (allFinite (silence));
        const double releaseAfterSilence = rig.engine->compressor.ballistics.getReleaseTime();
        EXPECT_TRUE (std::isfinite (releaseAfterSilence) && releaseAfterSilence > 0.0) << releaseAfterSilence;
        EXPECT_NE (releaseAfterSilence, initialRelease);

        auto tail = sines (2, 48000, 48000.0, { 1000.0 }, 0.25);
        const auto input = tail;
        rig.run (tail);
        ASSERT_TRUE (allFinite (tail)) << "flush " << flushDenormals;
        EXPECT_EQ (rig.engine->compressor.lastGain, 0.0f);
        const double gainDb = toDb (rms (tail, 0, 24000, 24000) / rms (input, 0, 24000, 24000));
        EXPECT_NEAR (gainDb, -0.281, 0.03) << "flush " << flushDenormals;
    }
}

// The release follows the crest factor of the channels' mean: a steady sine has a squared
// crest factor of 2, so 1.4139 x (2 x 1 s - 2 x 1 ms) / 2 = 1412.5 ms.
TEST (SaturationEngineTest, AutomaticReleaseFromTheMonoSum)
{
    const double rate = 44100.0;
    auto releaseAfter = [rate] (int channels)
    {
        EngineRig rig (rate, channels);
        auto b = sines (channels, 88200, rate, { 200.0 }, 0.3);
        rig.run (b);
        return rig.engine->compressor.ballistics.getReleaseTime();
    };

    const double mono = releaseAfter (1);
    EXPECT_NEAR (mono, 1412.5, 15.0);
    // Only channel 0's filters drift, so the two sides differ very slightly.
    EXPECT_NEAR (releaseAfter (2), mono, 0.5);
}

TEST (SaturationEngineTest, GainReductionDrivesTheSaturators)
{
    struct Case { double amplitude; };
    for (const auto& c : { Case { 1.6 }, Case { 4.0 }, Case { 20.0 } })
    {
        EngineRig rig (48000.0, 2);
        auto b = sines (2, 9600, 48000.0, { 1000.0, 1500.0 }, c.amplitude);
        rig.run (b);
        ASSERT_TRUE (allFinite (b));

        const auto& e = *rig.engine;
        const double G = e.compressor.lastGain;
        EXPECT_LT (G, 0.0) << c.amplitude;
        EXPECT_GE (G, -6.0 - 1e-4) << c.amplitude;
        // Volumes are (1 +- 1 %) x 0.75 |G| % and 1.25 |G| %.
        EXPECT_NEAR (e.grSaturator1.volume / (-0.75 * G / 100.0), 1.0, 0.0101) << c.amplitude;
        EXPECT_NEAR (e.grSaturator2.volume / (-1.25 * G / 100.0), 1.0, 0.0101) << c.amplitude;
        EXPECT_LT (b.getMagnitude (0, b.getNumSamples()), c.amplitude);
    }
}

// The O2 stage adds only what the extra drive changes: at the floor amount it is nearly
// silent, at the largest model amount it is clearly there.
TEST (SaturationEngineTest, O2AddsOnlyTheExtraDrive)
{
    auto render = [] (float amount)
    {
        EngineRig rig (48000.0, 2, 512, 9);
        rig.engine->parameterChanged (35, amount);
        auto b = sines (2, 24000, 48000.0, { 500.0 }, 0.5);
        rig.run (b);
        return b;
    };
    const auto none = render (0.0f);
    auto differenceDb = [&none] (const juce::AudioBuffer<double>& other)
    {
        juce::AudioBuffer<double> d (other);
        d.addFrom (0, 0, none, 0, 0, d.getNumSamples(), -1.0);
        return toDb (rms (d, 0, 12000, 12000) / rms (none, 0, 12000, 12000));
    };

    const double floorDb = differenceDb (render (0.001f));
    const double maxDb = differenceDb (render (0.3045f));
    EXPECT_LT (floorDb, -65.0);
    EXPECT_GT (maxDb, -28.0);
    EXPECT_LT (maxDb, -20.0);
    // Small extra drive: what is added grows in proportion to the amount (x 304.5).
    EXPECT_NEAR (maxDb - floorDb, toDb (304.5), 1.5);
}

TEST (SaturationEngineTest, SeededRendersAreIdentical)
{
    auto render = [] (std::uint64_t seed)
    {
        EngineRig rig (44100.0, 2, 256, seed);
        auto b = noise (2, 20000, 2.0, 11);
        rig.run (b);
        return b;
    };
    const auto a = render (5), b = render (5), c = render (6);
    bool anyDifference = false;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
        {
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i));
            anyDifference = anyDifference || a.getSample (ch, i) != c.getSample (ch, i);
        }
    EXPECT_TRUE (anyDifference);
}

TEST (SaturationEngineTest, StaysFiniteForAnyValidInput)
{
    struct Case { double rate; int channels; int prepared; int hostBlock; };
    const Case cases[] = {
        { 22050.0, 1, 64, 64 },
        { 44100.0, 2, 512, 37 },
        { 192000.0, 2, 256, 1000 }, // longer than prepared: runs in pieces
        { 96000.0, 1, 128, 128 },
    };
    for (const auto& c : cases)
    {
        EngineRig rig (c.rate, c.channels, c.prepared);
        auto b = noise (c.channels, (int) (c.rate / 2), 1.0, 3);
        rig.run (b, c.hostBlock);
        EXPECT_TRUE (allFinite (b)) << c.rate;
        EXPECT_LT (b.getMagnitude (0, b.getNumSamples()), 2.0) << c.rate;
        EXPECT_GT (b.getRMSLevel (0, 0, b.getNumSamples()), 0.1) << c.rate;
    }
}
