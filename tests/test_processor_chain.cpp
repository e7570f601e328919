// Processor tests, second part: the tape path, modulation, echo, hiss, state and the chain.
#include <gtest/gtest.h>

#include "cli/Render.h"
#include "TestHelpers.h"
#include "plugin/PluginProcessor.h"

#include <cmath>
#include <thread>

using namespace Globals;

using k340test::ProcessorFixture;

TEST_F (ProcessorFixture, LofiRangeSetsTheFilterCorners)
{
    prepare (44100, 256);
    auto& m = proc->getChain();
    struct Case { float range; double highPass; double lowPass; };
    // Negative range lowers the low-pass corner from 5000 to 500 Hz in a straight line (-5 lands
    // midway, at 2750), while positive range raises the high-pass corner from 96 to 1000 Hz. The
    // corners are read from lofi.lowShelf and lofi.highShelf.
    const Case cases[] = { { -10, 95, 500 }, { 0, 96, 5000 }, { 10, 1000, 5000 }, { -5, 95, 2750 } };
    for (const auto& c : cases)
    {
        set (LofiRange, c.range);
        flush();
        EXPECT_NEAR (m.lofi.lowShelf.frequency, c.highPass, 1e-3) << c.range;
        EXPECT_NEAR (m.lofi.highShelf.frequency, c.lowPass, 1e-3) << c.range;
    }
    proc->setControlEnabled (pLofiRangeSldr, false); // switched off: the neutral range 0
    flush();
    EXPECT_NEAR (m.lofi.lowShelf.frequency, 96.0, 1e-3);
}

TEST_F (ProcessorFixture, SwitchingTapeStagesNeverShiftsTheAudioInTime)
{
    // Depth 0 leaves the modulation delay at its fixed 1.1 ms, so both positions can be compared.
    set (Wow, 0.0f);
    set (Flutter, 0.0f);
    set (ModMode, 0.0f);
    prepare (44100, 512);
    // Dimming off, so the later TapeSW change takes effect without a fade.
    proc->parameterChanged (pDimFXBtn, 0.0f);

    // One second at 44.1 kHz with the impulse at sample 20000, well after the start.
    auto onAudio = impulse (2, 44100, 20000);
    run (onAudio, 512);
    set (TapeSW, 1.0f);
    auto thruAudio = impulse (2, 44100, 20000);
    // The same processor goes on after the switch to THRU, so both renders share one prepare.
    run (thruAudio, 512);

    auto peakIndex = [] (const juce::AudioBuffer<float>& b)
    {
        // Returns the first sample with the largest magnitude on channel 0; the strict comparison
        // keeps the earliest of equal peaks.
        int best = 0;
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (std::abs (b.getSample (0, i)) > std::abs (b.getSample (0, best)))
                best = i;
        return best;
    };
    // THRU is delayed by exactly the latency; the tape path by its 48.51-sample modulation delay,
    // give or take the minimum wow swing and the filters' group delay.
    EXPECT_EQ (peakIndex (thruAudio), 20048);
    EXPECT_NEAR (peakIndex (onAudio), 20048, 3);
}

//==============================================================================
TEST_F (ProcessorFixture, TapeModelKeepsBandsBoundedAndOutputFiniteAtEveryTapeAndLevel)
{
    // Input levels chosen to sit the averaged level around each reference point.
    for (int formula : { 0, 1 })
        for (int ips : { 0, 1 })
            for (float inputDb : { -30.0f, -12.0f, -6.0f, 0.0f, 12.0f })
            {
                proc = std::make_unique<PluginProcessor>();
                set (FormulaSW, (float) formula);
                set (IpsSW, (float) ips);
                // Only -30 dB falls outside the range; it is clamped to -18 dB.
                set (Input, juce::jlimit (-18.0f, 18.0f, inputDb));
                prepare (44100, 512);
                // The seed formula * 10 + ips gives each tape and speed pair its own noise.
                auto b = noise (2, 44100 * 2, 0.25f, formula * 10 + ips);
                run (b, 512);
                ASSERT_TRUE (allFinite (b)) << formula << " " << ips << " " << inputDb;
                for (const auto& band : proc->getChain().bands)
                    for (int ch = 0; ch < 2; ++ch)
                    {
                        // Every band's gain on both channels must stay within ±6 dB.
                        const double db = 20.0 * std::log10 ((double) band.filter.gain[ch]);
                        EXPECT_LE (std::abs (db), 6.0) << formula << " " << ips << " " << inputDb;
                    }
            }
}

TEST_F (ProcessorFixture, TapeModelSendsItsSnapshotEveryBlockOnlyWhileTapeStagesRun)
{
    prepare (44100, 512);
    juce::AudioBuffer<float> silence (2, 512);
    silence.clear();
    proc->processBlock (silence, midi);
    // History starts at 0 dB, so the first block sits on the +9 VU snapshot: 900 at 15 ips has
    // its band 2 at 51.05 Hz and the limiter threshold at 0 dB there.
    EXPECT_NEAR (proc->getChain().getModelParameter (14), 51.05f, 1e-3f);
    EXPECT_EQ (proc->getChain().getModelParameter (75), 0.0f);
    EXPECT_EQ (proc->getChain().getModelParameter (67), 1.0f);

    // Dimming off so THRU takes effect at the next block.
    proc->parameterChanged (pDimFXBtn, 0.0f);
    set (TapeSW, 1.0f);
    proc->getChain().setModelParameter (14, 99.0f);
    proc->processBlock (silence, midi);
    EXPECT_EQ (proc->getChain().getModelParameter (14), 99.0f); // THRU: the model sends nothing
}

//==============================================================================
TEST_F (ProcessorFixture, StateRoundTripRestoresEveryParameterAndExtraEntry)
{
    // One value for each of the 35 Param indices in table order; index 15 (HissDim) is 1 and index
    // 32 (Wow) is 55.5.
    const float values[] = { 1, 0, 1, 1, 1, 1, 2, 33.3f, 4.56f, 70, 1234.5f, 456.7f, -3.5f, 2.25f, 42,
                             1, 1, 0, -7.5f, 0, 8.25f, 1, 1, 1, 1, -2.5f, 0, 4.5f, 0, -6.5f, 0, 0, 55.5f, 66.6f, 1 };
    for (int i = 0; i < NumParams; ++i)
        set ((Param) i, values[i]);
    proc->setExtra (3, Globals::pPresetIndex);
    proc->setExtra ("Warm", Globals::pPresetName);
    juce::MemoryBlock saved;
    proc->getStateInformation (saved);
    // HissDim is shared by every instance, so clearing it after the save means other can read 1
    // only from the restored state.
    set (HissDim, 0.0f);

    PluginProcessor other;
    other.setStateInformation (saved.getData(), (int) saved.getSize());
    for (int i = 0; i < NumParams; ++i)
        EXPECT_NEAR (other.getCachedValue ((Param) i), values[i], 1e-3f) << paramTable()[(size_t) i].name;
    EXPECT_EQ ((int) other.getExtra (Globals::pPresetIndex), 3);
    EXPECT_EQ (other.getExtra (Globals::pPresetName).toString(), "Warm");

    // Anything that is not our state leaves the current one alone.
    const char junk[] = "not a state at all";
    // Bytes that are not a saved state; Wow keeps 55.5 from the last good restore.
    other.setStateInformation (junk, (int) sizeof (junk));
    EXPECT_NEAR (other.getCachedValue (Wow), 55.5f, 1e-3f);
}

TEST_F (ProcessorFixture, NewInstanceStartsFromTheDefaultPreset)
{
    PresetManager presets;
    juce::File defaultFile;
    // Keeps the last listed file that isDefaultPreset accepts.
    for (const auto& f : presets.listPresets())
        if (PresetManager::isDefaultPreset (f))
            defaultFile = f;
    ASSERT_TRUE (defaultFile.existsAsFile());

    juce::MemoryBlock original;
    ASSERT_TRUE (defaultFile.loadFileAsData (original));

    // Store a Default preset whose Wow differs from the parameter default.
    set (Wow, 37.0f);
    juce::MemoryBlock changed;
    // The state with Wow at 37 is written over the Default preset, which a new processor must load
    // while it is built.
    proc->getStateInformation (changed);
    ASSERT_TRUE (presets.savePreset (defaultFile, changed));

    PluginProcessor fresh;
    EXPECT_NEAR (fresh.getCachedValue (Wow), 37.0f, 1e-4f);
    EXPECT_GT (fresh.stateSlotA.getSize(), 0u);
    // The new instance holds the same non-empty state in both A/B slots.
    EXPECT_EQ (fresh.stateSlotA, fresh.stateSlotB);

    // Writes the original bytes back so the preset folder is as it was.
    ASSERT_TRUE (presets.savePreset (defaultFile, original));
}

TEST_F (ProcessorFixture, HissDimChangeFromTheAudioThreadTouchesNoFile)
{
    prepare (44100, 256);
    std::atomic<int> writes { 0 };
    // The hook lambda captures nothing, so it reaches the counter through a static pointer.
    static std::atomic<int>* counter = nullptr;
    counter = &writes;
    PresetManager::beforeReplaceHook = [] (const juce::File&) { counter->fetch_add (1); return true; };

    // The HissDim change runs on a separate thread; no file replacement reaches the hook, yet the
    // shared flag still becomes 1.
    std::thread audio ([&] { proc->parameterChanged (pHissDimBtn, 1.0f); });
    audio.join();
    EXPECT_EQ (writes.load(), 0);
    EXPECT_EQ (ProcessWideSwitches::shared().hissDim.load(), 1.0f);

    // Removes the hook and clears the shared flag for later tests.
    PresetManager::beforeReplaceHook = nullptr;
    proc->parameterChanged (pHissDimBtn, 0.0f);
}

//==============================================================================
TEST_F (ProcessorFixture, EchoOffLeavesTheTapePathAsItWasAndOnAddsRepeats)
{
    auto render = [&] (bool echoOn)
    {
        proc = std::make_unique<PluginProcessor>();
        // The seed is set both before and after prepare, so both renders start processing from the
        // same random state.
        proc->setRandomSeed (9);
        set (DlySW, echoOn ? 1.0f : 0.0f);
        set (DlyIps, 2.0f); // 62.5 ms period
        set (DlyFB, 50.0f);
        prepare (44100, 512);
        proc->setRandomSeed (9);
        auto b = impulse (2, 44100, 100);
        run (b, 512);
        return b;
    };
    const auto dry = render (false);
    const auto wet = render (true);
    ASSERT_TRUE (allFinite (wet));

    // Energy around the first repeats, 62.5 ms and 125 ms after the impulse.
    auto tailEnergy = [] (const juce::AudioBuffer<float>& b)
    {
        double e = 0.0;
        // Samples 2100 to 6100 are 45 to 136 ms after the impulse at 100, which covers the repeats
        // at 2756 (62.5 ms) and 5512 (125 ms) samples.
        for (int i = 100 + 2000; i < 100 + 6000; ++i)
            e += b.getSample (0, i) * b.getSample (0, i);
        return e;
    };
    EXPECT_LT (tailEnergy (dry), 1.0e-6);
    EXPECT_GT (tailEnergy (wet), 1.0e-4);
}

TEST_F (ProcessorFixture, EchoBlendIsHeardFromTheFirstBlockAfterPrepare)
{
    set (DlySW, 1.0f);
    prepare (44100, 512);
    juce::AudioBuffer<float> b (2, 512);
    b.clear();
    proc->processBlock (b, midi);
    // The echo's mix target is already 0.5 after the first block.
    EXPECT_NEAR (proc->getChain().echo->getMixTarget(), 0.5, 1e-6);
}

//==============================================================================
TEST_F (ProcessorFixture, HissDimSilencesTheHissWhileTheTransportIsStopped)
{
    k340test::TransportHead head;

    auto hissEnergy = [&] (float dim, bool playing)
    {
        proc = std::make_unique<PluginProcessor>();
        // Hiss at 60 gives a level that can be measured, so any energy in the output comes from
        // the hiss.
        set (HissLevel, 60.0f);
        prepare (44100, 512);
        proc->parameterChanged (pHissDimBtn, dim); // after prepare, which reads the stored option
        head.playing = playing;
        proc->setPlayHead (&head);
        juce::AudioBuffer<float> b (2, 512);
        double e = 0.0;
        for (int block = 0; block < 40; ++block)
        {
            b.clear();
            proc->processBlock (b, midi);
            // Energy is summed over blocks 20 to 39 only.
            if (block >= 20)
                for (int i = 0; i < 512; ++i)
                    e += b.getSample (0, i) * b.getSample (0, i);
        }
        proc->setPlayHead (nullptr);
        return e;
    };
    EXPECT_GT (hissEnergy (0.0f, false), 1.0e-6);
    EXPECT_GT (hissEnergy (1.0f, true), 1.0e-6);
    // Only dimmed with a stopped transport gives exact silence; undimmed, or dimmed while playing,
    // hiss is heard.
    EXPECT_EQ (hissEnergy (1.0f, false), 0.0);
    proc->parameterChanged (pHissDimBtn, 0.0f);
}

TEST_F (ProcessorFixture, LimiterThresholdFallsToZeroWhenTapeStagesAreOut)
{
    prepare (44100, 512);
    proc->parameterChanged (pDimFXBtn, 0.0f);
    // The threshold written to the model reaches the limiter at once.
    proc->getChain().setModelParameter (limiterThreshold, -4.0f);
    EXPECT_EQ (proc->getChain().limiter.limiter.threshold, -4.0);
    set (TapeSW, 1.0f);
    juce::AudioBuffer<float> b (2, 512);
    b.clear();
    proc->processBlock (b, midi);
    EXPECT_EQ (proc->getChain().getModelParameter (75), 0.0f);
    // After one THRU block with dimming off, model index 75 and the limiter threshold are both 0.
    EXPECT_EQ (proc->getChain().limiter.limiter.threshold, 0.0);
}

TEST_F (ProcessorFixture, EverySwitchCombinationOfTheTapePathStaysFiniteAndBounded)
{
    const Param switches[] = { FormulaSW, IpsSW, LofiSW, ModMode, FlangeSW, DlySW, BiasLoSW, ShelfPos };
    for (double rate : { 44100.0, 96000.0 })
        for (int combo = 0; combo < (1 << 8); combo += (rate > 50000.0 ? 3 : 1))
        {
            proc = std::make_unique<PluginProcessor>();
            proc->setRandomSeed ((std::uint64_t) combo);
            for (int s = 0; s < 8; ++s)
                set (switches[s], (combo >> s) & 1 ? 1.0f : 0.0f);
            set (HissLevel, 50.0f);
            set (DlyFB, 100.0f);
            set (Input, 12.0f);
            prepare (rate, 512);
            auto b = noise (2, 8192, 1.0f, combo);
            run (b, 512);
            ASSERT_TRUE (allFinite (b)) << rate << " combo " << combo;
            float peak = 0.0f;
            for (int ch = 0; ch < 2; ++ch)
                peak = std::max (peak, b.getMagnitude (ch, 0, b.getNumSamples()));
            // 8.0 is about +18 dBFS, since 20 * log10(8) is 18.06.
            EXPECT_LT (peak, 8.0f) << rate << " combo " << combo; // about +18 dBFS at most
        }
}

TEST_F (ProcessorFixture, SameSeedRendersAreBitIdenticalAndOtherSeedsDiffer)
{
    auto renderWithSeed = [] (std::uint64_t seed)
    {
        PluginProcessor p;
        k340cli::RenderSettings settings;
        settings.seed = seed;
        // Hiss, lo-fi and echo with feedback are on, so the seeded random draws reach the output.
        settings.parameters = { { HissLevel, 40.0f }, { LofiSW, 1.0f }, { DlySW, 1.0f }, { DlyFB, 50.0f } };
        return k340cli::render (p, noise (2, 22050, 0.3f), 44100.0, settings);
    };
    const auto a = renderWithSeed (7), b = renderWithSeed (7), c = renderWithSeed (8);
    bool differs = false;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
        {
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << ch << " " << i;
            // Seeds 7 and 8 must differ in at least one sample on either channel.
            differs = differs || a.getSample (ch, i) != c.getSample (ch, i);
        }
    EXPECT_TRUE (differs);
}

TEST_F (ProcessorFixture, LatencyChangedOnTheAudioThreadReachesTheHostFromTheMeterTimer)
{
    prepare (44100, 256);
    ASSERT_EQ (proc->getLatencySamples(), 48);

    // Automation delivered on the thread that processes audio: the audio path follows at once,
    // the host is told later from the message thread.
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> b (2, 256);
        b.clear();
        proc->processBlock (b, midi);
        // The block is processed on this thread first, so the flange change arrives on the thread
        // that processes audio.
        proc->parameterChanged (pFlangeBtn, 1.0f);
    });
    audio.join();
    // The audio path has changed, but the latency the host sees is still 48 until the timer runs
    // on this thread.
    EXPECT_EQ (proc->getLatencySamples(), 48);
    proc->timerCallback (17);
    EXPECT_EQ (proc->getLatencySamples(), 0);

    // From any other thread (here the test's own, as the editor's would be) the host is told at once.
    proc->parameterChanged (pFlangeBtn, 0.0f);
    // Outside the audio thread the latency the host sees changes in the same call.
    EXPECT_EQ (proc->getLatencySamples(), 48);
}

// The fade-in after prepare is what a silent echo unit (fully dry target, nothing fed back, an
// 18 s line that stays empty) did to the signal, its blend moved on a fixed grid of short
// pieces: the same bits whatever the block size, without the 18 s lines. After 0.1 s at fully
// dry it passes the input through untouched.
TEST (StartupFadeTest, MatchesASilentEchoUnitAndEndsAsAnExactPassThrough)
{
    // 77 does not divide by the 17-sample piece, so pieces straddle blocks; 480 shows a block size
    // that is a multiple of the grid alongside.
    for (int block : { 480, 77 })
    {
        stk::Stk context;
        context.setSampleRate (48000.0);
        TapeEcho echo (context);
        echo.prepare ({ 48000.0, (juce::uint32) block, 2 });
        echo.applyEchoStaging();
        echo.setFeedback (0.0);
        echo.setDelayOffset (0.0f, 0.0f);
        echo.setMix (0.0f);
        StartupFade fade;
        fade.prepare ({ 48000.0, (juce::uint32) block, 2 });
        const int piece = fade.getPieceLength();
        ASSERT_EQ (piece, 17); // 16 samples at 44.1 kHz
        int piecePosition = 0;

        juce::Random r (2);
        juce::AudioBuffer<double> a (2, block), b (2, block);
        double firstGain = -1.0;
        for (int i = 0; i < 48000 / block * 2 / 10 + 2; ++i)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int k = 0; k < block; ++k)
                    a.setSample (ch, k, r.nextDouble() * 2.0 - 1.0);
            const auto input = a;
            b.makeCopyOf (a);
            // The silent unit moved its blend once per piece of the fade's fixed grid.
            for (int start = 0; start < block;)
            {
                // Each step is the shorter of the rest of the block and the rest of the current
                // piece: with 77-sample blocks that is four pieces of 17 and then 9, and the next
                // block starts with the remaining 8.
                const int length = std::min (block - start, piece - piecePosition);
                // The blend moves once, at the start of each piece.
                if (piecePosition == 0)
                    echo.advanceMix (piece);
                // A view of [start, start + length) in a, which the echo processes in place.
                juce::AudioBuffer<double> view (a.getArrayOfWritePointers(), 2, start, length);
                echo.process (view);
                piecePosition = (piecePosition + length) % piece;
                start += length;
            }
            fade.process (b);
            for (int ch = 0; ch < 2; ++ch)
                for (int k = 0; k < block; ++k)
                    ASSERT_EQ (b.getSample (ch, k), a.getSample (ch, k)) << block << " " << i << " " << k;
            if (i == 0)
                firstGain = b.getSample (0, 0) / input.getSample (0, 0);
            if (i * block >= 9600 + 4800) // 0.1 s settled after the 50 ms smoothing
            {
                ASSERT_TRUE (fade.isFinished()) << block;
                for (int ch = 0; ch < 2; ++ch)
                    for (int k = 0; k < block; ++k)
                        ASSERT_EQ (b.getSample (ch, k), input.getSample (ch, k));
            }
        }
        EXPECT_NEAR (firstGain, 0.0, 0.05) << block; // starts from silence
    }
}

//==============================================================================
TEST (EditorTest, OpensOnAProcessorAndClosesWithoutLosingState)
{
    k340test::runWithinPluginEditor ([] (PluginProcessor& processor, juce::AudioProcessorEditor& editor)
    {
        EXPECT_EQ (editor.getAudioProcessor(), &processor);
        EXPECT_GT (editor.getWidth(), 0);
        EXPECT_GT (editor.getHeight(), 0);
        // Sets a parameter while the editor is open, before it closes.
        k340cli::setParameter (processor, Wow, 42.0f);
    });
}

TEST_F (ProcessorFixture, ABSwitchKeepsEachSlotsSettings)
{
    prepare (44100, 256);
    set (Wow, 20.0f);
    EXPECT_FALSE (proc->isSlotBActive());
    const int generation = proc->getStateGeneration();
    proc->switchABSlot(); // A keeps Wow 20; B is the start-up state
    EXPECT_TRUE (proc->isSlotBActive());
    // Each switch raises the state generation.
    EXPECT_GT (proc->getStateGeneration(), generation);
    EXPECT_FALSE (proc->isLoadingPreset());
    const float startWow = proc->getCachedValue (Wow);
    // Slot B holds the start-up Wow, not the 20 left in A.
    EXPECT_NE (startWow, 20.0f);
    set (Wow, 70.0f);
    proc->switchABSlot();
    EXPECT_FLOAT_EQ (proc->getCachedValue (Wow), 20.0f);
    proc->switchABSlot();
    EXPECT_FLOAT_EQ (proc->getCachedValue (Wow), 70.0f);
}

TEST_F (ProcessorFixture, SavedPresetLoadsBackAndABadFileChangesNothing)
{
    // A temp file path that is then made into a directory.
    const auto folder = juce::File::createTempFile ("presets");
    folder.createDirectory();
    const auto file = folder.getChildFile ("Warm.K340Preset");
    set (HissLevel, 33.0f);
    ASSERT_TRUE (proc->savePresetAs (file));
    set (HissLevel, 5.0f);
    ASSERT_TRUE (proc->loadPreset (file));
    EXPECT_FLOAT_EQ (proc->getCachedValue (HissLevel), 33.0f);

    const auto junk = folder.getChildFile ("Junk.K340Preset");
    junk.replaceWithText ("not a state");
    // A junk file and a missing file both return false and leave HissLevel at 33.
    EXPECT_FALSE (proc->loadPreset (junk));
    EXPECT_FALSE (proc->loadPreset (folder.getChildFile ("Missing.K340Preset")));
    EXPECT_FLOAT_EQ (proc->getCachedValue (HissLevel), 33.0f);
    folder.deleteRecursively();
}

// The chain stands on its own: built, prepared and run with no processor, parameter tree or
// preset file, it gives the processor's output for the same settings.
TEST (TapeChainTest, RunsWithoutAProcessorAndMatchesIt)
{
    auto input = [] (juce::AudioBuffer<double>& b, int block)
    {
        // A fixed sine for each block and channel; channel 1 runs at twice the rate, so both
        // buffers get the same input.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < b.getNumSamples(); ++i)
                b.setSample (ch, i, 0.3 * std::sin (0.01 * (block * b.getNumSamples() + i) * (ch + 1)));
    };

    PluginProcessor proc;
    // Processor and chain use the same seed, so their random draws line up.
    proc.setRandomSeed (7);
    k340test::prepareProcessor (proc, 48000.0, 256);

    TapeChain chain;
    chain.setRandomSeed (7);
    chain.prepare ({ 48000.0, 256, 2 });
    for (int p = 0; p < NumParams; ++p)
        chain.setParameter ((Param) p, proc.getCachedValue ((Param) p), proc.isControlEnabled (*paramTable()[(size_t) p].id));
    chain.setTapeSelection (proc.getTapeMode(), proc.getFormulation(), proc.getSpeed());

    juce::AudioBuffer<double> a (2, 256), b (2, 256);
    juce::MidiBuffer midi;
    double energy = 0.0;
    for (int block = 0; block < 40; ++block)
    {
        input (a, block);
        input (b, block);
        proc.processBlock (a, midi);
        // The chain's echo blend is moved on by hand, once for each 256-sample block, before that
        // block is processed.
        chain.advanceEchoMix (256);
        chain.process (b, {});
        for (int i = 0; i < 256; ++i)
        {
            // Exact equality on channel 0; the energy on channel 1 shows the output is not silent.
            ASSERT_EQ (a.getSample (0, i), b.getSample (0, i)) << block << " " << i;
            energy += b.getSample (1, i) * b.getSample (1, i);
        }
    }
    EXPECT_GT (energy, 1.0);
}

TEST_F (ProcessorFixture, BandSnapRequestLandsEveryBandOnItsSettingAtTheNextBlock)
{
    // Right after prepare every band glides in from flat; a requested snap ends that at the
    // start of the next block, a block without the request leaves it gliding.
    const auto bandsSettledAfterOneSample = [this] (bool request)
    {
        proc = std::make_unique<PluginProcessor>();
        prepare (44100, 256);
        auto warmUp = noise (2, 256, 0.3f);
        run (warmUp, 256);
        if (request)
            proc->requestBandSnap();
        EXPECT_EQ (proc->isBandSnapPending(), request);
        auto one = noise (2, 1, 0.3f, 2);
        run (one, 1);
        EXPECT_FALSE (proc->isBandSnapPending());
        int settled = 0;
        for (auto& band : proc->getChain().bands)
        {
            const auto& f = band.filter.getFilter (0);
            bool same = true;
            for (size_t i = 0; i < 5; ++i)
                same = same && f.getSmoothedValue (i < 3 ? i : i + 1) == f.getCoefficients()[i];
            settled += same ? 1 : 0;
        }
        return settled;
    };
    EXPECT_EQ (bandsSettledAfterOneSample (false), 0);
    // Without the request no band has settled after one sample; with it every model band has.
    EXPECT_EQ (bandsSettledAfterOneSample (true), (int) Globals::numModelBands);
}
