/*
 * Tests global options that PresetManager keeps as "EXTRA" entries in preset files.
 * setGlobalOption writes a value into each preset that already carries extra entries.
 * getGlobalOption and readStartupOptions read only Default, and setDefaultPresetParam changes only
 * Default. GlobalOptionWriter accepts posts from any thread, merges them, and does the file work
 * on the message thread: on its timer, on flush, or when it is destroyed. The write, preset,
 * extraValues and byte helpers come from the preset test fixtures.
 */
#include <gtest/gtest.h>

#include "PresetTestHelpers.h"

#include <thread>

using namespace preset_test;

//==============================================================================
TEST_F (GlobalOptionsTest, WrittenIntoEveryPresetAndReadFromDefault)
{
    for (const auto* name : { "Default", "A", "B" })
        write (name, makeState ({ { Globals::pPresetIndex, 0 } }));

    PresetManager manager (folder);
    // Two writes to one option leave a single entry holding the last value. The stored text keeps
    // the var's type: int 2 gives "2" and double 2.0 gives "2.0".
    manager.setGlobalOption (1, pDimFXBtn, "EXTRA", 0);
    manager.setGlobalOption (2, pDimFXBtn, "EXTRA", 0);
    manager.setGlobalOption (2.0, pColourBlindBtn, "EXTRA", 0);

    for (const auto* name : { "Default", "A", "B" })
    {
        EXPECT_EQ (extraValues (preset (name), pDimFXBtn), juce::StringArray ({ "2" })) << name;
        EXPECT_EQ (extraValues (preset (name), pColourBlindBtn), juce::StringArray ({ "2.0" })) << name;
    }

    const auto dim = manager.getGlobalOption (pDimFXBtn, "EXTRA");
    EXPECT_TRUE (dim.isString());
    EXPECT_EQ (dim.toString(), "2");
    EXPECT_EQ ((int) manager.getGlobalOption (pColourBlindBtn, "EXTRA"), 2);

    // Read from Default even when another preset says otherwise.
    write ("A", makeState ({ { pDimFXBtn, 1 } }));
    EXPECT_EQ (manager.getGlobalOption (pDimFXBtn, "EXTRA").toString(), "2");
}

TEST_F (GlobalOptionsTest, AbsentOptionReadsMinusOne)
{
    // An absent option reads as the int -1, not as a void var.
    const auto expectAbsent = [] (PresetManager& m)
    {
        const auto v = m.getGlobalOption (Globals::pMeterThemeBtn, "EXTRA");
        EXPECT_TRUE (v.isInt());
        EXPECT_EQ ((int) v, -1);
    };

    // Each step narrows the cause: no folder, then no Default, then a Default without the option,
    // then a 13-byte Default that is not a complete state.
    PresetManager noFolder (root.getChildFile ("missing"));
    expectAbsent (noFolder);

    PresetManager manager (folder);
    expectAbsent (manager);

    write ("Default", makeState ({ { Globals::pPresetIndex, 0 } }));
    expectAbsent (manager);

    write ("Default", juce::MemoryBlock ("VC2!\x05\0\0\0<K34", 13));
    expectAbsent (manager);
}

TEST_F (GlobalOptionsTest, FileWithoutExtraEntriesGetsNone)
{
    write ("Default", makeState ({ { Globals::pPresetIndex, 0 } }));
    const auto bare = write ("Handmade", makeState ({}));
    // Bytes are taken before the change, to show that a preset without extra entries is not
    // rewritten.
    const auto before = bytesOf (bare);

    PresetManager manager (folder);
    manager.setGlobalOption (2, Globals::pMeterThemeBtn, "EXTRA", 0);

    EXPECT_TRUE (sameBytes (bytesOf (bare), before));
    EXPECT_EQ (extraValues (preset ("Default"), Globals::pMeterThemeBtn), juce::StringArray ({ "2" }));
}

TEST_F (GlobalOptionsTest, HissDimIsStoredBesideItsParameterEntry)
{
    write ("Default", makeState ({ { Globals::pPresetIndex, 0 } }));

    PresetManager manager (folder);
    manager.setGlobalOption (1.0, pHissDimBtn, "EXTRA", 0);

    EXPECT_EQ (extraValues (preset ("Default"), pHissDimBtn), juce::StringArray ({ "1.0" }));
    EXPECT_EQ (manager.getGlobalOption (pHissDimBtn, "EXTRA").toString(), "1.0");

    // The parameter entry with the same id keeps its own value.
    auto xml = xmlOf (preset ("Default"));
    // The extra entry shares its id with a PARAM entry, which keeps its "0.0".
    EXPECT_EQ (xml->getChildByAttribute ("id", pHissDimBtn)->getTagName(), "PARAM");
    EXPECT_EQ (xml->getChildByAttribute ("id", pHissDimBtn)->getStringAttribute ("value"), "0.0");
}

TEST_F (GlobalOptionsTest, StartupOptionsDecodeStoredValues)
{
    // Each case gives the stored extras, the hiss parameter's value and the three flags expected.
    // Per the cases, nothing stored means dimming on and colour-blind off, a stored 1 means off
    // and 2 means on, and the hiss dim follows the parameter unless a value is stored.
    struct Case
    {
        const char* name;
        Extras stored;
        float hissParameter;
        float dimFX, hissDim, colourBlind;
    } cases[] = {
        { "nothing stored, hiss parameter off", {}, 0.0f, 1.0f, 0.0f, 0.0f },
        { "nothing stored, hiss parameter on", {}, 1.0f, 1.0f, 1.0f, 0.0f },
        { "dimming off, colour-blind on", { { pDimFXBtn, 1 }, { pColourBlindBtn, 2.0 } }, 0.0f, 0.0f, 0.0f, 1.0f },
        { "dimming on, colour-blind off", { { pDimFXBtn, 2 }, { pColourBlindBtn, 1.0 } }, 0.0f, 1.0f, 0.0f, 0.0f },
        { "stored hiss dim wins over the parameter", { { pHissDimBtn, 1.0 } }, 0.0f, 1.0f, 1.0f, 0.0f },
        { "stored hiss dim off", { { pHissDimBtn, 0.0 } }, 1.0f, 1.0f, 0.0f, 0.0f },
    };

    PresetManager manager (folder);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto extras = c.stored;
        // The preset-index entry is prepended so that Default always carries extra entries.
        extras.insert (extras.begin(), std::make_pair (Globals::pPresetIndex, juce::var (0)));
        write ("Default", makeState (extras));

        const auto options = manager.readStartupOptions (c.hissParameter);
        EXPECT_FLOAT_EQ (options.dimFX, c.dimFX);
        EXPECT_FLOAT_EQ (options.hissDim, c.hissDim);
        EXPECT_FLOAT_EQ (options.colourBlind, c.colourBlind);
    }
}

TEST_F (GlobalOptionsTest, DefaultPresetEntryTouchesOnlyDefault)
{
    PresetManager manager (folder);
    const auto other = write ("A", makeState ({ { Globals::pPresetIndex, 1 } }));
    const auto otherBefore = bytesOf (other);

    // With no Default yet the call creates nothing and leaves other presets alone.
    manager.setDefaultPresetParam (700, Globals::pWindowWidth, "EXTRA"); // no Default yet: nothing happens
    EXPECT_TRUE (sameBytes (bytesOf (other), otherBefore));
    EXPECT_FALSE (preset ("Default").exists());

    write ("Default", makeState ({ { Globals::pPresetIndex, 0 } }));
    manager.setDefaultPresetParam (800, Globals::pWindowWidth, "EXTRA");
    manager.setDefaultPresetParam (900, Globals::pWindowWidth, "EXTRA");

    EXPECT_EQ (extraValues (preset ("Default"), Globals::pWindowWidth), juce::StringArray ({ "900" }));
    // The second write replaces the first, so Default still holds 5 elements.
    EXPECT_EQ (xmlOf (preset ("Default"))->getNumChildElements(), 5);
    EXPECT_TRUE (sameBytes (bytesOf (other), otherBefore));
}

//==============================================================================
TEST_F (GlobalOptionWriterTest, AudioThreadChangeLeavesFileWorkToTheMessageThread)
{
    for (const auto* name : { "Default", "A" })
        write (name, makeState ({ { Globals::pPresetIndex, 0 } }));
    const auto before = bytesOf (preset ("A"));

    PresetManager manager (folder);
    // With a 20 here the timer's file pass comes well within the 3-second wait below. The other
    // writer test's 60000 keeps its timer from running during that test.
    GlobalOptionWriter writer (manager, 20);
    // The hook counts each file replacement, and separately any made off the message thread.
    PresetManager::beforeReplaceHook = countReplacement;

    // 1000 alternating posts. The last (i = 999) is 1.0, and that is the value expected in both
    // files.
    std::thread audio ([&writer]
    {
        for (int i = 0; i < 1000; ++i)
            writer.post (GlobalOptionWriter::hissDim, (i % 2) == 0 ? 0.0 : 1.0);
    });
    audio.join();

    // The message thread (this one) has not run yet, so nothing may have been written.
    EXPECT_EQ (replacements.load(), 0);
    EXPECT_TRUE (sameBytes (bytesOf (preset ("A")), before));
    EXPECT_TRUE (writer.isPending());

    // Pumps the message queue for up to 3 seconds so that the writer's timer can fire.
    const auto deadline = juce::Time::getMillisecondCounter() + 3000;
    while (writer.isPending() && juce::Time::getMillisecondCounter() < deadline)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);

    EXPECT_FALSE (writer.isPending()) << "the timer never ran the file pass";
    // One option across the two files gives two replacements, however many posts came in.
    EXPECT_EQ (replacements.load(), 2) << "one pass over both files for all posts";
    EXPECT_EQ (replacementsOffMessageThread.load(), 0);
    for (const auto* name : { "Default", "A" })
        EXPECT_EQ (extraValues (preset (name), pHissDimBtn), juce::StringArray ({ "1.0" })) << name;
}

TEST_F (GlobalOptionWriterTest, PostsCoalesceAndKeepEachOptionsType)
{
    write ("Default", makeState ({ { Globals::pPresetIndex, 0 } }));
    PresetManager manager (folder);

    {
        GlobalOptionWriter writer (manager, 60000);
        PresetManager::beforeReplaceHook = countReplacement;

        // The last post (i = 49) stores 1 + 1 = 2.
        for (int i = 0; i < 50; ++i)
            writer.post (GlobalOptionWriter::meterTheme, 1 + i % 2);
        EXPECT_TRUE (writer.post (Globals::pVuScrewSldr, 0.5));
        EXPECT_FALSE (writer.post (pBypassBtn, 1.0)) << "not a global option";

        // Two pending options give two replacements of Default. The second flush finds nothing
        // queued and touches no file.
        EXPECT_EQ (writer.flush(), 2);
        EXPECT_EQ (replacements.load(), 2);
        EXPECT_EQ (writer.flush(), 0);
        EXPECT_EQ (replacements.load(), 2);

        EXPECT_EQ (extraValues (preset ("Default"), Globals::pMeterThemeBtn), juce::StringArray ({ "2" }));
        EXPECT_EQ (extraValues (preset ("Default"), Globals::pVuScrewSldr), juce::StringArray ({ "0.5" }));

        // Left pending, so the writer's destructor must write it before the block ends.
        writer.post (GlobalOptionWriter::colourBlind, 2.0);
    } // a pending change is written when the writer goes away

    EXPECT_EQ (extraValues (preset ("Default"), pColourBlindBtn), juce::StringArray ({ "2.0" }));
}
