/*
 * Stores each host parameter's latest value, enable flag and change mark in atomics. get and set
 * send HissDim to the process-wide switches and every other parameter to the local array. set
 * marks the parameter for takeChanges, and clearChanges drops all marks before a full hand-over.
 */
#include "plugin/ParameterValues.h"

using namespace Globals;

ParameterValues::ParameterValues()
{
    for (int i = 0; i < NumParams; ++i)
        // The process-wide "Hiss Dim" value may already be on in another instance.
        if (i != HissDim)
            values[(size_t) i].store (paramTable()[(size_t) i].defaultValue);
    // Every parameter starts enabled, including those that cannot be switched off.
    for (auto& f : enableFlags)
        f.store (1);
    for (auto& c : changed)
        c.store (false);
}

float ParameterValues::get (Param p) const noexcept
{
    if (p == HissDim)
        return switches.hissDim.load (std::memory_order_relaxed);
    return values[(size_t) p].load (std::memory_order_relaxed);
}

void ParameterValues::set (Param p, float value) noexcept
{
    if (p == HissDim)
        switches.hissDim.exchange (value);
    else
        values[(size_t) p].exchange (value);
    // The per-parameter mark is stored before anyChanged. A takeChanges that sees anyChanged set
    // then also finds this mark.
    changed[(size_t) p].store (true, std::memory_order_release);
    anyChanged.store (true, std::memory_order_release);
}

bool ParameterValues::canBeSwitchedOff (Param p) noexcept
{
    switch ((int) p) // a short list: the rest are not named
    {
        case Wow: case Flutter: case LofiRange: case DlyHP: case DlyLP: case DlyFB: case DlyOffset:
        case DlyBlend: case LSGain: case HSGain: case BiasLoRange: case BiasHiRange: case HissLevel:
            return true;
        default:
            return false;
    }
}

int ParameterValues::find (const juce::String& id)
{
    // This is a linear scan of the parameter table. Ids outside it, such as the dim-FX option key,
    // return -1.
    for (int p = 0; p < NumParams; ++p)
        if (*paramTable()[(size_t) p].id == id)
            return p;
    return -1;
}

void ParameterValues::clearChanges() noexcept
{
    anyChanged.store (false);
    for (auto& c : changed)
        c.store (false);
}
