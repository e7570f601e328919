/*
 * Tests the preset library: how presets are ordered, how a pass over the folder renumbers and
 * renames the state files, and which files such passes list, skip, delete or must leave byte for
 * byte as they were. Rewrites are probed through PresetManager::beforeReplaceHook, which receives
 * the temporary copy before the target is replaced; the helpers here use it to abandon a commit or
 * to save the file behind the pass's back. Other tests hold the folder's lock file with flock, run
 * several managers on one folder at once, follow symbolic links, keep file modes, and check that a
 * manager made inside ReadOnlyScope never writes.
 */
#include <gtest/gtest.h>

#include "PresetTestHelpers.h"
#include "plugin/Globals.h"
#include "plugin/StateIO.h"
#include "presets/PresetManager.h"

#include <atomic>
#include <cstring>
#include <map>
#include <filesystem>
#include <thread>
#include <vector>

#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

using namespace preset_test;

namespace
{
juce::StringArray namesOf (const juce::Array<juce::File>& files)
{
    juce::StringArray names;
    for (const auto& f : files)
        names.add (PresetManager::presetName (f));
    return names;
}

// Stands in for a crash or a full disk between writing the new content and committing it.
bool failAfterTemporaryWritten (const juce::File& temporary)
{
    // Counts each commit attempt, then checks that the temporary copy is a complete state and that
    // its name cannot be listed as a preset.
    ++replacements;
    const bool complete = StateIO::readXml (bytesOf (temporary)).status == StateIO::ReadStatus::ok;
    const bool hiddenFromListing = ! temporary.getFileName().matchesWildcard (PresetManager::filePattern(), true);
    if (! complete || ! hiddenFromListing)
        temporaryLookedRight = false;
    // Returning false makes the manager abandon the commit; the tests then expect the original
    // file intact and no temporary left.
    return false;
}

juce::File stateFixture (const juce::String& name)
{
    return juce::File (K340_FIXTURES_DIR).getChildFile ("state").getChildFile (name);
}

mode_t modeOf (const juce::File& f)
{
    // Zero-initialised so a failed stat yields mode 0, which then fails any comparison.
    struct stat st {};
    ::stat (f.getFullPathName().toRawUTF8(), &st);
    // Keeps the permission bits plus the set-user-ID, set-group-ID and sticky bits, dropping the
    // file-type bits.
    return st.st_mode & 07777;
}

std::atomic<int> foreignSaves { 0 };
juce::File foreignSaveTarget;

// Another writer that ignores our lock saves the file just as a pass is about to commit.
bool saveBehindThePassesBack (const juce::File&)
{
    // The post-increment makes only the first call save; later calls just let their commits
    // proceed.
    if (foreignSaves++ == 0)
    {
        // The foreign save sets a name and a VU screw value, so the test can tell whether the pass
        // kept it or wrote over it.
        const auto data = makeState ({ { Globals::pPresetName, "A" }, { Globals::pVuScrewSldr, 0.75 } });
        foreignSaveTarget.replaceWithData (data.getData(), data.getSize());
    }
    // Returning true lets the pass go on to commit, and it must then notice the newer file instead
    // of overwriting it.
    return true;
}

using GlobalOptionsTest = PresetFolder;
using GlobalOptionWriterTest = PresetFolder;
} // namespace

//==============================================================================
TEST (PresetOrderTest, DefaultFirstThenNamesIgnoringCase)
{
    // folderOrder is the order the files are found in, pushed the expected order after
    // pushTheDefaultToTop, and sorted the order after sortThePresetsAlphabetically; in every case
    // the sort leaves the first entry where it is.
    struct Case { juce::StringArray folderOrder, pushed, sorted; } cases[] = {
        { { "b", "Default", "A" }, { "Default", "b", "A" }, { "Default", "A", "b" } },
        { { "zeta", "alpha2", "DEFAULT", "Alpha", "Beta" }, { "DEFAULT", "alpha2", "zeta", "Alpha", "Beta" },
          { "DEFAULT", "Alpha", "alpha2", "Beta", "zeta" } },
        { { "x", "default" }, { "default", "x" }, { "default", "x" } },
        // Not the Default preset: only the exact name counts.
        { { "Warm", "Default copy", "Air" }, { "Warm", "Default copy", "Air" }, { "Warm", "Air", "Default copy" } },
        // Default gone while running: whatever is listed first stays first.
        { { "Mid", "Low", "Air", "High" }, { "Mid", "Low", "Air", "High" }, { "Mid", "Air", "High", "Low" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.folderOrder.joinIntoString (","));
        juce::Array<juce::File> files;
        // The files never exist; only their names are used.
        for (const auto& n : c.folderOrder)
            files.add (juce::File ("/nowhere").getChildFile (n + Globals::PresetExtention));

        const auto pushed = PresetManager::pushTheDefaultToTop (files);
        EXPECT_EQ (namesOf (pushed), c.pushed);
        EXPECT_EQ (namesOf (PresetManager::sortThePresetsAlphabetically (pushed)), c.sorted);
    }

    EXPECT_EQ (PresetManager::presetName (juce::File ("/p/Warm Bus.K340Preset")), "Warm Bus");
    // A file named only by the extension yields an empty name.
    EXPECT_EQ (PresetManager::presetName (juce::File ("/p/.K340Preset")), "");
}

TEST_F (PresetLibraryTest, FullPassNumbersAndNamesEveryPreset)
{
    // Every file carries a wrong or missing index, and A's stored name differs from its file name,
    // so the pass has something to fix in each.
    write ("b", makeState ({ { Globals::pPresetIndex, 7 } }));
    write ("Default", makeState ({ { Globals::pPresetIndex, 7 }, { Globals::pPresetName, "Default" } }));
    write ("A", makeState ({ { Globals::pPresetIndex, 7 }, { Globals::pPresetName, "Renamed on disk" } }));
    write ("C", makeState ({}));

    PresetManager manager (folder);
    const auto list = manager.rescan();
    // Default first, then case-insensitive order: A, b, C.
    EXPECT_EQ (namesOf (list), juce::StringArray ({ "Default", "A", "b", "C" }));

    // Indices follow list position and are written as floats: Default 0, A 1, b 2.
    EXPECT_EQ (extraValues (preset ("Default"), Globals::pPresetIndex), juce::StringArray ({ "0.0" }));
    EXPECT_EQ (extraValues (preset ("A"), Globals::pPresetIndex), juce::StringArray ({ "1.0" }));
    EXPECT_EQ (extraValues (preset ("b"), Globals::pPresetIndex), juce::StringArray ({ "2.0" }));
    EXPECT_TRUE (extraValues (preset ("C"), Globals::pPresetIndex).isEmpty()) << "an index entry is never added";

    for (const auto* name : { "Default", "A", "b", "C" })
        EXPECT_EQ (extraValues (preset (name), Globals::pPresetName), juce::StringArray (name)) << name;

    // A missing name entry is appended after everything else.
    EXPECT_EQ (xmlOf (preset ("b"))->getChildElement (4)->getStringAttribute ("id"), Globals::pPresetName);
    // C ends with four child elements, its appended name entry included, since no index entry was
    // added.
    EXPECT_EQ (xmlOf (preset ("C"))->getNumChildElements(), 4);

    // A second pass finds nothing to change.
    const auto before = bytesOf (preset ("A"));
    // countReplacement counts commits, so zero means the second pass wrote no file at all.
    PresetManager::beforeReplaceHook = countReplacement;
    manager.rescan();
    EXPECT_EQ (replacements.load(), 0);
    EXPECT_TRUE (sameBytes (bytesOf (preset ("A")), before));
}

TEST_F (PresetLibraryTest, ForeignAndBrokenFilesAreListedButLeftAlone)
{
    write ("Default", makeState ({ { Globals::pPresetIndex, 5 } }));
    const auto good = makeState ({ { Globals::pPresetIndex, 5 } });

    // A state tagged for another product.
    write ("Foreign", makeState ({ { Globals::pPresetIndex, 5 } }, "OtherProduct"));
    write ("Corrupt", [] {
        auto d = makeState ({});
        std::memset (static_cast<char*> (d.getData()) + d.getSize() - 8, 'x', 7); // the closing tag
        return d;
    }());
    // Half of a valid state, so its end is missing.
    write ("Truncated", juce::MemoryBlock (good.getData(), good.getSize() / 2));
    write ("Empty", {});
    // 2000 random bytes from a fixed seed, so every run gets the same noise.
    write ("Noise", [] { juce::MemoryBlock d (2000); juce::Random (3).fillBitsRandomly (d.getData(), d.getSize()); return d; }());
    const auto huge = write ("Huge", good);
    // Grown to one byte past StateIO::maxStateBytes: the valid state stays at the start and the
    // rest is zero-filled.
    std::filesystem::resize_file (huge.getFullPathName().toStdString(), (std::uintmax_t) StateIO::maxStateBytes + 1);

    std::map<juce::String, juce::MemoryBlock> before;
    for (const auto* name : { "Foreign", "Corrupt", "Truncated", "Empty", "Noise", "Huge" })
        before[name] = bytesOf (preset (name));

    PresetManager manager (folder);
    const auto list = manager.rescan();
    // All seven files are listed, Default plus the six unusable ones, yet only Default is
    // renumbered.
    EXPECT_EQ (list.size(), 7);
    EXPECT_EQ (extraValues (preset ("Default"), Globals::pPresetIndex), juce::StringArray ({ "0.0" }));

    // Both option writers go across the folder and must skip the same six files.
    manager.setGlobalOption (2, pDimFXBtn, "EXTRA", 0);
    manager.setDefaultPresetParam (800, Globals::pWindowWidth, "EXTRA");

    for (const auto& [name, bytes] : before)
        EXPECT_TRUE (sameBytes (bytesOf (preset (name)), bytes)) << name;
}

TEST_F (PresetLibraryTest, DefaultDeletedWhileRunningKeepsFolderOrderAtTop)
{
    for (const auto* name : { "Default", "Mid", "Air", "Low", "High" })
        write (name, makeState ({}));

    PresetManager manager (folder);
    EXPECT_EQ (manager.listPresets().getFirst().getFileName(), "Default.K340Preset");

    ASSERT_TRUE (preset ("Default").deleteFile());
    // With no argument this gives the raw folder order, read after Default is gone.
    const auto folderOrder = manager.fillTheFileArray ({});
    const auto list = manager.listPresets();
    ASSERT_EQ (list.size(), 4);
    // Without Default, the folder's first file keeps the top place.
    EXPECT_EQ (list.getFirst(), folderOrder.getFirst());

    // After that first entry the rest must already be in natural order.
    auto rest = namesOf (list);
    rest.remove (0);
    auto sorted = rest;
    sorted.sortNatural();
    EXPECT_EQ (rest, sorted);
}

TEST_F (PresetLibraryTest, SideFilesAreDeletedButHiddenPresetsKept)
{
    write ("Default", makeState ({}));
    // A side file whose content is not a state.
    const auto sideFile = write ("._Warm", juce::MemoryBlock ("\0\5\26\7Mac OS X", 12));
    // The side-file prefix alone does not get a file deleted: one holding a real state is kept.
    const auto copiedState = write ("._Kept", makeState ({}));
    // Hidden files are kept but not listed, whether or not they hold a state.
    const auto hiddenPreset = write (".Warm", makeState ({}));
    const auto hiddenJunk = write (".Junk", juce::MemoryBlock ("junk", 4));
    const auto notes = folder.getChildFile ("notes.txt");
    notes.replaceWithText ("not a preset");

    PresetManager manager (folder);
    // By the time the list returns, the side file must be gone.
    EXPECT_EQ (namesOf (manager.listPresets()), juce::StringArray ({ "Default" }));

    EXPECT_FALSE (sideFile.exists());
    EXPECT_TRUE (copiedState.existsAsFile());
    EXPECT_TRUE (hiddenPreset.existsAsFile());
    EXPECT_TRUE (hiddenJunk.existsAsFile());
    EXPECT_TRUE (notes.existsAsFile());
}

TEST_F (PresetLibraryTest, NewInstanceStartsFromDefaultCreatingItWhenMissing)
{
    const auto presets = root.getChildFile ("Fresh/Presets");
    PresetManager manager (presets);
    const auto state = makeState ({ { Globals::pVersion, "0.1.0" } });

    int calls = 0;
    // Counted so the test can see that the second start never asks for the current state.
    const auto currentState = [&] (juce::MemoryBlock& mb) { ++calls; mb = state; };

    const auto loaded = manager.loadStartupState (currentState);
    EXPECT_EQ (calls, 1);
    const auto created = presets.getChildFile ("Default.K340Preset");
    ASSERT_TRUE (created.existsAsFile());
    // The returned state is exactly what was written to the new Default file.
    EXPECT_TRUE (loaded == bytesOf (created));
    EXPECT_EQ (extraValues (created, Globals::pPresetIndex), juce::StringArray()) << "the state held no index entry";
    // The name entry is added as "Default", while the version from the current state is kept.
    EXPECT_EQ (extraValues (created, Globals::pPresetName), juce::StringArray ({ "Default" }));
    EXPECT_EQ (extraValues (created, Globals::pVersion), juce::StringArray ({ "0.1.0" }));

    // An existing Default preset in another letter case is used, never replaced.
    ASSERT_TRUE (created.moveFileTo (presets.getChildFile ("DEFAULT.K340Preset")));
    manager.loadStartupState (currentState);
    EXPECT_EQ (calls, 1);
    EXPECT_FALSE (created.exists());
}

TEST_F (PresetLibraryTest, EveryRewriteLeavesTheOriginalWhenInterrupted)
{
    PresetManager manager (folder);

    // Each case runs one writer of the manager; every one must reach the hook exactly once.
    struct Case { const char* name; std::function<void()> run; } cases[] = {
        { "renumber", [&] { manager.parseAndChangeTheIndexNumOFPresets (manager.listPresets()); } },
        { "rename", [&] { manager.setPresetNames (manager.listPresets()); } },
        { "global option", [&] { manager.setGlobalOption (2, Globals::pMeterThemeBtn, "EXTRA", 0); } },
        { "default preset entry", [&] { manager.setDefaultPresetParam (900, Globals::pWindowWidth, "EXTRA"); } },
        { "save", [&] { EXPECT_FALSE (manager.savePreset (preset ("Default"), makeState ({}))); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        folder.deleteRecursively();
        folder.createDirectory();
        // Deliberately out of step: position 0, name "Old", no theme entry.
        const auto original = makeState ({ { Globals::pPresetIndex, 4 }, { Globals::pPresetName, "Old" } });
        write ("Default", original);

        replacements = 0;
        PresetManager::beforeReplaceHook = failAfterTemporaryWritten;
        c.run();
        PresetManager::beforeReplaceHook = nullptr;

        // One commit was tried, the temporary looked right, and the original bytes survived it.
        EXPECT_EQ (replacements.load(), 1);
        EXPECT_TRUE (temporaryLookedRight.load());
        EXPECT_TRUE (sameBytes (bytesOf (preset ("Default")), original));
        // The abandoned temporary is gone and the folder still holds just the one preset.
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*.tmp"), 0) << "no temporary file left";
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, PresetManager::filePattern()), 1);
    }

    // The same pass without the fault goes through.
    manager.setPresetNames (manager.listPresets());
    EXPECT_EQ (extraValues (preset ("Default"), Globals::pPresetName), juce::StringArray ({ "Default" }));
}

TEST_F (PresetLibraryTest, ConcurrentPassesLoseNoChange)
{
    for (const auto* name : { "Default", "A", "B" })
        write (name, makeState ({ { Globals::pPresetIndex, 0 } }));

    // One option key per writer thread, so each key has a single writer.
    const juce::StringArray keys { pDimFXBtn, pColourBlindBtn, Globals::pMeterThemeBtn, Globals::pMeterRawInBtn };
    constexpr int rounds = 6;

    std::vector<std::thread> threads;
    for (const auto& key : keys)
        threads.emplace_back ([this, key]
        {
            PresetManager own (folder); // each instance has its own manager
            for (int i = 1; i <= rounds; ++i)
                own.setGlobalOption (i, key, "EXTRA", 0);
        });
    // A fifth manager keeps rescanning, which renumbers and renames the same files meanwhile.
    threads.emplace_back ([this]
    {
        PresetManager own (folder);
        for (int i = 0; i < rounds; ++i)
            own.rescan();
    });
    for (auto& t : threads)
        t.join();

    // Every file must end with each key at the last round's value 6; a lost update would leave an
    // older value.
    for (const auto* name : { "Default", "A", "B" })
        for (const auto& key : keys)
            EXPECT_EQ (extraValues (preset (name), key), juce::StringArray (juce::String (rounds))) << name << " " << key;
}

TEST_F (PresetLibraryTest, ResolvesPresetsForTheCommandLine)
{
    write ("Default", makeState ({}));
    const auto warm = write ("Warm Bus", makeState ({}));
    const auto elsewhere = root.getChildFile ("loose.K340Preset");
    // Only 10 bytes of a state: resolving a full path does not need a readable preset.
    elsewhere.replaceWithData (makeState ({}).getData(), 10);

    PresetManager manager (folder);
    // Names match without regard to case and with or without the extension; a full path is taken
    // as it is, even outside the folder.
    struct Case { juce::String query; juce::File expected; } cases[] = {
        { "Warm Bus", warm }, { "warm bus", warm }, { "Warm Bus.K340Preset", warm },
        { elsewhere.getFullPathName(), elsewhere }, { "Default", preset ("Default") },
    };
    for (const auto& c : cases)
    {
        juce::File found;
        EXPECT_TRUE (manager.resolvePreset (c.query, found).wasOk()) << c.query;
        EXPECT_EQ (found, c.expected) << c.query;
    }

    juce::File found;
    const auto missing = manager.resolvePreset ("Cold", found);
    EXPECT_TRUE (missing.failed());
    EXPECT_TRUE (missing.getErrorMessage().contains ("\"Cold\""));
    // On failure found stays an empty File.
    EXPECT_EQ (found, juce::File());

    // Each line is two spaces, the list index, two spaces and the preset name.
    EXPECT_EQ (PresetManager::formatPresetList (manager.listPresets()), "  0  Default\n  1  Warm Bus\n");
}

//==============================================================================
// Every fixture here was once rewritten, lost or blocked on by a pass over the folder.
TEST_F (PresetLibraryTest, RefusedAndOddFilesAreSkippedReportedAndLeftAlone)
{
    // Both valid presets start at index 3, out of step, so the pass must renumber them.
    write ("Default", makeState ({ { Globals::pPresetIndex, 3 } }));
    write ("Warm", makeState ({ { Globals::pPresetIndex, 3 } }));

    std::map<juce::String, juce::MemoryBlock> before;
    // The fixture bytes are kept to prove that no pass rewrites them.
    for (const auto* name : { "truncated", "deep-nesting", "processing-instruction", "short-invalid-utf8", "huge-exponent" })
    {
        ASSERT_TRUE (stateFixture (juce::String (name) + ".K340Preset").copyFileTo (preset (name)));
        before[name] = bytesOf (preset (name));
    }
    // A FIFO with a preset name; opening one for reading blocks until a writer appears, so the
    // pass must refuse it.
    ASSERT_EQ (::mkfifo (preset ("Pipe").getFullPathName().toRawUTF8(), 0600), 0);
    // A link named Dangling.K340Preset pointing at Gone, which does not exist.
    ASSERT_TRUE (folder.getChildFile ("Gone").createSymbolicLink (preset ("Dangling"), true));

    PresetManager manager (folder);
    const auto list = manager.rescan();
    manager.setGlobalOption (2, Globals::pMeterThemeBtn, "EXTRA", 0);
    manager.setDefaultPresetParam (800, Globals::pWindowWidth, "EXTRA");

    EXPECT_FALSE (namesOf (list).contains ("Pipe"));
    EXPECT_FALSE (namesOf (list).contains ("Dangling"));
    // Refused fixtures still count in the order: Default 0, deep-nesting, huge-exponent,
    // processing-instruction, short-invalid-utf8 and truncated 1 to 5, Warm 6; the FIFO and the
    // broken link take no place.
    EXPECT_EQ (extraValues (preset ("Warm"), Globals::pPresetIndex), juce::StringArray ({ "6.0" })) << "refused files keep their places";
    EXPECT_EQ (extraValues (preset ("Warm"), Globals::pMeterThemeBtn), juce::StringArray ({ "2" }));
    for (const auto& [name, bytes] : before)
        EXPECT_TRUE (sameBytes (bytesOf (preset (name)), bytes)) << name;

    std::map<juce::String, juce::String> skipped;
    // findSkippedFiles lists each refused file with a reason; they are keyed here by preset name.
    for (const auto& s : manager.findSkippedFiles())
        skipped[PresetManager::presetName (s.file)] = s.reason;

    struct Expected { const char* name; const char* reason; } expected[] = {
        { "truncated", "truncated: the length field promises 277 bytes" },
        { "deep-nesting", "nested deeper than 8 levels" },
        { "processing-instruction", "processing instruction" },
        { "short-invalid-utf8", "truncated" },
        { "huge-exponent", "not a number" },
        { "Pipe", "FIFO" },
        { "Dangling", "broken symbolic link" },
    };
    // Exactly seven files are skipped, and each reason must contain the expected phrase.
    EXPECT_EQ (skipped.size(), std::size (expected));
    for (const auto& e : expected)
        EXPECT_TRUE (skipped[e.name].contains (e.reason)) << e.name << ": " << skipped[e.name];
}

TEST_F (PresetLibraryTest, RewritesKeepTheModeAndGoThroughLinks)
{
    write ("Default", makeState ({}));
    const auto shared = write ("Shared", makeState ({ { Globals::pPresetIndex, 7 } }));
    ASSERT_EQ (::chmod (shared.getFullPathName().toRawUTF8(), 0640), 0);

    const auto elsewhere = root.getChildFile ("Elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory().wasOk());
    const auto real = elsewhere.getChildFile ("Real.K340Preset");
    real.replaceWithData (makeState ({ { Globals::pPresetIndex, 7 } }).getData(), makeState ({ { Globals::pPresetIndex, 7 } }).getSize());
    ASSERT_EQ (::chmod (real.getFullPathName().toRawUTF8(), 0604), 0);
    // A link in the folder to a file outside it.
    ASSERT_TRUE (real.createSymbolicLink (preset ("Linked"), true));

    PresetManager manager (folder);
    // Linked sorts before Shared, so Linked gets index 1 and Shared 2.
    EXPECT_EQ (namesOf (manager.rescan()), juce::StringArray ({ "Default", "Linked", "Shared" }));

    EXPECT_EQ (modeOf (shared), (mode_t) 0640);
    EXPECT_EQ (extraValues (shared, Globals::pPresetIndex), juce::StringArray ({ "2.0" }));

    EXPECT_TRUE (preset ("Linked").isSymbolicLink()) << "the link itself stays a link";
    EXPECT_EQ (preset ("Linked").getLinkedTarget(), real);
    // The rewrite reached the target through the link and named it after the link, not after Real.
    EXPECT_EQ (extraValues (real, Globals::pPresetIndex), juce::StringArray ({ "1.0" }));
    EXPECT_EQ (extraValues (real, Globals::pPresetName), juce::StringArray ({ "Linked" }));
    EXPECT_EQ (modeOf (real), (mode_t) 0604);
    EXPECT_EQ (elsewhere.getNumberOfChildFiles (juce::File::findFiles, "*"), 1) << "no temporary file left beside the target";
}

TEST_F (PresetLibraryTest, PassesWaitWhileAnotherProcessHoldsTheLockFile)
{
    write ("Default", makeState ({ { Globals::pPresetIndex, 0 } }));
    const auto before = bytesOf (preset ("Default"));

    // flock() locks belong to an open file: a descriptor of our own stands in for another process.
    const int other = ::open (PresetManager::lockFileFor (folder).getFullPathName().toRawUTF8(), O_RDWR | O_CREAT, 0666);
    ASSERT_GE (other, 0);
    ASSERT_EQ (::flock (other, LOCK_EX), 0);

    std::atomic<bool> done { false };
    // The pass runs on its own thread because it blocks waiting for the lock.
    std::thread pass ([&]
    {
        PresetManager manager (folder);
        manager.setGlobalOption (2, Globals::pMeterThemeBtn, "EXTRA", 0);
        done = true;
    });

    // 300 ms gives the pass time to finish had it not waited.
    juce::Thread::sleep (300);
    EXPECT_FALSE (done.load()) << "the pass ran while the folder was locked";
    EXPECT_TRUE (sameBytes (bytesOf (preset ("Default")), before));

    ::flock (other, LOCK_UN);
    ::close (other);
    // Once the lock is released, the blocked pass finishes and writes the option.
    pass.join();
    EXPECT_EQ (extraValues (preset ("Default"), Globals::pMeterThemeBtn), juce::StringArray ({ "2" }));

    // A lock never given back costs the pass its writes, not the file its content.
    const int stuck = ::open (PresetManager::lockFileFor (folder).getFullPathName().toRawUTF8(), O_RDWR);
    // This lock stays held until the descriptor is closed at the end of the test.
    ASSERT_EQ (::flock (stuck, LOCK_EX), 0);
    const auto locked = bytesOf (preset ("Default"));
    {
        PresetManager manager (folder);
        // With the lock held elsewhere, this FolderLock given 50 fails, and rewriteStateFile
        // returns false even for an edit that would empty the state.
        const PresetManager::FolderLock lock (manager, 50);
        EXPECT_FALSE (lock.acquired());
        EXPECT_FALSE (manager.rewriteStateFile (preset ("Default"), [] (juce::XmlElement& xml) { xml.deleteAllChildElements(); }));
    }
    EXPECT_TRUE (sameBytes (bytesOf (preset ("Default")), locked));
    ::close (stuck);
}

TEST_F (PresetLibraryTest, AFileSavedDuringAPassIsReadAgainNotOverwritten)
{
    write ("Default", makeState ({}));
    const auto a = write ("A", makeState ({ { Globals::pPresetName, "Old" } }));

    foreignSaves = 0;
    foreignSaveTarget = a;
    PresetManager::beforeReplaceHook = saveBehindThePassesBack;
    PresetManager manager (folder);
    // One global option pass; the hook saves A on its first commit attempt.
    manager.setGlobalOption (2, Globals::pMeterThemeBtn, "EXTRA", 0);
    PresetManager::beforeReplaceHook = nullptr;

    // The other save survives, with the option added on top of it.
    EXPECT_EQ (extraValues (a, Globals::pVuScrewSldr), juce::StringArray ({ "0.75" }));
    EXPECT_EQ (extraValues (a, Globals::pMeterThemeBtn), juce::StringArray ({ "2" }));
    EXPECT_EQ (extraValues (a, Globals::pPresetName), juce::StringArray ({ "A" }));
}

TEST_F (PresetLibraryTest, ReadOnlyLibraryReadsButNeverWrites)
{
    write ("Default", makeState ({ { Globals::pPresetIndex, 5 }, { pHissDimBtn, 1.0 } }));
    write ("._Side", juce::MemoryBlock ("junk", 4));
    write ("b", makeState ({ { Globals::pPresetIndex, 5 } }));
    // Every file in the folder, side files included, by name and bytes.
    const auto snapshot = [this]
    {
        std::map<juce::String, juce::MemoryBlock> files;
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*"))
            files[f.getFileName()] = bytesOf (f);
        return files;
    };
    const auto before = snapshot();

    std::unique_ptr<PresetManager> manager;
    {
        // The read-only mode is fixed when the manager is built; the scope ends before any call is
        // made.
        const PresetManager::ReadOnlyScope readOnly;
        manager = std::make_unique<PresetManager> (folder);
    }
    ASSERT_TRUE (manager->isReadOnly()) << "read-only for life once made in the scope";

    // Loading returns the stored Default bytes and writes nothing.
    const auto loaded = manager->loadStartupState ([] (juce::MemoryBlock& mb) { mb = makeState ({}); });
    EXPECT_TRUE (sameBytes (loaded, before.at ("Default.K340Preset")));
    manager->rescan();
    manager->setDefaultPresetParam (800, Globals::pWindowWidth, "EXTRA");
    // Saving a new preset fails, and none of the writers above may change the folder.
    EXPECT_FALSE (manager->savePreset (preset ("New"), makeState ({})));

    // Options: read from the files, changed for this session only.
    EXPECT_EQ (manager->getGlobalOption (pHissDimBtn, "EXTRA").toString(), "1.0");
    // Kept for the session only: the value read back below changes while the files do not.
    manager->setGlobalOption (0.0, pHissDimBtn, "EXTRA", 0);
    {
        GlobalOptionWriter writer (*manager);
        writer.post (GlobalOptionWriter::meterTheme, 2);
        // Nothing is left pending after the post, yet reading the theme option returns the new
        // value.
        EXPECT_FALSE (writer.isPending());
    }
    EXPECT_EQ (manager->getGlobalOption (pHissDimBtn, "EXTRA").toString(), "0.0");
    EXPECT_EQ (manager->getGlobalOption (Globals::pMeterThemeBtn, "EXTRA").toString(), "2");
    EXPECT_FLOAT_EQ (manager->readStartupOptions (1.0f).hissDim, 0.0f);

    // Same file count and the same bytes for each file, so the side file was not deleted either.
    const auto after = snapshot();
    EXPECT_EQ (after.size(), before.size());
    for (const auto& [name, bytes] : before)
        EXPECT_TRUE (after.count (name) && sameBytes (after.at (name), bytes)) << name;

    // Without a Default preset a read-only library creates none.
    folder.deleteRecursively();
    // With the folder gone, loading returns an empty block and does not recreate the folder.
    EXPECT_TRUE (manager->loadStartupState ([] (juce::MemoryBlock& mb) { mb = makeState ({}); }).isEmpty());
    EXPECT_FALSE (folder.exists());
}
