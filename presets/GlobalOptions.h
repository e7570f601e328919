#pragma once

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>

class PresetManager;

// Machine-wide options: EXTRA entries written into every preset file that already holds EXTRA
// entries, read back from the Default preset. Over a read-only library (an offline render) a
// change holds for this session only and no file is touched.
class GlobalOptions
{
public:
    enum Option { dimFX, colourBlind, meterTheme, vuScrew, meterRawIn, hissDim, oversampling, numOptions };

    explicit GlobalOptions (PresetManager& presetLibrary) : library (presetLibrary) {}

    // File work on the calling thread; from the audio thread go through GlobalOptionWriter.
    void set (const juce::var& value, const juce::String& id, const juce::String& type, const juce::var& defaultValue);
    // The stored text, or the integer -1 when there is none.
    juce::var get (const juce::String& id, const juce::String& type);

    static bool isAbsent (const juce::var& v) { return v.isInt() && (int) v == -1; }

    // The three options a processor reads when it prepares to play, from one read of the
    // Default preset. An absent "Hiss Dim" option falls back to the instance's own parameter,
    // an absent dimming option to dimmingDefault.
    struct Startup
    {
        float dimFX = 1.0f;
        float hissDim = 0.0f;
        float colourBlind = 0.0f;
    };
    Startup readStartup (float hissDimParameter, float dimmingDefault = 1.0f);

    // The oversampling factor new instances start with: 1, 2 or 4 (1 when none is stored).
    int readOversamplingFactor();
    // 1, 2 or 4 for a stored factor; 0 for anything else.
    static int parseOversamplingFactor (const juce::var& stored);

    // This session's value of an option, in place of the stored one. Any thread, real-time safe.
    void setSessionValue (Option option, double value) noexcept;

    static const juce::String& keyOf (Option option);
    // -1 for a key that is not a global option.
    static int optionOf (const juce::String& id);
    // Integer options are stored as "2", the others as "2.0".
    static bool isIntegerOption (Option option) noexcept;
    static juce::var asStored (Option option, double value);

private:
    struct SessionValue
    {
        std::atomic<double> value { 0.0 };
        std::atomic<bool> set { false };
    };

    std::unique_ptr<juce::XmlElement> readSource();
    juce::var find (const juce::XmlElement* root, const juce::String& id, const juce::String& type) const;

    PresetManager& library;
    std::array<SessionValue, numOptions> session;
};

//==============================================================================
// Global options set from any thread, written into the preset files later on the message
// thread. "Hiss Dim" automation can arrive on the audio thread, where rewriting every preset
// file is out of the question: a post only stores the value and raises a flag (atomics, no
// allocation, no lock); a timer on the message thread does one file pass per changed option,
// however many posts came in between. Over a read-only library a post only sets the session's
// value.
class GlobalOptionWriter : private juce::Timer
{
public:
    using Option = GlobalOptions::Option;
    static constexpr auto dimFX = GlobalOptions::dimFX, colourBlind = GlobalOptions::colourBlind,
                          meterTheme = GlobalOptions::meterTheme, vuScrew = GlobalOptions::vuScrew,
                          meterRawIn = GlobalOptions::meterRawIn, hissDim = GlobalOptions::hissDim,
                          oversampling = GlobalOptions::oversampling;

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

    static const juce::String& keyOf (Option option) { return GlobalOptions::keyOf (option); }
    static bool isIntegerOption (Option option) noexcept { return GlobalOptions::isIntegerOption (option); }

private:
    void timerCallback() override;

    struct Slot
    {
        std::atomic<double> value { 0.0 };
        std::atomic<bool> pending { false };
    };

    PresetManager& manager;
    std::array<Slot, GlobalOptions::numOptions> slots;
};
