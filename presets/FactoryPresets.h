#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

class PresetManager;

// The presets that ship with the plug-in: a table of names and the settings that differ from
// the parameter defaults, turned into ordinary preset files on demand.
//
// They are installed once: a hidden list in the presets folder remembers every factory preset
// that was ever offered, so one the user deleted does not come back on the next start. A file
// that already carries a factory preset's name is never overwritten unless the user asks for
// it (restore with force), and nothing else in the folder is touched.
namespace FactoryPresets
{
struct Preset
{
    const char* name;
    const char* purpose;                                // one line for the guide and the listing
    std::vector<std::pair<const char*, float>> settings; // display name or id, real value
};

const std::vector<Preset>& table();

// The hidden file listing the factory presets already offered in this folder.
juce::File installedListFile (const juce::File& presetsFolder);

// The preset's state: every parameter at its default or the table's value, with the machine's
// "Hiss Dim" switch and global options taken over from defaultPreset when given.
juce::MemoryBlock makeState (const Preset& preset, const juce::XmlElement* defaultPreset);

enum class FileStatus { missing, unchanged, changed };
// Compares the parameters only: index, name and option entries change in normal use.
FileStatus statusOf (const Preset& preset, const juce::File& file);
// The file a factory preset lives in (an existing one of that name in any letter case first).
juce::File fileFor (const PresetManager& library, const Preset& preset);

// First run: writes every factory preset not yet offered in this folder whose name is free.
// Returns how many files were written. Nothing happens in a read-only library.
int installNew (PresetManager& library);

struct RestoreReport
{
    juce::StringArray restored;    // were missing, written again
    juce::StringArray overwritten; // had been changed, replaced (force)
    juce::StringArray keptChanged; // had been changed, left alone
    juce::StringArray failed;      // could not be written
};
// Writes the missing factory presets again, and with force also those whose settings were
// changed; then renumbers the library. Needs a writable library.
RestoreReport restore (PresetManager& library, bool force);
} // namespace FactoryPresets
