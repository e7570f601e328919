/*
 * Turns a table of factory presets, each holding only the settings that differ from the parameter
 * defaults, into ordinary preset files. valuesOf expands a table entry to every parameter's value,
 * makeState wraps those values in the same XML state a saved preset has, and statusOf reads a file
 * back to tell whether it still holds those values. installNew and restore share one sequence:
 * check that the library is writable and the folder exists, take the folder lock, read the hidden
 * list of names already offered, write the preset files, then write the list again. The hidden
 * list is the state shared between runs and is what keeps a deleted factory preset deleted.
 */
#include "presets/FactoryPresets.h"

#include "plugin/Globals.h"
#include "plugin/StateIO.h"
#include "presets/GlobalOptions.h"
#include "presets/PresetManager.h"

#include <cmath>

namespace FactoryPresets
{
namespace
{
// Switch positions, named as the plug-in shows them.
constexpr float on = 1.0f, off = 0.0f;
constexpr float ips15 = 0.0f, ips30 = 1.0f;
constexpr float tape900 = 0.0f, tape456 = 1.0f;
// Mod. Mode stores Slow as 1 and Fast as 0, the opposite order to the speed and formula switches
// above.
constexpr float slow = 1.0f, fast = 0.0f;
// These are the indexes that setParameter turns into echo times of 0.25, 0.125 and 0.0625 seconds.
constexpr float dly7_5 = 0.0f, dly15 = 1.0f, dly30 = 2.0f;
} // namespace

// Only what differs from the defaults (15 ips, 900, tape in, Wow and Flutter 10, Mod. Mode
// Slow, Stage Focus 2). Each value was chosen by ear on generated drums, bass, a vocal-like
// voice and a mix, and checked with the analyser; the user guide lists what each one is for.
const std::vector<Preset>& table()
{
    // Built once, on the first call, as a function-local static, so the returned reference stays
    // valid for the rest of the program. Each key is looked up by Globals::findParam, and values
    // outside a parameter's range are clamped in valuesOf.
    static const std::vector<Preset> presets {
        { "Bass - Hot 456",
          "456 at 15 ips driven hard: round, compressed low end with audible harmonics",
          { { "Formula SW", tape456 }, { "IPS SW", ips15 }, { "Input", 3.0f }, { "Output", -2.0f },
            { "Bias LO Range", 3.0f }, { "Bias HI Range", -2.0f }, { "Modulation SW", off } } },

        { "Bus - Glue 15 ips",
          "900 at 15 ips a little above reference: gentle compression and head bump for a mix bus",
          { { "Input", 3.0f }, { "Output", -2.5f }, { "Wow", 4.0f }, { "Flutter", 4.0f } } },

        { "Bus - Narrow Focus",
          "draws a too-wide mix towards the centre, steady pitch, for mono-compatible buses",
          { { "Stage Focus", 0.0f }, { "Center SW", on }, { "Input", 1.0f }, { "Modulation SW", off } } },

        { "Drums - Warm 15 ips 456",
          "456 at 15 ips pushed: rounder transients, thicker kick and softer cymbals",
          { { "Formula SW", tape456 }, { "Input", -3.0f }, { "Output", 2.5f }, { "Bias LO Range", 2.0f },
            { "Modulation SW", off } } },

        { "Echo - Long Tape",
          "dark repeating tape echo of about 350 ms for leads and vocal throws",
          { { "DLY SW", on }, { "DLY Ips", dly7_5 }, { "DLY Offset", 10.0f }, { "DLY FB", 60.0f },
            { "DLY Blend", 30.0f }, { "DLY LP", 3500.0f }, { "DLY HP", 150.0f } } },

        { "Echo - Slapback",
          "single short tape slap of about 110 ms for vocals and guitars",
          { { "DLY SW", on }, { "DLY Ips", dly30 }, { "DLY Offset", 5.0f }, { "DLY FB", 0.0f },
            { "DLY Blend", 30.0f }, { "DLY LP", 6000.0f }, { "DLY HP", 120.0f } } },

        { "FX - Flanged Tape",
          "two-machine flanging: the modulated copy sweeps against the direct signal",
          { { "Flange SW", on }, { "Mod. Mode", slow }, { "Wow", 60.0f }, { "Flutter", 0.0f }, { "Output", 2.0f } } },

        { "Lo-fi - Worn Cassette",
          "band-limited, wobbly and hissy like a tired cassette copy",
          { { "Formula SW", tape456 }, { "Lo-fi SW", on }, { "Lo-fi Range", -1.0f }, { "Wow", 45.0f },
            { "Flutter", 40.0f }, { "Mod. Mode", fast }, { "Hiss", 45.0f }, { "HS Gain", -1.5f },
            { "Input", 3.0f }, { "Output", 0.0f } } },

        { "Lo-fi - Old Radio",
          "a small loudspeaker's band with a little drift and noise, for intros and breakdowns",
          { { "Lo-fi SW", on }, { "Lo-fi Range", 5.0f }, { "Wow", 15.0f }, { "Flutter", 25.0f },
            { "Hiss", 30.0f }, { "Input", 2.0f }, { "Output", 2.0f } } },

        { "Master - Clean 30 ips 900",
          "the cleanest machine: 900 at 30 ips near reference level, no wow or flutter",
          { { "IPS SW", ips30 }, { "Input", -2.0f }, { "Output", 2.0f }, { "Modulation SW", off } } },

        { "Pads - Gentle Wow",
          "slow pitch drift that makes sustained pads and keys breathe",
          { { "Wow", 40.0f }, { "Flutter", 8.0f }, { "Mod. Mode", slow }, { "HS Gain", -1.5f } } },

        { "Vocal - Air 30 ips",
          "900 at 30 ips with lifted highs: open top end and soft de-harshing on voices",
          { { "IPS SW", ips30 }, { "HS Gain", 2.5f }, { "Bias HI Range", 2.0f }, { "Input", 1.0f },
            { "Modulation SW", off } } },
    };
    return presets;
}

namespace
{
// The leading dot hides the file on Unix-like systems.
const juce::String installedListName { ".K340FactoryPresets" };

// Tag names are compared without regard to letter case.
bool tagIs (const juce::XmlElement& e, const juce::String& type) { return e.getTagName().equalsIgnoreCase (type); }

// Real value of every parameter for this preset, in table order.
std::array<float, Globals::NumParams> valuesOf (const Preset& preset)
{
    // Starts from zero, then every slot the parameter table covers gets that parameter's default.
    std::array<float, Globals::NumParams> values {};
    const auto& params = Globals::paramTable();
    for (size_t i = 0; i < params.size(); ++i)
        values[i] = params[i].defaultValue;
    for (const auto& [key, value] : preset.settings)
    {
        const int index = Globals::findParam (key);
        jassert (index >= 0); // a misspelt name in the table; the tests catch it
        if (index >= 0)
            values[(size_t) index] = juce::jlimit (params[(size_t) index].minimum, params[(size_t) index].maximum, value);
    }
    return values;
}

// Returns null when the file cannot be loaded or does not parse as XML, so callers never have to
// handle a partial read.
std::unique_ptr<juce::XmlElement> readXmlFile (const juce::File& file)
{
    juce::MemoryBlock data;
    if (StateIO::loadFile (file, data) != StateIO::ReadStatus::ok)
        return {};
    auto read = StateIO::readXml (data);
    return read.status == StateIO::ReadStatus::ok ? std::move (read.xml) : nullptr;
}

// The first file the library lists that counts as the Default preset. Null when there is none, and
// makeState then keeps the table's Hiss Dim and copies no options.
std::unique_ptr<juce::XmlElement> readDefaultPreset (PresetManager& library)
{
    for (const auto& file : library.fillTheFileArray ({}))
        if (PresetManager::isDefaultPreset (file))
            return readXmlFile (file);
    return {};
}

juce::StringArray readInstalledList (const juce::File& folder)
{
    // Read like a state file: never blocks on a FIFO, never reads a huge file.
    juce::MemoryBlock data;
    juce::StringArray names;
    // A missing or unreadable list leaves names empty, so every factory preset counts as not yet
    // offered.
    if (StateIO::loadFile (installedListFile (folder), data) == StateIO::ReadStatus::ok)
        names.addLines (data.toString());
    names.trim();
    names.removeEmptyStrings();
    return names;
}

bool writeInstalledList (const juce::File& folder, juce::StringArray names)
{
    // Removal ignores letter case, so a name added twice, or added in different case, is stored
    // once. names is taken by value, so the caller's list is left as it was.
    names.removeDuplicates (true);
    const auto text = names.joinIntoString ("\n") + "\n";
    juce::MemoryBlock data (text.toRawUTF8(), text.getNumBytesAsUTF8());
    // The whole file is replaced through PresetManager::replaceFile rather than appended to.
    return PresetManager::replaceFile (installedListFile (folder), data);
}

bool writePreset (PresetManager& library, const Preset& preset, const juce::File& file, const juce::XmlElement* defaultPreset)
{
    return library.savePreset (file, makeState (preset, defaultPreset));
}
} // namespace

juce::File installedListFile (const juce::File& presetsFolder)
{
    return presetsFolder.getChildFile (installedListName);
}

juce::MemoryBlock makeState (const Preset& preset, const juce::XmlElement* defaultPreset)
{
    const auto& params = Globals::paramTable();
    auto values = valuesOf (preset);

    // "Hiss Dim" is a switch of the whole machine: a factory preset keeps the user's choice.
    if (defaultPreset != nullptr)
        for (auto* child : defaultPreset->getChildIterator())
            if (tagIs (*child, Globals::pJUCETree) && child->getStringAttribute ("id") == pHissDimBtn)
                values[Globals::HissDim] = (float) child->getDoubleAttribute ("value");

    juce::XmlElement root (Globals::PluginNameInPresetFile);
    for (size_t i = 0; i < params.size(); ++i)
    {
        // One child per parameter, in table order, with the parameter's id and real value.
        auto* p = root.createNewChildElement (Globals::pJUCETree);
        p->setAttribute ("id", *params[i].id);
        p->setAttribute ("value", (double) values[i]);
    }

    auto addExtra = [&root] (const juce::String& id, const juce::var& value)
    {
        auto* e = root.createNewChildElement (Globals::pEXTRATree);
        e->setAttribute ("id", id);
        e->setAttribute ("value", value.toString());
    };
    // The index is written as 0, and statusOf ignores the index, name and option entries.
    addExtra (Globals::pPresetIndex, 0);
    addExtra (Globals::pPresetName, preset.name);

    // The machine-wide options as the Default preset holds them, so loading a factory preset
    // carries the same options as loading any other.
    if (defaultPreset != nullptr)
        for (int option = 0; option < GlobalOptions::numOptions; ++option)
        {
            // For each option, the first extra entry in the Default preset whose first attribute
            // is the option's key is copied with its second attribute as the value. Options the
            // Default does not hold are left out.
            const auto& key = GlobalOptions::keyOf ((GlobalOptions::Option) option);
            for (auto* child : defaultPreset->getChildIterator())
                if (tagIs (*child, Globals::pEXTRATree) && child->getNumAttributes() > 1 && child->getAttributeValue (0) == key)
                {
                    addExtra (key, child->getAttributeValue (1));
                    break;
                }
        }

    juce::MemoryBlock data;
    StateIO::writeXml (root, data);
    return data;
}

FileStatus statusOf (const Preset& preset, const juce::File& file)
{
    if (! file.existsAsFile())
        return FileStatus::missing;

    // Bytes that are not a readable state count as changed, so restore keeps them unless force is
    // given.
    const auto xml = readXmlFile (file);
    if (xml == nullptr)
        return FileStatus::changed; // someone else's bytes under this name: not ours to judge

    const auto wanted = valuesOf (preset);
    const auto& params = Globals::paramTable();
    for (size_t i = 0; i < params.size(); ++i)
    {
        // Skipped because makeState copies Hiss Dim from the Default preset, so it can rightly
        // differ from the table.
        if ((int) i == Globals::HissDim)
            continue;
        // getChildByAttribute returns the first child with that id whatever its tag, so an extra
        // entry sharing a parameter's id also makes the file count as changed.
        const auto* entry = xml->getChildByAttribute ("id", *params[i].id);
        if (entry == nullptr || ! tagIs (*entry, Globals::pJUCETree))
            return FileStatus::changed;
        // The tolerance scales with the parameter's maximum: a maximum of 100 allows a difference
        // of 0.01, while any maximum of 1 or below allows 0.0001.
        const double tolerance = 1e-4 * juce::jmax (1.0, (double) std::abs (params[i].maximum));
        // A missing value attribute reads as NaN. Comparisons with NaN are false, so the isnan
        // check is what marks that case as changed.
        if (std::abs (entry->getDoubleAttribute ("value", std::nan ("")) - (double) wanted[i]) > tolerance
            || std::isnan (entry->getDoubleAttribute ("value", std::nan (""))))
            return FileStatus::changed;
    }
    return FileStatus::unchanged;
}

juce::File fileFor (const PresetManager& library, const Preset& preset)
{
    const auto fileName = juce::String (preset.name) + Globals::PresetExtention;
    // Only the folder itself is searched, not its subfolders. The name is matched ignoring case,
    // so on a case-sensitive file system an existing file differing only in case is treated as
    // this preset's file rather than written beside it.
    for (const auto& existing : library.presetsFolder.findChildFiles (juce::File::findFiles, false, PresetManager::filePattern()))
        if (existing.getFileName().equalsIgnoreCase (fileName))
            return existing;
    return library.presetsFolder.getChildFile (fileName);
}

int installNew (PresetManager& library)
{
    // A read-only library, or a folder that cannot be created, installs nothing and reports 0.
    if (library.isReadOnly() || ! library.presetsFolder.createDirectory().wasOk())
        return 0;

    // The lock is held until the function returns, covering the reading of the list, the preset
    // writes and the rewrite of the list.
    const PresetManager::FolderLock lock (library);
    if (! lock.acquired())
        return 0;

    auto offered = readInstalledList (library.presetsFolder);
    std::vector<const Preset*> fresh;
    // contains ignores letter case here, matching the way the list removes duplicates.
    for (const auto& preset : table())
        if (! offered.contains (preset.name, true))
            fresh.push_back (&preset);
    if (fresh.empty())
        return 0; // every start after the first ends here

    // The Default preset is read once and used for every preset written in this call.
    const auto defaultPreset = readDefaultPreset (library);
    int written = 0;
    bool listChanged = false;

    for (const auto* next : fresh)
    {
        const auto& preset = *next;
        const auto file = fileFor (library, preset);
        // A file of that name is the user's (or an earlier install's): it stays as it is.
        if (! file.exists())
        {
            if (! writePreset (library, preset, file, defaultPreset.get()))
                continue; // try again next start
            ++written;
        }
        // A preset whose name was already taken is still added to the list, so it is never offered
        // again even after that file goes away.
        offered.add (preset.name);
        listChanged = true;
    }

    // The list file is rewritten only when at least one name was added.
    if (listChanged)
        writeInstalledList (library.presetsFolder, offered);
    return written;
}

RestoreReport restore (PresetManager& library, bool force)
{
    RestoreReport report;
    // When nothing can be written, every factory preset is reported as failed and the folder is
    // left untouched.
    if (library.isReadOnly() || ! library.presetsFolder.createDirectory().wasOk())
    {
        for (const auto& preset : table())
            report.failed.add (preset.name);
        return report;
    }

    const PresetManager::FolderLock lock (library);
    if (! lock.acquired())
    {
        for (const auto& preset : table())
            report.failed.add (preset.name);
        return report;
    }
    auto defaultPreset = readDefaultPreset (library);
    // A Default holding only the parameter defaults is written only when no Default could be read
    // and no file of that name exists. A file that exists but is unreadable is left as it is.
    if (defaultPreset == nullptr && ! library.presetsFolder.getChildFile ("Default" + Globals::PresetExtention).exists())
    {
        // Before the plug-in ever ran: without a Default, new instances would start from
        // whichever factory preset the folder lists first.
        const Preset defaults { "Default", "the parameter defaults", {} };
        library.savePreset (library.presetsFolder.getChildFile ("Default" + Globals::PresetExtention), makeState (defaults, nullptr));
    }
    auto offered = readInstalledList (library.presetsFolder);

    for (const auto& preset : table())
    {
        const auto file = fileFor (library, preset);
        const auto status = statusOf (preset, file);
        // Files that already match need no write and are reported in no list.
        if (status == FileStatus::unchanged)
            continue;
        if (status == FileStatus::changed && ! force)
        {
            report.keptChanged.add (preset.name);
            continue;
        }
        if (! writePreset (library, preset, file, defaultPreset.get()))
        {
            report.failed.add (preset.name);
            continue;
        }
        (status == FileStatus::missing ? report.restored : report.overwritten).add (preset.name);
        // Restored names are added to the list, so installNew will not offer them again. A name
        // that is already there is stored once, because writeInstalledList removes duplicates.
        offered.add (preset.name);
    }

    writeInstalledList (library.presetsFolder, offered);
    // The list file is written on every restore, and then the library rescans the folder.
    library.rescan();
    return report;
}
} // namespace FactoryPresets
