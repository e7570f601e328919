#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/Globals.h"
#include "presets/GlobalOptions.h"

#include <atomic>
#include <functional>
#include <vector>

// The preset library: a folder of state files shared by every instance and every process on
// the machine. The list is rebuilt from the folder whenever it is needed; the files themselves
// carry their position and name as EXTRA entries, and the global options as further EXTRA
// entries (GlobalOptions).
//
// What others wrote is never lost or altered: every rewrite is a whole-file replacement in one
// step (temporary file beside the target, then rename) that keeps the file's mode, goes
// through a symbolic link to its target, and is abandoned when the file changed since it was
// read; read-modify-write passes take turns across threads and, through an advisory lock file
// in the folder, across processes; a file the state reader refuses is never written.
class PresetManager
{
public:
    explicit PresetManager (juce::File folder = Globals::getPresetsFolder());

    juce::File presetsFolder;

    // A read-only library reads presets and options but never writes, creates or deletes a
    // file; option changes then hold for the session only. A manager made while a
    // ReadOnlyScope exists (for example inside a processor an offline render constructs) is
    // read-only for its whole life.
    bool isReadOnly() const noexcept { return readOnly; }
    void setReadOnly (bool shouldBeReadOnly) noexcept { readOnly = shouldBeReadOnly; }

    struct ReadOnlyScope
    {
        ReadOnlyScope() noexcept { ++readOnlyScopes; }
        ~ReadOnlyScope() { --readOnlyScopes; }
        JUCE_DECLARE_NON_COPYABLE (ReadOnlyScope)
    };

    //==============================================================================
    // Matching regular files in folder order (FIFOs, devices and broken links are left out).
    // Side files "._name" that hold no valid state are deleted; no file whose name begins
    // with "." is listed.
    juce::Array<juce::File> fillTheFileArray (juce::Array<juce::File> files);
    // Swaps the first Default preset (any letter case) into position 0.
    static juce::Array<juce::File> pushTheDefaultToTop (juce::Array<juce::File> files);
    // Orders positions 1 ... n-1 by name, ignoring case; position 0 stays where it is.
    static juce::Array<juce::File> sortThePresetsAlphabetically (juce::Array<juce::File> files);
    // Writes each file's position into its index entries (none is added).
    juce::Array<juce::File> parseAndChangeTheIndexNumOFPresets (juce::Array<juce::File> files);
    // Writes each file's name into its name entry, adding the entry where it is missing.
    juce::Array<juce::File> setPresetNames (juce::Array<juce::File> files);

    // Listing: the preset list in library order, file contents untouched.
    juce::Array<juce::File> listPresets();
    // Full pass: listing, renumbering and renaming.
    juce::Array<juce::File> rescan();
    // Full pass of a new instance: creates the Default preset from currentState when the
    // folder has none, installs the factory presets this folder has not been offered yet
    // (FactoryPresets), then orders, renumbers and names the list. Read-only: the listing alone.
    juce::Array<juce::File> buildLibrary (const std::function<void (juce::MemoryBlock&)>& currentState);
    // buildLibrary, then the content of the first preset (empty when it cannot be read).
    juce::MemoryBlock loadStartupState (const std::function<void (juce::MemoryBlock&)>& currentState);

    // Files named like presets that the passes leave alone, and why: not regular files, and
    // files the state reader refuses.
    struct SkippedFile
    {
        juce::File file;
        juce::String reason;
    };
    std::vector<SkippedFile> findSkippedFiles();

    //==============================================================================
    GlobalOptions& globalOptions() noexcept { return options; }

    // The processor's option calls, answered by globalOptions().
    void setGlobalOption (const juce::var& value, const juce::String& id, const juce::String& type,
                          const juce::var& defaultValue) { options.set (value, id, type, defaultValue); }
    juce::var getGlobalOption (const juce::String& id, const juce::String& type) { return options.get (id, type); }
    GlobalOptions::Startup readStartupOptions (float hissDimParameter, float dimmingDefault = 1.0f)
    {
        return options.readStartup (hissDimParameter, dimmingDefault);
    }
    static bool isAbsentOption (const juce::var& v) { return GlobalOptions::isAbsent (v); }

    // Writes an EXTRA entry straight into the Default preset file(s); the live state is untouched.
    void setDefaultPresetParam (const juce::var& value, const juce::String& id, const juce::String& type);

    // Replaces a preset file's whole content (save, save as). False when it could not be written;
    // the old content is then intact.
    bool savePreset (const juce::File& file, const juce::MemoryBlock& state);

    // Reads a state file, applies edit to its XML and writes it back when the bytes change.
    // Files that hold no K340 state are left alone. False when nothing could be written.
    bool rewriteStateFile (const juce::File& file, const std::function<void (juce::XmlElement&)>& edit);

    //==============================================================================
    // Command-line helpers. A preset is found by file path, or by name in the library
    // (exact first, then ignoring case).
    juce::Result resolvePreset (const juce::String& nameOrPath, juce::File& result);
    // One line per preset: its index and its name.
    static juce::String formatPresetList (const juce::Array<juce::File>& list);

    static juce::String filePattern() { return "*" + Globals::PresetExtention; }
    static bool isDefaultPreset (const juce::File& file);
    // File name without its extension; empty when nothing would be left.
    static juce::String presetName (const juce::File& file);
    // The advisory lock file that read-modify-write passes over folder hold.
    static juce::File lockFileFor (const juce::File& folder) { return folder.getChildFile (".K340Presets.lock"); }

    // Writes data to a temporary file beside target (through a symbolic link, beside the file
    // it points to), gives it target's mode, then renames it over target. With expected given,
    // the replacement is abandoned when target no longer holds exactly those bytes.
    static bool replaceFile (const juce::File& target, const juce::MemoryBlock& data,
                             const juce::MemoryBlock* expected = nullptr);

    // Called with the complete temporary file just before it replaces its target; returning
    // false abandons the replacement as an interrupted write would. Lets tests count and
    // break writes; null in normal use.
    static inline std::atomic<bool (*) (const juce::File& temporary)> beforeReplaceHook { nullptr };

    // Whether a new instance installs the factory presets. On in the product; the test program
    // turns it off so that tests which build their own small libraries see only their files.
    static inline std::atomic<bool> installsFactoryPresets { true };

    // Held around every read-modify-write pass: reentrant within a thread, one holder at a time
    // in the process, and an exclusive advisory lock on the folder's lock file across processes
    // (given up after timeoutMs, when the pass then writes nothing).
    class FolderLock
    {
    public:
        explicit FolderLock (const PresetManager& manager, int timeoutMs = 10000);
        ~FolderLock();
        // False when another process kept the folder locked for the whole timeout.
        bool acquired() const noexcept { return ok; }

    private:
        bool ok = true;
        JUCE_DECLARE_NON_COPYABLE (FolderLock)
    };

private:
    static inline std::atomic<int> readOnlyScopes { 0 };
    bool readOnly = false;
    GlobalOptions options { *this };
};

