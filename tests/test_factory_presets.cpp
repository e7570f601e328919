/*
 * Checks the factory preset library from the table outwards. It checks that the built-in table has
 * valid names and in-range settings. It checks that a plugin instance started on an emptied
 * presets folder installs the presets once, and that later starts respect the user's deletions and
 * edits. It checks that restore brings back deleted presets and, with force, overwrites changed
 * ones, and that machine-wide options and Hiss Dim carry into installed files. It checks that the
 * command line installs only on request, and that every preset rendered over noise stays finite,
 * bounded and unlike Default. The fixture wipes the real presets folder and flips the static
 * PresetManager::installsFactoryPresets flag, so these tests share on-disk and static state with
 * anything else using that folder.
 */
#include <gtest/gtest.h>

#include "cli/CommandLine.h"
#include "cli/Render.h"
#include "plugin/Globals.h"
#include "plugin/PluginProcessor.h"
#include "plugin/StateIO.h"
#include "presets/FactoryPresets.h"
#include "presets/PresetManager.h"

#include <cmath>
#include <set>

namespace
{
// Keeps the listing's order, so the result can be compared element by element with an expected
// name list.
juce::StringArray namesOf (const juce::Array<juce::File>& files)
{
    juce::StringArray names;
    for (const auto& f : files)
        names.add (PresetManager::presetName (f));
    return names;
}

// Returns whatever StateIO loaded as Base64 text, so two reads of one file can be compared as
// strings to show it was not rewritten.
juce::String bytesOf (const juce::File& f)
{
    juce::MemoryBlock m;
    StateIO::loadFile (f, m);
    return m.toBase64Encoding();
}

// Records a test failure if the file does not load, then looks for the child element whose "id"
// attribute equals id and reads its "value". NaN comes back when the XML cannot be read or no such
// child exists, so an EXPECT_NEAR or EXPECT_FLOAT_EQ against it fails instead of passing on some
// default.
float parameterIn (const juce::File& preset, const juce::String& id)
{
    juce::MemoryBlock m;
    EXPECT_EQ (StateIO::loadFile (preset, m), StateIO::ReadStatus::ok);
    auto read = StateIO::readXml (m);
    if (read.xml == nullptr)
        return std::nanf ("");
    const auto* e = read.xml->getChildByAttribute ("id", id);
    return e != nullptr ? (float) e->getDoubleAttribute ("value") : std::nanf ("");
}

// Installing is off for the other tests; these switch it on and start from an empty folder.
struct FactoryPresetTest : ::testing::Test
{
    // The real presets folder from Globals, not a temporary one, so SetUp and TearDown really
    // delete the user's presets location.
    juce::File folder = Globals::getPresetsFolder();

    void SetUp() override
    {
        // Deleting before the flag is switched on guarantees the first instance in each test sees
        // a fresh machine.
        folder.deleteRecursively();
        PresetManager::installsFactoryPresets = true;
    }
    void TearDown() override
    {
        // The flag goes back off before cleanup, so no later test in the run starts with
        // installing enabled.
        PresetManager::installsFactoryPresets = false;
        folder.deleteRecursively();
    }

    // What a host does when it creates an instance.
    static void startInstance() { PluginProcessor processor; }

    // Builds the path from the name exactly as given; a name in another case gives a different
    // path string.
    juce::File presetFile (const juce::String& name) const { return folder.getChildFile (name + Globals::PresetExtention); }

    // Names in table order; callers sort them when they need the listing order.
    static juce::StringArray factoryNames()
    {
        juce::StringArray names;
        for (const auto& p : FactoryPresets::table())
            names.add (p.name);
        return names;
    }

    // Stdout and stderr are merged into out, so both normal output and error messages can be
    // searched with contains.
    static int run (const juce::StringArray& args, juce::String& out)
    {
        juce::MemoryOutputStream o, e;
        const int code = k340cli::runCommandLine (args, o, e);
        out = o.toString() + e.toString();
        return code;
    }
};
} // namespace

// ASSERT_GE on the parameter index stops the test at the first unknown key, because a -1 index
// would otherwise be used to read paramTable.
TEST (FactoryPresetTable, NamesAndSettingsAreValid)
{
    const auto& table = FactoryPresets::table();
    EXPECT_GE (table.size(), 10u);
    std::set<juce::String> seen;
    for (const auto& preset : table)
    {
        const juce::String name (preset.name);
        // Names are stored lower-cased, so "Warm" and "WARM" would be reported as duplicates.
        EXPECT_TRUE (seen.insert (name.toLowerCase()).second) << "duplicate " << name;
        // A factory preset called Default in any case would clash with the machine's own Default
        // preset.
        EXPECT_FALSE (name.equalsIgnoreCase ("Default"));
        EXPECT_EQ (juce::File::createLegalFileName (name), name) << "not a portable file name";
        EXPECT_GT (juce::String (preset.purpose).length(), 20) << name;
        for (const auto& [key, value] : preset.settings)
        {
            const int index = Globals::findParam (key);
            ASSERT_GE (index, 0) << name << ": unknown parameter " << key;
            const auto& info = Globals::paramTable()[(size_t) index];
            EXPECT_GE (value, info.minimum) << name << ": " << key;
            EXPECT_LE (value, info.maximum) << name << ": " << key;
            EXPECT_NE (index, (int) Globals::HissDim) << "Hiss Dim belongs to the machine, not a preset";
            EXPECT_NE (index, (int) Globals::Bypass) << name;
        }
    }
}

// A fresh machine gets the factory presets after Default, in library order, as ordinary
// presets; the ones the user deletes or changes are left alone on every later start.
TEST_F (FactoryPresetTest, FirstStartInstallsThemAfterDefaultAndLaterStartsRespectTheUser)
{
    startInstance();

    PresetManager library;
    // Default is expected first and the factory presets after it in ascending alphabetical order,
    // whatever their order in the table.
    auto expected = factoryNames();
    expected.sort (true);
    expected.insert (0, "Default");
    const auto listed = library.listPresets();
    ASSERT_EQ (namesOf (listed), expected);
    for (int i = 0; i < listed.size(); ++i)
    {
        juce::MemoryBlock m;
        ASSERT_EQ (StateIO::loadFile (listed[i], m), StateIO::ReadStatus::ok);
        auto read = StateIO::readXml (m);
        ASSERT_EQ (read.status, StateIO::ReadStatus::ok) << listed[i].getFileName();
        // The stored preset index must equal the listing position: Default holds 0 and the
        // alphabetically first factory preset holds 1.
        EXPECT_EQ ((double) StateIO::getEXTRAState (juce::ValueTree::fromXml (*read.xml), Globals::pPresetIndex, "EXTRA"), (double) i)
            << "renumbered like every preset";
    }
    {
        // Loaded and saved again without a change, a factory preset still counts as unchanged.
        PluginProcessor processor;
        // A sibling of the presets folder, so the resaved copy never appears in the library
        // listing.
        const auto resaved = folder.getSiblingFile ("resaved.K340Preset");
        for (const auto& preset : FactoryPresets::table())
        {
            EXPECT_EQ (FactoryPresets::statusOf (preset, presetFile (preset.name)), FactoryPresets::FileStatus::unchanged) << preset.name;
            ASSERT_TRUE (processor.loadPreset (presetFile (preset.name)));
            juce::MemoryBlock state;
            processor.getStateInformation (state);
            ASSERT_TRUE (resaved.replaceWithData (state.getData(), state.getSize()));
            // statusOf must treat whatever a load-and-save round trip through the processor
            // changes as no edit of the preset.
            EXPECT_EQ (FactoryPresets::statusOf (preset, resaved), FactoryPresets::FileStatus::unchanged) << preset.name;
        }
        resaved.deleteFile();
    }

    // The user deletes one, saves different settings over another and keeps a preset of their own.
    const auto& deleted = FactoryPresets::table()[1];
    // Indices 1 and 2 are safe because the table test requires at least ten entries.
    const auto& changed = FactoryPresets::table()[2];
    ASSERT_TRUE (presetFile (deleted.name).deleteFile());
    {
        PluginProcessor processor;
        ASSERT_TRUE (processor.loadPreset (presetFile (changed.name)));
        // Input at -6 makes the saved file differ from its factory settings; the same state is
        // also saved as the user's own "Mine".
        k340cli::setParameter (processor, Globals::Input, -6.0f);
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        ASSERT_TRUE (processor.getPresetManager().savePreset (presetFile (changed.name), state));
        ASSERT_TRUE (processor.getPresetManager().savePreset (presetFile ("Mine"), state));
    }
    const auto changedBytes = bytesOf (presetFile (changed.name));

    // Two further starts show the user's choices hold on every later start, not only the next one.
    startInstance();
    startInstance();
    EXPECT_FALSE (presetFile (deleted.name).exists()) << "a deleted factory preset must stay deleted";
    EXPECT_EQ (bytesOf (presetFile (changed.name)), changedBytes);
    EXPECT_EQ (FactoryPresets::statusOf (changed, presetFile (changed.name)), FactoryPresets::FileStatus::changed);

    // Restoring brings back the deleted one and keeps the changed one.
    auto report = FactoryPresets::restore (library, false);
    EXPECT_EQ (report.restored, juce::StringArray ({ deleted.name }));
    EXPECT_EQ (report.keptChanged, juce::StringArray ({ changed.name }));
    EXPECT_TRUE (report.overwritten.isEmpty());
    EXPECT_EQ (FactoryPresets::statusOf (deleted, presetFile (deleted.name)), FactoryPresets::FileStatus::unchanged);
    EXPECT_NEAR (parameterIn (presetFile (changed.name), pInputSldr), -6.0f, 1e-4);

    // With force the changed one gets its factory settings back; the user's own preset stays.
    report = FactoryPresets::restore (library, true);
    EXPECT_TRUE (report.restored.isEmpty());
    EXPECT_EQ (report.overwritten, juce::StringArray ({ changed.name }));
    EXPECT_EQ (FactoryPresets::statusOf (changed, presetFile (changed.name)), FactoryPresets::FileStatus::unchanged);
    EXPECT_NEAR (parameterIn (presetFile ("Mine"), pInputSldr), -6.0f, 1e-4);
    // The listing holds every factory preset plus Default and "Mine".
    EXPECT_EQ (library.listPresets().size(), FactoryPresets::table().size() + 2);
}

TEST_F (FactoryPresetTest, AUserFileWithAFactoryNameIsNeverReplacedAtInstall)
{
    const auto& taken = FactoryPresets::table()[0];
    ASSERT_TRUE (folder.createDirectory());
    // An upper-cased factory name holding plain text stands for a user's own file that only
    // differs from the factory name in case.
    const auto userFile = folder.getChildFile (juce::String (taken.name).toUpperCase() + Globals::PresetExtention);
    ASSERT_TRUE (userFile.replaceWithText ("my own notes, not a state"));

    startInstance();
    EXPECT_EQ (userFile.loadFileAsString(), "my own notes, not a state");
    // Passes when no separate file was written under the factory spelling, or when that path names
    // the same file as the user's.
    EXPECT_FALSE (presetFile (taken.name).existsAsFile() && presetFile (taken.name) != userFile);
    // fileFor finds the user's file under the factory name, and statusOf reports it as changed
    // rather than as a missing preset.
    EXPECT_EQ (FactoryPresets::statusOf (taken, FactoryPresets::fileFor (PresetManager(), taken)),
               FactoryPresets::FileStatus::changed);
}

TEST_F (FactoryPresetTest, OptionsAndHissDimOfTheMachineCarryIntoInstalledPresets)
{
    // A machine whose Default preset already holds the classic meter theme and hiss dimming.
    {
        // Installing is off while this processor runs, so only Default is written, carrying meter
        // theme 2; the flag is restored before the scope ends.
        PresetManager::installsFactoryPresets = false;
        PluginProcessor processor;
        processor.getPresetManager().setGlobalOption (2, Globals::pMeterThemeBtn, Globals::pEXTRATree, 0);
        PresetManager::installsFactoryPresets = true;
    }
    juce::MemoryBlock defaultState;
    ASSERT_EQ (StateIO::loadFile (presetFile ("Default"), defaultState), StateIO::ReadStatus::ok);
    {
        // The Default preset's Hiss Dim parameter is the machine's switch.
        auto xml = StateIO::readXml (defaultState).xml;
        ASSERT_NE (xml, nullptr);
        // Only PARAM elements whose id is the Hiss Dim parameter get value 1, and the edited XML
        // is written back over Default.
        for (auto* e : xml->getChildIterator())
            if (e->getStringAttribute ("id") == pHissDimBtn && e->hasTagName ("PARAM"))
                e->setAttribute ("value", 1.0);
        StateIO::writeXml (*xml, defaultState);
        ASSERT_TRUE (presetFile ("Default").replaceWithData (defaultState.getData(), defaultState.getSize()));
    }

    // The install that follows reads both the meter theme option and Hiss Dim from the machine's
    // Default and copies them into each new factory file.
    startInstance();
    const auto file = presetFile (FactoryPresets::table()[0].name);
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_FLOAT_EQ (parameterIn (file, pHissDimBtn), 1.0f);
    EXPECT_EQ (FactoryPresets::statusOf (FactoryPresets::table()[0], file), FactoryPresets::FileStatus::unchanged)
        << "the machine's Hiss Dim is no change of the preset";
    juce::MemoryBlock m;
    StateIO::loadFile (file, m);
    const auto tree = juce::ValueTree::fromXml (*StateIO::readXml (m).xml);
    EXPECT_EQ ((int) StateIO::getEXTRAState (tree, Globals::pMeterThemeBtn, "EXTRA"), 2);
}

TEST_F (FactoryPresetTest, CommandLineRestoresOnlyWhenAskedAndRendersNeverInstall)
{
    juce::String out;
    // An offline command on a fresh machine writes nothing, factory presets included.
    ASSERT_EQ (run ({ "presets" }, out), 0) << out;
    // A plain listing command must create no factory file on a fresh machine.
    EXPECT_FALSE (presetFile (FactoryPresets::table()[0].name).exists());

    ASSERT_EQ (run ({ "presets", "--restore-factory" }, out), 0) << out;
    // After a restore from the command line, Default is still listed first, so new instances start
    // from it.
    EXPECT_EQ (PresetManager().listPresets().getFirst().getFileName(), "Default.K340Preset")
        << "new instances must not start from a factory preset";
    for (const auto& name : factoryNames())
    {
        EXPECT_TRUE (presetFile (name).existsAsFile()) << name;
        EXPECT_TRUE (out.contains ("restored     " + name)) << out;
    }

    // A second restore finds every factory preset present and reports that there is nothing to do.
    ASSERT_EQ (run ({ "presets", "--restore-factory" }, out), 0);
    EXPECT_TRUE (out.startsWith ("Nothing to restore")) << out;

    // Both misuses exit with code 1 and print a message naming the problem.
    EXPECT_EQ (run ({ "presets", "--force" }, out), 1);
    EXPECT_TRUE (out.contains ("--force goes with --restore-factory")) << out;
    EXPECT_EQ (run ({ "presets", "--restore-factory", "--all" }, out), 1);
    EXPECT_TRUE (out.contains ("unknown option \"--all\"")) << out;
}

//==============================================================================
// Every factory preset over noise, at two rates, mono and stereo: finite, bounded, and
// clearly different from Default.
namespace
{
// Holds the rendered buffer and its RMS measured over the final two thirds.
struct Render
{
    juce::AudioBuffer<float> out;
    double rms = 0.0;
};

// One second of input, for example 44100 samples at 44.1 kHz, drawn from Random(340), so every
// preset and the reference get identical noise.
Render renderNoise (const juce::MemoryBlock& preset, double rate, int channels)
{
    const int n = (int) (1.0 * rate);
    juce::AudioBuffer<float> in (channels, n);
    juce::Random random (340);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < n; ++i)
            in.setSample (ch, i, 0.35f * (random.nextFloat() * 2.0f - 1.0f)); // about -14 dBFS RMS

    PluginProcessor processor;
    k340cli::RenderSettings settings;
    settings.preset = preset;
    // A fixed render seed keeps any randomness inside the render reproducible between the
    // reference and each preset.
    settings.seed = 7;
    Render r;
    r.out = k340cli::render (processor, in, rate, settings);
    // Summing starts at n / 3, for example sample 14700 at 44.1 kHz, so the opening third is left
    // out of the level.
    double sum = 0.0;
    for (int ch = 0; ch < r.out.getNumChannels(); ++ch)
        for (int i = n / 3; i < r.out.getNumSamples(); ++i)
            sum += juce::square ((double) r.out.getSample (ch, i));
    r.rms = std::sqrt (sum / (channels * (r.out.getNumSamples() - n / 3)));
    return r;
}

// Computes the RMS of the sample-by-sample difference over the same last two thirds, relative to
// the reference RMS, in dB. For example, a difference a tenth as loud as the reference gives -20
// dB.
double residualDb (const Render& a, const Render& reference)
{
    double sum = 0.0;
    const int n = reference.out.getNumSamples();
    for (int ch = 0; ch < reference.out.getNumChannels(); ++ch)
        for (int i = n / 3; i < n; ++i)
            sum += juce::square ((double) a.out.getSample (ch, i) - reference.out.getSample (ch, i));
    const double rms = std::sqrt (sum / (reference.out.getNumChannels() * (n - n / 3)));
    return 20.0 * std::log10 (rms / reference.rms);
}
} // namespace

TEST (FactoryPresetSound, EveryPresetIsFiniteBoundedAndAudiblyDifferentFromDefault)
{
    // A table-shaped entry with no settings gives the state of plain parameter defaults to compare
    // against.
    const auto defaultState = FactoryPresets::makeState ({ "Default", "the parameter defaults", {} }, nullptr);

    // Two rates times two channel counts gives four reference renders, and every preset is
    // compared at each.
    for (const double rate : { 44100.0, 96000.0 })
    {
        for (const int channels : { 1, 2 })
        {
            const auto reference = renderNoise (defaultState, rate, channels);
            // A silent reference would make the dB ratio in residualDb meaningless.
            ASSERT_GT (reference.rms, 0.01);

            for (const auto& preset : FactoryPresets::table())
            {
                SCOPED_TRACE (juce::String (preset.name) + " at " + juce::String (rate) + " Hz, "
                              + juce::String (channels) + " channel(s)");
                const auto r = renderNoise (FactoryPresets::makeState (preset, nullptr), rate, channels);
                const auto levels = k340cli::measure (r.out);
                float worst = 0.0f;
                bool finite = true;
                for (int ch = 0; ch < r.out.getNumChannels(); ++ch)
                    for (int i = 0; i < r.out.getNumSamples(); ++i)
                    {
                        finite = finite && std::isfinite (r.out.getSample (ch, i));
                        worst = std::max (worst, std::abs (r.out.getSample (ch, i)));
                    }
                ASSERT_TRUE (finite);
                // 1.5 in linear terms is about +3.5 dBFS of peak.
                EXPECT_LT (worst, 1.5f) << "peak " << levels.peakDb << " dBFS";
                EXPECT_GT (r.rms, 0.02) << "the preset must not mute the signal";
                // -18 dB of residual is what a plain 1 dB level change leaves.
                EXPECT_GT (residualDb (r, reference), -18.0);
            }
        }
    }
}
