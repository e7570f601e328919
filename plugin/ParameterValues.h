#pragma once

#include "plugin/Globals.h"

#include <array>
#include <atomic>

// Host parameter values as last set, with the editor's enable flags and a change mark per
// parameter: any thread stores a value and marks it; the audio thread takes the marked values
// at the start of its next block. "Hiss Dim" is process-wide, so its value lives in the shared
// switches.
class ParameterValues
{
public:
    ParameterValues();

    float get (Globals::Param p) const noexcept;
    // Stores the value and marks it for the audio thread.
    void set (Globals::Param p, float value) noexcept;

    // Controls the editor can switch off without moving them; while off, the chain gets the
    // control's neutral value. The others always read enabled.
    static bool canBeSwitchedOff (Globals::Param p) noexcept;
    bool isEnabled (Globals::Param p) const noexcept { return enableFlags[(size_t) p].load (std::memory_order_relaxed) != 0; }
    void setEnabled (Globals::Param p, bool enabled) noexcept { enableFlags[(size_t) p].store (enabled ? 1 : 0); }

    // The parameter with this id, or -1.
    static int find (const juce::String& id);

    // Audio thread: fn (param, value, enabled) for every marked parameter, clearing its mark.
    template <typename Fn>
    void takeChanges (Fn&& fn)
    {
        if (anyChanged.exchange (false, std::memory_order_acquire))
            for (int p = 0; p < Globals::NumParams; ++p)
                if (changed[(size_t) p].exchange (false, std::memory_order_acquire))
                    fn ((Globals::Param) p, get ((Globals::Param) p), isEnabled ((Globals::Param) p));
    }

    // Drops every mark (all values are about to be handed over at once).
    void clearChanges() noexcept;

private:
    ProcessWideSwitches& switches = ProcessWideSwitches::shared();
    std::array<std::atomic<float>, Globals::NumParams> values;
    std::array<std::atomic<int>, Globals::NumParams> enableFlags;
    std::array<std::atomic<bool>, Globals::NumParams> changed;
    std::atomic<bool> anyChanged { false };
};
