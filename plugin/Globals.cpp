/*
 * Holds the single description of every host parameter and the helpers built on it. These cover
 * lookup by identifier or name, value-to-text and text-to-value conversion, the per-user data
 * folders, and the seed drawn from an instance's generator. The layout builder and any code that
 * looks parameters up by index read the same table. Its row order must match the Param enum.
 */
#include "plugin/Globals.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace Globals
{
const std::array<ParamInfo, NumParams>& paramTable()
{
    using T = TextFormat;
    // Built once on first use; C++ makes that first initialisation thread-safe. Columns follow
    // ParamInfo: id, display name, switch, minimum, maximum, interval, skew, symmetric skew,
    // default, text format, "k" input. Rows must stay in Param order, because the index is the
    // host position.
    static const std::array<ParamInfo, NumParams> table {{
        { &pInfoDump,         "InfoDump",      true,  0, 1, 1, 1, false, 0, T::empty, false },
        { &pBypassBtn,        "Bypass",        true,  0, 1, 1, 1, false, 0, T::onOff, false },
        { &pPhaseBtn,         "Polarity Flip", true,  0, 1, 1, 1, false, 0, T::onOff, false },
        { &pWidenerSldr,      "Stage Focus",   false, 0, 2, 1, 1, false, 2, T::plain, false },
        { &pWidenerStageBtn,  "Center SW",     true,  0, 1, 1, 1, false, 0, T::onOff, false },
        { &pDeCiActvBtn,      "DLY SW",        true,  0, 1, 1, 1, false, 0, T::onOff, false },
        { &pDeCiRateSldr,     "DLY Ips",       false, 0, 2, 1, 1, false, 0, T::ips3, false },
        { &pDeCiFeedbackSldr, "DLY FB",        false, 0, 100, 0.1f, 1, false, 0, T::oneDp, false },
        { &pDeCiOffsetSldr,   "DLY Offset",    false, 0, 10, 0.01f, 1, false, 0, T::twoDp, false },
        { &pDeCiBlendSldr,    "DLY Blend",     false, 0, 100, 0.1f, 1, false, 50, T::oneDp, false },
        { &pDeCiLPSldr,       "DLY LP",        false, 500, 21000, 0.1f, 1, false, 21000, T::hz, true },
        { &pDeCiHPSldr,       "DLY HP",        false, 1, 2000, 0.1f, 1, false, 1, T::hz, true },
        { &pInputSldr,        "Input",         false, -18, 18, 0.01f, 0.8f, true, 0, T::gain, false },
        { &pOutputSldr,       "Output",        false, -18, 18, 0.01f, 0.8f, true, 0, T::gain, false },
        { &pHissSldr,         "Hiss",          false, 0, 100, 1, 2, false, 0, T::percent, false },
        { &pHissDimBtn,       "Hiss Dim",      true,  0, 1, 1, 1, false, 0, T::onOff, false },
        { &pShelfPosBtn,      "SHLF Pos SW",   true,  0, 1, 1, 1, false, 0, T::onOff, false },
        { &pLSActvBtn,        "LS SW",         true,  0, 1, 1, 1, false, 1, T::onOff, false },
        { &pLSGainSldr,       "LS Gain",       false, -10, 10, 0.01f, 1, false, 0, T::gain, false },
        { &pHSActvBtn,        "HS SW",         true,  0, 1, 1, 1, false, 1, T::onOff, false },
        { &pHSGainSldr,       "HS Gain",       false, -10, 10, 0.01f, 1, false, 0, T::gain, false },
        { &pTapeIpsSldr,      "IPS SW",        true,  0, 1, 1, 1, false, 0, T::ips2, false },
        { &pTapeModelSldr,    "Formula SW",    true,  0, 1, 1, 1, false, 0, T::formula, false },
        { &pTapeModeSldr,     "Tape SW",       true,  0, 1, 1, 1, false, 0, T::thru, false },
        { &pLofiBtn,          "Lo-fi SW",      true,  0, 1, 1, 1, false, 0, T::onOff, false },
        { &pLofiRangeSldr,    "Lo-fi Range",   false, -10, 10, 0.1f, 1, false, 0, T::oneDp, false },
        { &pLowBiasActvBtn,   "Bias LO SW",    true,  0, 1, 1, 1, false, 1, T::onOff, false },
        { &pLowBiasSldr,      "Bias LO Range", false, -10, 10, 0.1f, 1, false, 0, T::oneDp, false },
        { &pHighBiasActvBtn,  "Bias HI SW",    true,  0, 1, 1, 1, false, 1, T::onOff, false },
        { &pHighBiasSldr,     "Bias HI Range", false, -10, 10, 0.1f, 1, false, 0, T::oneDp, false },
        { &pWFActvBtn,        "Modulation SW", true,  0, 1, 1, 1, false, 1, T::onOff, false },
        { &pModModeSWSldr,    "Mod. Mode",     true,  0, 1, 1, 1, false, 1, T::slowFast, false },
        { &pWPercSldr,        "Wow",           false, 0, 100, 0.1f, 1, false, 10, T::oneDp, false },
        { &pFPercSldr,        "Flutter",       false, 0, 100, 0.1f, 1, false, 10, T::oneDp, false },
        { &pFlangeBtn,        "Flange SW",     true,  0, 1, 1, 1, false, 0, T::onOff, false },
    }};
    return table;
}

int findParam (const juce::String& idOrName)
{
    const auto& table = paramTable();
    // Identifiers are matched exactly first, and display names only after that, without regard to
    // case. When two entries match, the earlier one wins.
    for (int i = 0; i < NumParams; ++i)
        if (*table[(size_t) i].id == idOrName)
            return i;
    for (int i = 0; i < NumParams; ++i)
        if (idOrName.equalsIgnoreCase (table[(size_t) i].name))
            return i;
    return -1;
}

static juce::String printfText (const char* format, double value)
{
    char buffer[64];
    // snprintf cuts the text to fit the 64-byte buffer, so an oversized result is truncated
    // instead of overrunning it.
    std::snprintf (buffer, sizeof (buffer), format, value);
    return juce::String (buffer);
}

juce::String valueToText (TextFormat format, float v)
{
    switch (format)
    {
        case TextFormat::empty:    return {};
        // Every two-state format treats any value above 0.5 as the second state.
        case TextFormat::onOff:    return v > 0.5f ? "ON" : "OFF";
        case TextFormat::slowFast: return v > 0.5f ? "Slow" : "Fast";
        case TextFormat::thru:     return v > 0.5f ? "THRU" : "ON";
        case TextFormat::ips2:     return v > 0.5f ? "30" : "15";
        case TextFormat::formula:  return v > 0.5f ? "456" : "900";
        // Only exactly 0 and exactly 1 read as 7.5 and 15; any other value reads as 30 Ips.
        case TextFormat::ips3:     return v == 0.0f ? "7.5 Ips" : (v == 1.0f ? "15 Ips" : "30 Ips");
        case TextFormat::plain:    return printfText ("%g", v);
        case TextFormat::oneDp:    return printfText ("%.1f", v);
        case TextFormat::twoDp:    return printfText ("%.2f", v);
        // The value is first cut toward zero at three decimals, then printf rounds it to two:
        // 1.2349 becomes 1.234 and prints as "1.23".
        case TextFormat::gain:     return printfText ("%.2f", std::trunc ((double) v * 1000.0) / 1000.0);
        // Values of 1000 and up are shown in kilohertz: 2500 prints as "2.5 kHz", 850 as "850.0
        // Hz".
        case TextFormat::hz:       return v < 1000.0f ? printfText ("%.1f", v) + " Hz"
                                                      : printfText ("%.1f", v / 1000.0) + " kHz";
        // Anything below 1 reads as OFF; otherwise %g drops trailing zeros, so 40 prints as "40%".
        case TextFormat::percent:  return v < 1.0f ? juce::String ("OFF") : printfText ("%g", v) + "%";
    }
    return {};
}

float textToValue (const juce::String& text, bool kiloInput)
{
    // With kiloInput, a trailing k or K multiplies by 1000: "2.5k" reads as 2500. Other text is
    // read by JUCE's getFloatValue.
    if (kiloInput && (text.endsWithChar ('k') || text.endsWithChar ('K')))
        return text.dropLastCharacters (1).getFloatValue() * 1000.0f;
    return text.getFloatValue();
}

juce::File getDataRoot()
{
    juce::File base;
    // XDG_DATA_HOME counts only when it is set and is an absolute path; an empty or relative value
    // falls back to ~/.local/share.
    if (const char* xdg = std::getenv ("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/')
        base = juce::File (juce::String::fromUTF8 (xdg));
    else
        base = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share");
    return base.getChildFile (MakerFolderName).getChildFile (PluginFolderName);
}

juce::File getPresetsFolder()    { return getDataRoot().getChildFile ("Presets"); }
juce::File getUserGuidesFolder() { return getDataRoot().getChildFile ("User Guides"); }

float getAnalogSeed (k340::Random& rng)
{
    // The modulo gives 0 to 9999, so the result runs from 0 to 0.9999 in steps of 0.0001.
    return (float) (rng.nextRand() % 10000) / 10000.0f;
}
} // namespace Globals
