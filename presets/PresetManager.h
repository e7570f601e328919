#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/Globals.h"

#include <array>
#include <atomic>
#include <functional>

// The preset library: a folder of state files shared by every instance on the machine.
// The list is rebuilt from the folder whenever it is needed; the files themselves carry
// their position and name as EXTRA entries, and the global options as further EXTRA entries.
//
// Every rewrite of a file is a whole-file replacement in one step (temporary file in the same
// folder, then rename), and the read-modify-write passes of all instances in the process take
// turns, so two passes never lose each other's changes.
class PresetManager
{
public:
    explicit PresetManager (juce::File folder = Globals::getPresetsFolder());

    juce::File presetsFolder;

    //==============================================================================
    // Matching files in folder order. Side files "._name" that hold no valid state are
    // deleted; no file whose name begins with "." is listed.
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
    // folder has none, then orders, renumbers and names the list.
    juce::Array<juce::File> buildLibrary (const std::function<void (juce::MemoryBlock&)>& currentState);
    // buildLibrary, then the content of the first preset (empty when it cannot be read).
    juce::MemoryBlock loadStartupState (const std::function<void (juce::MemoryBlock&)>& currentState);

    //==============================================================================
    // Global options: EXTRA entries written into every preset file that already holds EXTRA
    // entries, read back from the Default preset. Both do file work on the calling thread;
    // from the audio thread go through GlobalOptionWriter.
    void setGlobalOption (const juce::var& value, const juce::String& id, const juce::String& type,
                          const juce::var& defaultValue);
    // The stored text, or the integer -1 when there is none.
    juce::var getGlobalOption (const juce::String& id, const juce::String& type);

    static bool isAbsentOption (const juce::var& v) { return v.isInt() && (int) v == -1; }

    // The three options a processor reads when it prepares to play, from one read of the
    // Default preset. An absent "Hiss Dim" option falls back to the instance's own parameter,
    // an absent dimming option to dimmingDefault.
    struct StartupOptions
    {
        float dimFX = 1.0f;
        float hissDim = 0.0f;
        float colourBlind = 0.0f;
    };
    StartupOptions readStartupOptions (float hissDimParameter, float dimmingDefault = 1.0f);

    // Writes an EXTRA entry straight into the Default preset file(s); the live state is untouched.
    void setDefaultPresetParam (const juce::var& value, const juce::String& id, const juce::String& type);

    // Replaces a preset file's whole content (save, save as). False when it could not be written;
    // the old content is then intact.
    bool savePreset (const juce::File& file, const juce::MemoryBlock& state);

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

    // Writes data to a temporary file beside target, then renames it over target.
    static bool replaceFile (const juce::File& target, const juce::MemoryBlock& data);

    // Called with the complete temporary file just before it replaces its target; returning
    // false abandons the replacement as an interrupted write would. Lets tests count and
    // break writes; null in normal use.
    static inline std::atomic<bool (*) (const juce::File& temporary)> beforeReplaceHook { nullptr };

    // Shared by every instance in the process: one file pass at a time.
    static juce::CriticalSection& fileLock();

private:
    // Reads a K340 state file, applies edit to its XML and writes it back when the bytes change.
    // Files that hold no K340 state are left alone.
    bool rewriteStateFile (const juce::File& file, const std::function<void (juce::XmlElement&)>& edit);
    std::unique_ptr<juce::XmlElement> readOptionSource();
    static juce::var findOption (const juce::XmlElement* root, const juce::String& id, const juce::String& type);
};

//==============================================================================
// Global options set from any thread, written into the preset files later on the message
// thread. "Hiss Dim" automation can arrive on the audio thread, where rewriting every preset
// file is out of the question: a post only stores the value and raises a flag (atomics, no
// allocation, no lock); a timer on the message thread does one file pass per changed option,
// however many posts came in between.
class GlobalOptionWriter : private juce::Timer
{
public:
    enum Option { dimFX, colourBlind, meterTheme, vuScrew, meterRawIn, hissDim, numOptions };

    explicit GlobalOptionWriter (PresetManager& manager, int intervalMs = 200);
    // Writes what is still pending, so a change made just before closing is kept.
    ~GlobalOptionWriter() override;

    // Any thread, real-time safe.
    void post (Option option, double value) noexcept;
    // By option key; false for a key that is not a global option.
    bool post (const juce::String& id, double value) noexcept;

    bool isPending() const noexcept;

    // Message thread: writes every pending option now. Returns how many were written.
    int flush();

    static const juce::String& keyOf (Option option);
    // Integer options are stored as "2", the others as "2.0".
    static bool isIntegerOption (Option option) noexcept;

private:
    void timerCallback() override;

    struct Slot
    {
        std::atomic<double> value { 0.0 };
        std::atomic<bool> pending { false };
    };

    PresetManager& manager;
    std::array<Slot, numOptions> slots;
};
