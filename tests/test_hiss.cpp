/*
 * Tests the tape hiss generator: its level law and tone and dimming factors, the DC offset it
 * carries, its filter bank responses, a shelf used only for the 456 formulation, channel handling,
 * low sample rates and block splitting. HissRig places a Hiss on an stk context whose random
 * source is a seeded k340::Random. Two rigs with the same seed therefore produce the same noise,
 * and tests compare their outputs sample by sample or by ratio. Tests set public fields such as
 * `level` and `formulation456` after construction, then render in blocks into cleared buffers, so
 * the output is the hiss alone.
 */
#include "dsp/Hiss.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
// Only ever given positive gains; zero would give minus infinity.
double toDb (double x) { return 20.0 * std::log10 (x); }

// A hiss generator on its own seeded context.
struct HissRig
{
    // `random` is declared first and so is built first. The context keeps its address, and `hiss`
    // draws through that context, as the draw counting in MonoGetsOnlyChannelZerosHiss shows.
    explicit HissRig (double rate, std::uint64_t seed = 1234, int channels = 2) : random (seed)
    {
        context.setSampleRate (rate);
        context.setRandom (&random);
        hiss = std::make_unique<Hiss> (context);
        hiss->prepare ({ rate, 512, (juce::uint32) channels });
    }

    // Renders into a zeroed buffer through views of `blockSize`. For example, 5000 samples at 37
    // run as 135 full views and one of 5.
    juce::AudioBuffer<double> render (int channels, int samples, int blockSize = 512)
    {
        juce::AudioBuffer<double> buffer (channels, samples);
        buffer.clear();
        for (int start = 0; start < samples; start += blockSize)
        {
            const int n = juce::jmin (blockSize, samples - start);
            juce::AudioBuffer<double> view (buffer.getArrayOfWritePointers(), channels, start, n);
            hiss->process (view);
        }
        return buffer;
    }

    k340::Random random;
    stk::Stk context;
    std::unique_ptr<Hiss> hiss;
};

// Average of one channel, used to read the hiss's DC offset.
double mean (const juce::AudioBuffer<double>& b, int ch)
{
    double sum = 0.0;
    for (int i = 0; i < b.getNumSamples(); ++i)
        sum += b.getSample (ch, i);
    return sum / b.getNumSamples();
}
} // namespace

TEST (HissTest, LevelLawAndChainFactors)
{
    // The three points lie on the line -50 + 0.65 × level dB: level 1 gives -49.35, 50 gives -17.5
    // and 100 gives 15.
    EXPECT_NEAR (toDb (Hiss::levelGain (1.0)), -49.35, 1e-9);
    EXPECT_NEAR (toDb (Hiss::levelGain (100.0)), 15.0, 1e-9);
    EXPECT_NEAR (toDb (Hiss::levelGain (50.0)), -17.5, 1e-9);

    struct Tone { int formulation, speed; double db; };
    // Tone factor for each formulation and speed, as a gain in dB.
    for (const auto& t : { Tone { 0, 0, 0.0 }, Tone { 0, 1, -10.0 }, Tone { 1, 0, 2.0 }, Tone { 1, 1, -2.0 } })
        EXPECT_NEAR (toDb (Hiss::toneFactorFor (t.formulation, t.speed)), t.db, 1e-9)
            << "formulation " << t.formulation << " speed " << t.speed;

    struct Dim { bool dim, playing; double expected; };
    // The level drops to zero only when dimming is on and the transport is not playing.
    for (const auto& d : { Dim { false, false, 40.0 }, Dim { false, true, 40.0 }, Dim { true, true, 40.0 }, Dim { true, false, 0.0 } })
        EXPECT_EQ (Hiss::effectiveLevel (40.0, d.dim, d.playing), d.expected) << "dim " << d.dim << " playing " << d.playing;
}

// The level scales the same noise: same seed, 64.35 dB between "Hiss" 1 and 100.
TEST (HissTest, OutputScalesWithTheLevel)
{
    // Both rigs use the default seed 1234, so only the level differs. The 64.35 dB between them is
    // 15 - (-49.35).
    HissRig quiet (48000.0), loud (48000.0);
    quiet.hiss->level = 1.0;
    loud.hiss->level = 100.0;
    const auto a = quiet.render (2, 4096);
    const auto b = loud.render (2, 4096);

    const double ratio = std::pow (10.0, 64.35 / 20.0);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4096; ++i)
            ASSERT_NEAR (b.getSample (ch, i), a.getSample (ch, i) * ratio, 1e-12 + 1e-9 * std::abs (b.getSample (ch, i)));
    EXPECT_GT (b.getRMSLevel (0, 0, 4096), 0.0);
}

// Rectified noise of peak 10^-3.33 has a mean of 1.17e-4; the low shelf lifts DC by 6.34 dB.
TEST (HissTest, CarriesTheRectifiedOffset)
{
    HissRig rig (48000.0, 99);
    // On the line above, 50 × 100 / 65 ≈ 76.92 gives -50 + 0.65 × 76.92 = 0 dB.
    rig.hiss->level = 50.0 * 100.0 / 65.0; // 0 dB of level gain
    // Ten seconds at 48 kHz, long enough for the noise to average out within the 3% tolerance.
    const auto out = rig.render (2, 480000);

    // 0.5 × 0.5 × 10^-3.33 gives the stated mean of 1.17e-4, and 10^0.317 is the 6.34 dB shelf
    // lift at DC (20 × 0.317 = 6.34).
    const double expected = 0.5 * 0.5 * std::pow (10.0, -3.33) * std::pow (10.0, 0.317);
    EXPECT_NEAR (mean (out, 0), expected, 0.03 * expected);
    EXPECT_NEAR (mean (out, 1), expected, 0.03 * expected);
}

// Each bank filter's defining gain: peaks at their centre, shelves at DC or Nyquist (full gain)
// and at their corner (half the gain in dB).
TEST (HissTest, BankResponse)
{
    struct Case { double rate; int index; double frequency; double expectedDb; };
    const Case cases[] = {
        { 48000.0, 0, 22000.0, 10.35 },  // high shelf corner
        { 48000.0, 0, 24000.0, 20.70 },
        { 44100.0, 0, 22000.0, 10.35 },  // still set at 22 kHz
        { 32000.0, 0, 15232.0, 10.35 },  // set at 0.476 x rate instead of above Nyquist
        { 22050.0, 0, 10495.8, 10.35 },
        { 48000.0, 1, 0.0, 6.34 },       // low shelf at DC
        { 48000.0, 2, 160.53, 21.25 },   // peak centres
        { 48000.0, 3, 5756.9, 3.39 },
        { 96000.0, 4, 48000.0, 3.00 },   // 456 shelf, full lift at Nyquist
        { 96000.0, 4, 0.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        HissRig rig (c.rate);
        // Reads channel 1's filter, then requires channel 0's coefficients to be identical, so
        // both channels share one response.
        auto& coefficients = *rig.hiss->getFilter (1, c.index).coefficients;
        EXPECT_NEAR (toDb (coefficients.getMagnitudeForFrequency (c.frequency, c.rate)), c.expectedDb, 0.01)
            << "filter " << c.index + 1 << " at " << c.frequency << " Hz, rate " << c.rate;
        EXPECT_EQ (rig.hiss->getFilter (0, c.index).coefficients->coefficients,
                   rig.hiss->getFilter (1, c.index).coefficients->coefficients);
    }
}

// The 2 kHz shelf only runs for 456: same seed, 3 dB more top, the same bottom.
TEST (HissTest, FifthFilterOnlyFor456)
{
    // Same seed 5 in both rigs, so only the formulation differs.
    HissRig f900 (48000.0, 5), f456 (48000.0, 5);
    f900.hiss->level = 60.0;
    f456.hiss->level = 60.0;
    f456.hiss->formulation456 = true;
    const auto a = f900.render (1, 96000);
    const auto b = f456.render (1, 96000);

    // Two cascaded second-order filters isolate the band above 12 kHz or below 150 Hz. The first
    // 4800 samples (0.1 s) are skipped while the filters settle, and the RMS is taken over the
    // remaining 91200.
    auto bandRms = [] (const juce::AudioBuffer<double>& src, bool high)
    {
        juce::dsp::IIR::Filter<double> f1, f2;
        f1.coefficients = high ? juce::dsp::IIR::Coefficients<double>::makeHighPass (48000.0, 12000.0)
                               : juce::dsp::IIR::Coefficients<double>::makeLowPass (48000.0, 150.0);
        f2.coefficients = f1.coefficients;
        f1.reset();
        f2.reset();
        double sum = 0.0;
        for (int i = 0; i < src.getNumSamples(); ++i)
        {
            const double y = f2.processSample (f1.processSample (src.getSample (0, i)));
            if (i >= 4800)
                sum += y * y;
        }
        return std::sqrt (sum / (src.getNumSamples() - 4800));
    };

    EXPECT_NEAR (toDb (bandRms (b, true) / bandRms (a, true)), 3.0, 0.1);
    EXPECT_NEAR (toDb (bandRms (b, false) / bandRms (a, false)), 0.0, 0.1);
}

TEST (HissTest, MonoGetsOnlyChannelZerosHiss)
{
    // Same seed 77 and level in both rigs, so the only difference is the channel count.
    HissRig mono (44100.0, 77, 1), stereo (44100.0, 77, 2);
    mono.hiss->level = 100.0;
    stereo.hiss->level = 100.0;
    const auto m = mono.render (1, 1000);
    // The stereo output is not checked; only the number of draws it used is.
    stereo.render (2, 1000);

    // One draw per sample on mono, two on stereo: the second generator never runs.
    auto drawAfter = [] (int draws)
    {
        k340::Random reference (77);
        for (int i = 0; i < draws; ++i)
            reference.nextRand();
        return reference.nextRand();
    };
    EXPECT_EQ (mono.random.nextRand(), drawAfter (1000));
    EXPECT_EQ (stereo.random.nextRand(), drawAfter (2000));

    EXPECT_GT (m.getRMSLevel (0, 0, 1000), 0.0);
}

TEST (HissTest, ExtraChannelsAreLeftAlone)
{
    // The rig is prepared for 2 channels but given 3: channel 1 receives hiss and channel 2 must
    // keep its 0.5.
    HissRig rig (48000.0);
    rig.hiss->level = 100.0;
    juce::AudioBuffer<double> buffer (3, 256);
    buffer.clear();
    for (int i = 0; i < 256; ++i)
        buffer.setSample (2, i, 0.5);
    rig.hiss->process (buffer);
    EXPECT_EQ (buffer.getMagnitude (2, 0, 256), 0.5);
    EXPECT_EQ (buffer.getSample (2, 255), 0.5);
    EXPECT_GT (buffer.getRMSLevel (1, 0, 256), 0.0);
}

TEST (HissTest, StaysFiniteAtLowRates)
{
    // At these rates the high shelf's corner moves below Nyquist, as BankResponse checks.
    for (double rate : { 22050.0, 32000.0 })
    {
        HissRig rig (rate);
        rig.hiss->level = 50.0;
        rig.hiss->formulation456 = true;
        // Ten seconds per rate. Each sample must be finite, and the peak must stay under 0.05 at
        // level 50 with the 456 shelf.
        const auto out = rig.render (2, (int) rate * 10);
        for (int ch = 0; ch < 2; ++ch)
        {
            double peak = 0.0;
            for (int i = 0; i < out.getNumSamples(); ++i)
            {
                ASSERT_TRUE (std::isfinite (out.getSample (ch, i))) << rate << " Hz, sample " << i;
                peak = juce::jmax (peak, std::abs (out.getSample (ch, i)));
            }
            EXPECT_LT (peak, 0.05) << rate << " Hz";
        }
    }
}

TEST (HissTest, SplitBlocksMatchOneBlock)
{
    // One 5000-sample block against 37-sample blocks with the same seed 3. The outputs must match
    // bit for bit, so noise and filter state carry across block edges.
    HissRig whole (44100.0, 3), split (44100.0, 3);
    whole.hiss->level = 70.0;
    split.hiss->level = 70.0;
    const auto a = whole.render (2, 5000, 5000);
    const auto b = split.render (2, 5000, 37);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 5000; ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << "ch " << ch << " i " << i;
}
