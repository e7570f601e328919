/*
 * Google Test cases that drive PluginProcessor through its public interface and check its 35-entry
 * parameter table, value and text conversion, bus layouts, latency, bypass paths, gains, meters
 * and how its chain maps model parameters. Most cases use ProcessorFixture: parameters are given
 * with set before prepare, and audio then goes through run or processBlock. Cases that need other
 * start settings replace proc with a new instance and set and prepare it again, so nothing carries
 * over from the last case. A few cases build their own PluginProcessor. These cases also touch
 * process-wide state, HissDim, and put it back when they finish.
 */
#include <gtest/gtest.h>

#include "cli/Render.h"
#include "TestHelpers.h"
#include "plugin/PluginProcessor.h"

#include <cmath>
#include <thread>

using namespace Globals;

using k340test::ProcessorFixture;

//==============================================================================
TEST (ParameterTableTest, HostSeesThirtyFiveParametersInTableOrderWithDefaults)
{
    PluginProcessor proc;
    const auto& params = proc.getParameters();
    // The expected array below is ordered by index, so position i is both the host's order and the
    // Param value that the loop casts from i.
    ASSERT_EQ (params.size(), 35);

    const std::pair<const char*, float> expected[] = {
        { "sw_k340_infodump_btn", 0 }, { "sw_k340_bypass_btn", 0 }, { "sw_k340_pol_btn", 0 },
        { "sw_k340_widener_sldr", 2 }, { "sw_k340_widenerstage_sldr", 0 }, { "sw_k340_deciactv_btn", 0 },
        { "sw_k340_decirate_sldr", 0 }, { "sw_k340_decifb_sldr", 0 }, { "sw_k340_decioffset_sldr", 0 },
        { "sw_k340_deciblend_sldr", 50 }, { "sw_k340_decilp_sldr", 21000 }, { "sw_k340_decihp_sldr", 1 },
        { "sw_k340_input_sldr", 0 }, { "sw_k340_output_sldr", 0 }, { "sw_k340_hiss_sldr", 0 },
        { "sw_k340_hissdim_sldr", 0 }, { "sw_k340_shelfPos_btn", 0 }, { "sw_k340_lsactv_btn", 1 },
        { "sw_k340_lsgain_sldr", 0 }, { "sw_k340_hsactv_btn", 1 }, { "sw_k340_hsgain_sldr", 0 },
        { "sw_k340_tapeips_sldr", 0 }, { "sw_k340_tapemodel_sldr", 0 }, { "sw_k340_tapemode_sldr", 0 },
        { "sw_k340_lofi_btn", 0 }, { "sw_k340_lofirange_sldr", 0 }, { "sw_k340_lowbiasactv_btn", 1 },
        { "sw_k340_lowbias_sldr", 0 }, { "sw_k340_highbiasactv_btn", 1 }, { "sw_k340_highbias_sldr", 0 },
        { "sw_k340_wfactv_btn", 1 }, { "sw_k340_modmode_sldr", 1 }, { "sw_k340_wowperc_sldr", 10 },
        { "sw_k340_flutterperc_sldr", 10 }, { "sw_k340_flange_btn", 0 },
    };

    for (int i = 0; i < 35; ++i)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), juce::String (expected[i].first)) << i;
        EXPECT_FLOAT_EQ (p->convertFrom0to1 (p->getDefaultValue()), expected[i].second) << expected[i].first;
        // getName with a 100-character limit must give the table's name for the same index, which
        // ties the host order to paramTable.
        EXPECT_EQ (p->getName (100), juce::String (paramTable()[(size_t) i].name));
        // The cached value is read right after construction with no prepare, so the cache already
        // holds each default.
        EXPECT_FLOAT_EQ (proc.getCachedValue ((Param) i), expected[i].second) << expected[i].first;
    }

    // The input gain spans -18 to +18 dB in 0.01 steps; with symmetricSkew the 0.8 skew shapes
    // both halves around the centre alike.
    auto* input = dynamic_cast<juce::AudioParameterFloat*> (proc.getValueTreeState().getParameter (pInputSldr));
    EXPECT_FLOAT_EQ (input->range.start, -18.0f);
    EXPECT_FLOAT_EQ (input->range.end, 18.0f);
    EXPECT_FLOAT_EQ (input->range.interval, 0.01f);
    EXPECT_FLOAT_EQ (input->range.skew, 0.8f);
    EXPECT_TRUE (input->range.symmetricSkew);
    auto* hiss = dynamic_cast<juce::AudioParameterFloat*> (proc.getValueTreeState().getParameter (pHissSldr));
    // Hiss uses skew 2.0, so more of the normalised travel goes to the upper end of its range.
    EXPECT_FLOAT_EQ (hiss->range.skew, 2.0f);
}

TEST (ParameterTableTest, TextFromValueMatchesEachFormat)
{
    PluginProcessor proc;
    auto text = [&] (const juce::String& id, float v)
    {
        auto* p = proc.getValueTreeState().getParameter (id);
        // getText takes a normalised value, so the plain value is converted to 0..1 first; 100 is
        // the length limit.
        return p->getText (p->convertTo0to1 (v), 100);
    };

    struct Case { const juce::String* id; float value; const char* expected; };
    // Worked cases: DeCi rate index 0, 1 and 2 read 7.5, 15 and 30 Ips; the LP filter shows 999.9
    // in Hz but 1000 as 1.0 kHz; hiss 0 reads OFF; InfoDump gives empty text.
    const Case cases[] = {
        { &pDeCiRateSldr, 0, "7.5 Ips" }, { &pDeCiRateSldr, 1, "15 Ips" }, { &pDeCiRateSldr, 2, "30 Ips" },
        { &pModModeSWSldr, 1, "Slow" }, { &pModModeSWSldr, 0, "Fast" },
        { &pTapeModeSldr, 0, "ON" }, { &pTapeModeSldr, 1, "THRU" },
        { &pTapeIpsSldr, 0, "15" }, { &pTapeIpsSldr, 1, "30" },
        { &pTapeModelSldr, 0, "900" }, { &pTapeModelSldr, 1, "456" },
        { &pDeCiLPSldr, 999.9f, "999.9 Hz" }, { &pDeCiLPSldr, 1000, "1.0 kHz" }, { &pDeCiLPSldr, 21000, "21.0 kHz" },
        { &pHissSldr, 0, "OFF" }, { &pHissSldr, 1, "1%" }, { &pHissSldr, 37, "37%" },
        { &pInputSldr, 1.23f, "1.23" }, { &pInputSldr, -5.5f, "-5.50" },
        { &pInfoDump, 1, "" }, { &pBypassBtn, 1, "ON" }, { &pBypassBtn, 0, "OFF" },
        { &pDeCiBlendSldr, 50, "50.0" }, { &pDeCiOffsetSldr, 2.5f, "2.50" }, { &pWidenerSldr, 2, "2" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (text (*c.id, c.value), juce::String (c.expected)) << *c.id << " " << c.value;

    // Gain text truncates to three decimals before rounding to two.
    EXPECT_EQ (valueToText (TextFormat::gain, 1.2349f), "1.23");
    // 1.2349 truncates to 1.234 and rounds to 1.23; 1.2399 truncates to 1.239 and rounds to 1.24.
    EXPECT_EQ (valueToText (TextFormat::gain, 1.2399f), "1.24");
}

TEST (ParameterTableTest, ValueFromTextReadsNumbersAndKiloSuffix)
{
    PluginProcessor proc;
    auto value = [&] (const juce::String& id, const juce::String& t)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (proc.getValueTreeState().getParameter (id));
        // getValueForText returns a normalised value, so converting back to the plain range shows
        // any clamping as the range limit.
        return p->convertFrom0to1 (p->getValueForText (t));
    };
    EXPECT_FLOAT_EQ (value (pDeCiLPSldr, "2.5k"), 2500.0f);
    EXPECT_FLOAT_EQ (value (pDeCiLPSldr, "2.5K"), 2500.0f);
    EXPECT_FLOAT_EQ (value (pDeCiLPSldr, "2.5 kHz"), 500.0f); // reads 2.5, clamped to the range
    // The k suffix multiplies by 1000: 1.2k becomes 1200 Hz.
    EXPECT_FLOAT_EQ (value (pDeCiHPSldr, "1.2k"), 1200.0f);
    // For the bypass switch ON gives 0, not 1; only numeric text such as 1 switches it on.
    EXPECT_FLOAT_EQ (value (pBypassBtn, "ON"), 0.0f);
    EXPECT_FLOAT_EQ (value (pBypassBtn, "1"), 1.0f);
    // 40 lies above the range and is clamped to the +18 dB top.
    EXPECT_FLOAT_EQ (value (pInputSldr, "40"), 18.0f);
}

TEST (ParameterTableTest, HissDimIsSharedByEveryInstance)
{
    PluginProcessor a, b;
    // The change is made through a and read through b, two separate instances, so HissDim's cached
    // value follows state that all instances share.
    k340cli::setParameter (a, HissDim, 1.0f);
    EXPECT_EQ (b.getCachedValue (HissDim), 1.0f);
    // Set back to 0 so later tests in the same process start with dim off.
    k340cli::setParameter (a, HissDim, 0.0f);
    EXPECT_EQ (b.getCachedValue (HissDim), 0.0f);
}

//==============================================================================
TEST (ProcessorFrameTest, AcceptsOnlyMatchingMonoOrStereoLayouts)
{
    PluginProcessor proc;
    auto layout = [] (juce::AudioChannelSet in, juce::AudioChannelSet out)
    {
        // One input bus and one output bus, the layout the check is given.
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };
    using S = juce::AudioChannelSet;
    EXPECT_TRUE (proc.checkBusesLayoutSupported (layout (S::mono(), S::mono())));
    EXPECT_TRUE (proc.checkBusesLayoutSupported (layout (S::stereo(), S::stereo())));
    // Mono in with stereo out fails because the sides differ; 5.1 on both sides fails even though
    // they match.
    EXPECT_FALSE (proc.checkBusesLayoutSupported (layout (S::mono(), S::stereo())));
    EXPECT_FALSE (proc.checkBusesLayoutSupported (layout (S::create5point1(), S::create5point1())));
}

TEST_F (ProcessorFixture, ReportsLatencyOfModulationDelay)
{
    struct Case { double rate; float modulation; float flange; int latency; };
    // Latency is 1.1 ms truncated to whole samples: 44100 x 0.0011 = 48.51 gives 48, 48000 gives
    // 52.8 and so 52, 96000 gives 105.6 and so 105. Flange on, or modulation off, gives 0.
    const Case cases[] = {
        { 44100, 1, 0, 48 }, { 48000, 1, 0, 52 }, { 96000, 1, 0, 105 }, { 44100, 1, 1, 0 }, { 44100, 0, 0, 0 },
    };
    for (const auto& c : cases)
    {
        proc = std::make_unique<PluginProcessor>();
        set (ModulationSW, c.modulation);
        set (FlangeSW, c.flange);
        // Switches are set before prepare, and latency is read after it for the given rate.
        prepare (c.rate, 512);
        EXPECT_EQ (proc->getLatencySamples(), c.latency) << c.rate << " " << c.modulation << " " << c.flange;
    }
}

// Hosts may ask before the first prepare: the answer is the default rate's, as both formats
// pass it on from the processor.
TEST_F (ProcessorFixture, ReportsTheDefaultRatesLatencyFromConstruction)
{
    // These asserts confirm that construction leaves modulation on and flange off, the case with
    // 48 samples at 44.1 kHz.
    ASSERT_NE (proc->getCachedValue (ModulationSW), 0.0f);
    ASSERT_EQ (proc->getCachedValue (FlangeSW), 0.0f);
    EXPECT_EQ (proc->getLatencySamples(), 48); // 1.1 ms at 44.1 kHz
}

TEST_F (ProcessorFixture, BypassDelaysInputByExactlyTheLatencyEvenInOversizedBlocks)
{
    set (Bypass, 1.0f);
    // The maximum block is 64 samples, well below the 1000-sample buffer that follows.
    prepare (44100, 64);
    ASSERT_EQ (proc->getLatencySamples(), 48);

    auto b = noise (2, 1000, 0.5f);
    const auto original = b;
    proc->processBlock (b, midi); // larger than the prepared maximum: processed in pieces

    for (int ch = 0; ch < 2; ++ch)
    {
        // The delay line starts empty, so the first 48 output samples are exact zeros.
        for (int i = 0; i < 48; ++i)
            EXPECT_EQ (b.getSample (ch, i), 0.0f);
        for (int i = 48; i < 1000; ++i)
            ASSERT_EQ (b.getSample (ch, i), original.getSample (ch, i - 48)) << ch << " " << i;
    }
}

TEST_F (ProcessorFixture, BypassWithoutLatencyPassesDryUndelayed)
{
    set (Bypass, 1.0f);
    // Flange makes the latency 0, so bypass must give the dry input with no delay; only channel 1
    // is compared.
    set (FlangeSW, 1.0f);
    prepare (48000, 256);
    auto b = noise (2, 256, 0.5f);
    const auto original = b;
    proc->processBlock (b, midi);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (b.getSample (1, i), original.getSample (1, i));
}

TEST_F (ProcessorFixture, HostBypassFollowsTheLatency)
{
    prepare (44100, 128);
    auto b = impulse (2, 128, 10);
    proc->processBlockBypassed (b, midi);
    // The impulse at sample 10 comes out 48 samples later, at 58.
    EXPECT_EQ (firstNonZero (b, 0), 58);

    set (FlangeSW, 1.0f);
    auto c = impulse (2, 128, 10);
    proc->processBlockBypassed (c, midi);
    // With flange on and no new prepare the latency is 0, so host bypass follows the change at
    // once and the impulse stays at 10.
    EXPECT_EQ (firstNonZero (c, 0), 10);
}

TEST_F (ProcessorFixture, ZeroLengthBlockIsUntouchedAndLeavesMeters)
{
    prepare (44100, 256);
    const float before = proc->readRms (2);
    juce::AudioBuffer<float> empty (2, 0);
    // Both the float and the double overloads get a zero-sample buffer.
    proc->processBlock (empty, midi);
    juce::AudioBuffer<double> emptyD (2, 0);
    proc->processBlock (emptyD, midi);
    EXPECT_EQ (proc->readRms (2), before);
    // Before any audio, meter 2 reads -63, the floor.
    EXPECT_FLOAT_EQ (before, -63.0f);
}

TEST_F (ProcessorFixture, ThruAtDefaultsPassesAudioDelayedByTheLatency)
{
    // TapeSW 1 selects THRU (tape mode 1 reads THRU above), which at defaults must be transparent
    // apart from the delay.
    set (TapeSW, 1.0f);
    prepare (48000, 480);
    ASSERT_EQ (proc->getLatencySamples(), 52);

    auto b = noise (2, 4800, 0.5f);
    const auto original = b;
    run (b, 480);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 52; i < 4800; ++i)
            ASSERT_NEAR (b.getSample (ch, i), original.getSample (ch, i - 52), 1.0e-6f) << ch << " " << i;
}

TEST_F (ProcessorFixture, PolarityFlipInvertsTheFinalOutputIncludingOutputGain)
{
    set (TapeSW, 1.0f);
    // Output at +6 dB must be inverted as well, so the flip has to come after the output gain.
    set (Output, 6.0f);
    prepare (44100, 256);
    auto ref = noise (2, 2560, 0.2f);
    auto flipped = ref;
    run (ref, 256);

    // Second render with a new processor and the same settings, with only Polarity added, on an
    // identical copy of the noise.
    proc = std::make_unique<PluginProcessor>();
    set (TapeSW, 1.0f);
    set (Output, 6.0f);
    set (Polarity, 1.0f);
    prepare (44100, 256);
    run (flipped, 256);
    for (int i = 256; i < 2560; ++i)
        ASSERT_NEAR (flipped.getSample (0, i), -ref.getSample (0, i), 1.0e-6f);
}

TEST_F (ProcessorFixture, InputAndOutputGainsRampToTheirTargets)
{
    set (TapeSW, 1.0f);
    set (Input, 6.0f);
    set (Output, -12.0f);
    prepare (44100, 256);
    auto b = noise (2, 2560, 0.2f);
    const auto original = b;
    run (b, 256);
    // +6 dB in and -12 dB out give -6 dB net, a factor of 10^(-6/20), about 0.501; the output is
    // compared with the input delayed by the 48-sample latency from sample 1024 on, once the ramps
    // have reached their targets.
    const double expected = std::pow (10.0, -6.0 / 20.0);
    for (int i = 1024; i < 2560; ++i)
        ASSERT_NEAR (b.getSample (0, i), original.getSample (0, i - 48) * expected, 1.0e-6);
}

TEST_F (ProcessorFixture, DoublePrecisionPathMatchesFloatPathWithinFloatRounding)
{
    proc->setRandomSeed (4); // the engine's drift and the lo-fi timers draw random values
    prepare (44100, 256);
    auto f = noise (2, 2048, 0.3f);
    juce::AudioBuffer<double> d (2, 2048);
    d.makeCopyOf (f);
    run (f, 256);

    // A fresh processor with the same seed repeats the same random draws, so only the sample type
    // differs between the two runs.
    proc = std::make_unique<PluginProcessor>();
    proc->setRandomSeed (4);
    prepare (44100, 256);
    for (int start = 0; start < 2048; start += 256)
    {
        // A view of 256 samples at offset start inside d, so each block is processed in place in
        // d.
        juce::AudioBuffer<double> chunk (d.getArrayOfWritePointers(), 2, start, 256);
        proc->processBlock (chunk, midi);
    }
    for (int i = 0; i < 2048; ++i)
        ASSERT_NEAR (d.getSample (1, i), f.getSample (1, i), 1.0e-5);
}

TEST_F (ProcessorFixture, MonoAndStereoStayFiniteOverNoiseAtEveryRate)
{
    for (int channels : { 1, 2 })
        for (double rate : { 22050.0, 44100.0, 96000.0, 192000.0 })
        {
            proc = std::make_unique<PluginProcessor>();
            prepare (rate, 512, channels);
            auto b = noise (channels, 8192, 1.0f);
            run (b, 333);
            EXPECT_TRUE (allFinite (b)) << channels << " " << rate;
            auto silence = juce::AudioBuffer<float> (channels, 4096);
            silence.clear();
            // Silence follows the full-scale noise, so the tails and feedback left after loud
            // input are checked for finiteness too.
            run (silence, 512);
            EXPECT_TRUE (allFinite (silence));
        }
}

//==============================================================================
TEST_F (ProcessorFixture, RmsMeterSettlesNearMinusThreeDecibelsForFullScaleSine)
{
    prepare (48000, 480);
    juce::AudioBuffer<float> b (2, 480);
    float first = 0.0f;
    for (int block = 0; block < 12; ++block)
    {
        for (int i = 0; i < 480; ++i)
        {
            // A 1 kHz full-scale sine whose phase runs on across blocks through block * 480 + i;
            // its RMS is 1/sqrt(2), which is -3.0103 dB.
            const float s = (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (block * 480 + i) / 48000.0);
            b.setSample (0, i, s);
            b.setSample (1, i, s);
        }
        proc->processBlock (b, midi);
        proc->advanceMeters(); // the meter tick runs every few blocks; here after every block
        const float v = proc->readRms (0);
        if (block == 0)
            first = v;
    }
    EXPECT_GT (first, -1.0f); // the history starts with zeros (0 dB) that are averaged in
    const float settled = proc->readRms (0);
    EXPECT_NEAR (settled, -3.0103f, 0.01f);
    proc->advanceMeters();
    EXPECT_EQ (proc->readRms (0), settled); // no block in between: same value again
}

TEST_F (ProcessorFixture, PeakMeterJumpsAtOnceAndFallsToFloorWithinFiveTicks)
{
    // 441 samples is 10 ms at 44.1 kHz.
    prepare (44100, 441);
    auto burst = noise (2, 441, 0.5f);
    // One sample at 1.0 puts the peak at 0 dBFS; at the default 0 dB input gain the input peak
    // meter reads about 0 dB.
    burst.setSample (0, 100, 1.0f);
    proc->processBlock (burst, midi);
    proc->advanceMeters();
    EXPECT_NEAR (proc->readPeak (0), 0.0f, 0.01f); // input peak after the input gain
    EXPECT_NEAR (proc->readPeak (0), 0.0f, 0.01f); // reading twice changes nothing

    juce::AudioBuffer<float> silence (2, 441);
    silence.clear();
    proc->processBlock (silence, midi);
    proc->advanceMeters();
    const float afterOne = proc->readPeak (0);
    // After one silent block the peak has fallen but is still above the -63 floor, so it decays
    // rather than dropping at once.
    EXPECT_LT (afterOne, 0.0f);
    EXPECT_GT (afterOne, -63.0f);
    for (int i = 0; i < 4; ++i)
        proc->advanceMeters();
    // After four more ticks, five in all, it sits exactly on the floor.
    EXPECT_FLOAT_EQ (proc->readPeak (0), -63.0f);
}

TEST_F (ProcessorFixture, BypassedOutputMetersFallToTheFloor)
{
    set (Bypass, 1.0f);
    prepare (44100, 512);
    auto b = noise (2, 512, 0.5f);
    for (int block = 0; block < 10; ++block)
    {
        // The same noise goes in every block, yet meter 2 ends on the floor, so it does not follow
        // the bypassed audio.
        proc->processBlock (b, midi);
        proc->advanceMeters();
    }
    // Silence measures -100 dB, which the read-out shows as the meter floor.
    EXPECT_FLOAT_EQ (proc->readRms (2), -63.0f);
}

//==============================================================================
TEST_F (ProcessorFixture, UserShelfGainsFollowTheirControlsAndEnableFlags)
{
    prepare (44100, 256);
    auto& m = proc->getChain();
    // Converts a linear filter gain to decibels.
    auto db = [] (float g) { return 20.0 * std::log10 (g); };

    // The shelf gain is not the control value: LSGain -10 gives -6 dB on the low shelf, while
    // HSGain +10 gives 6.9 dB on the high shelf, read from channel 1.
    set (LSGain, -10.0f);
    flush();
    EXPECT_NEAR (db (m.userLowShelf.gain[0]), -6.0, 1e-4);
    set (HSGain, 10.0f);
    flush();
    EXPECT_NEAR (db (m.userHighShelf.gain[1]), 6.9, 1e-4);

    // Disabling the control sets the shelf to unity while the cached value stays 10; enabling it
    // again brings back 6.9 dB without a new set.
    proc->setControlEnabled (pHSGainSldr, false);
    flush();
    EXPECT_FALSE (proc->isControlEnabled (pHSGainSldr));
    EXPECT_FLOAT_EQ (m.userHighShelf.gain[0], 1.0f);
    EXPECT_FLOAT_EQ (proc->getCachedValue (HSGain), 10.0f);
    proc->setControlEnabled (pHSGainSldr, true);
    flush();
    EXPECT_NEAR (db (m.userHighShelf.gain[0]), 6.9, 1e-4);

    set (LSGain, 0.0f);
    flush();
    // A gain of 0 gives exactly unity.
    EXPECT_FLOAT_EQ (m.userLowShelf.gain[0], 1.0f);
    EXPECT_TRUE (proc->isControlEnabled (pBypassBtn)); // controls without a flag always read enabled
}

TEST_F (ProcessorFixture, StereoWidthModelValueIsScaledByStageFocusAndCenter)
{
    prepare (44100, 256);
    struct Case { float focus; float center; float divisor; };
    // Each divisor is 1.618034 times the one before: focus 2, 1 and 0 with center off give 1,
    // 1.618 and 2.618; center on adds three more steps, so focus 1 with center on gives 6.854 and
    // 2 reads back as about 0.292.
    const Case cases[] = { { 2, 0, 1.0f }, { 1, 0, 1.618034f }, { 0, 0, 2.618034042f },
                           { 2, 1, 4.236068106f }, { 1, 1, 6.854102244f }, { 0, 1, 11.09017051f } };
    for (const auto& c : cases)
    {
        set (StageFocus, c.focus);
        set (CenterSW, c.center);
        flush();
        // Writing 2.0 and reading it back shows that the stored value is already the scaled one.
        proc->getChain().setModelParameter (stereoWidthDb, 2.0f);
        EXPECT_FLOAT_EQ (proc->getChain().getModelParameter (stereoWidthDb), 2.0f / c.divisor) << c.focus << " " << c.center;
    }
}

TEST_F (ProcessorFixture, ModelIndicesOutsideTheMapAreIgnored)
{
    prepare (44100, 256);
    auto& chain = proc->getChain();
    // Index 81 and -1 lie outside the map: the writes do nothing and reading 81 gives 0, while an
    // index inside the map stores its value.
    chain.setModelParameter (81, 5.0f);
    chain.setModelParameter (-1, 5.0f);
    chain.setModelParameter (midSideColourOn, 1.0f);
    EXPECT_EQ (chain.getModelParameter (midSideColourOn), 1.0f);
    EXPECT_EQ (chain.getModelParameter (81), 0.0f);
}

// With dimming the change waits for the fade (test_dimming_transition.cpp).
TEST_F (ProcessorFixture, TapeSwitchAppliesAtOnceWithoutDimming)
{
    prepare (44100, 256);
    // Called directly to turn dimming off; the speed change then applies at once and the
    // transition gain stays at 1.
    proc->parameterChanged (pDimFXBtn, 0.0f);
    set (IpsSW, 1.0f);
    EXPECT_EQ (proc->getSpeed(), 1);
    EXPECT_EQ (proc->getTransitionGain(), 1.0f);
}

TEST_F (ProcessorFixture, TapeTrimsFollowTheSpeedFromTheFirstBlock)
{
    prepare (44100, 256);
    auto& m = proc->getChain();
    juce::AudioBuffer<float> b (2, 256);
    b.clear();
    proc->processBlock (b, midi);
    // At 15 ips the trims mirror each other: 10^-0.225 is -4.5 dB before the tape and 10^0.225 is
    // +4.5 dB after it, with the model high shelf at 1.01601.
    EXPECT_NEAR (m.preTapeTrim.target, std::pow (10.0, -0.225), 1e-12);
    EXPECT_NEAR (m.postTapeTrim.target, std::pow (10.0, 0.225), 1e-12);
    EXPECT_FLOAT_EQ (m.modelHighShelf.gain[0], 1.01601f);

    proc->parameterChanged (pDimFXBtn, 0.0f);
    set (IpsSW, 1.0f);
    proc->processBlock (b, midi);
    // At 30 ips the trims double to -9 dB and +9 dB, and the model high shelf goes flat.
    EXPECT_NEAR (m.preTapeTrim.target, std::pow (10.0, -0.45), 1e-12);
    EXPECT_NEAR (m.postTapeTrim.previous, std::pow (10.0, 0.45), 1e-12);
    EXPECT_FLOAT_EQ (m.modelHighShelf.gain[0], 1.0f);
}

TEST_F (ProcessorFixture, RedDotWatchMarksChangesOnlyWhileArmed)
{
    prepare (44100, 256);
    set (Wow, 20.0f);
    // A change made before the watch is started is not marked.
    EXPECT_FALSE (proc->isRedDotPending());
    proc->startRedDotWatch();
    set (Wow, 30.0f);
    EXPECT_TRUE (proc->isRedDotPending());
    // The timer tick turns the pending mark into red-dot state 1 and clears the mark.
    proc->timerCallback (1);
    EXPECT_FALSE (proc->isRedDotPending());
    EXPECT_EQ ((int) proc->getExtra (Globals::pRedDotState), 1);

    // A change cleared before the watch ticks never becomes the dot.
    proc->setExtra (0, Globals::pRedDotState);
    set (Wow, 40.0f);
    EXPECT_TRUE (proc->isRedDotPending());
    proc->clearRedDotPending();
    EXPECT_FALSE (proc->isRedDotPending());
    proc->timerCallback (1);
    EXPECT_EQ ((int) proc->getExtra (Globals::pRedDotState), 0);
    proc->stopRedDotWatch();
}

TEST_F (ProcessorFixture, ModelWowDepthOfUnitAFollowsTheWowControl)
{
    prepare (44100, 256);
    auto& unitA = proc->getChain().wowFlutterSlow;
    struct Case { float wow; bool enabled; float expected; };
    // Wow 5 and 10 give depths 0.5 and 1.0, but 100 gives only 3.8, not 10; with the control
    // disabled the depth is 0.
    const Case cases[] = { { 5, true, 0.5f }, { 10, true, 1.0f }, { 100, true, 3.8f }, { 100, false, 0.0f } };
    for (const auto& c : cases)
    {
        set (Wow, c.wow);
        proc->setControlEnabled (pWPercSldr, c.enabled);
        flush();
        // Writing 1.0 to wowDepth shows the scale that the Wow control puts on the model's value.
        proc->getChain().setModelParameter (wowDepth, 1.0f);
        EXPECT_NEAR (unitA.depthPercent, c.expected, 1e-5) << c.wow << " " << c.enabled;
    }
    proc->setControlEnabled (pWPercSldr, true);
    set (Wow, 10.0f);
    set (LofiSW, 1.0f); // lo-fi draws a random factor between 1 and 1.618
    flush();
    proc->getChain().setModelParameter (wowDepth, 1.0f);
    // With Wow at 10 the base depth is 1.0, so the lo-fi factor keeps it in [1, 1.618).
    EXPECT_GE (unitA.depthPercent, 1.0f);
    EXPECT_LT (unitA.depthPercent, 1.618f);
}

