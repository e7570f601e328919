#pragma once

#include <juce_core/juce_core.h>

#include "dsp/Decibels.h"
#include "dsp/primitives/Random.h"

#include <array>
#include <atomic>

// Identifier strings shared by the processor, the state, the presets and the editor.
// Parameter identifiers are what hosts and saved sessions store: never change them.

inline const juce::String pInfoDump         { "sw_k340_infodump_btn" };
inline const juce::String pBypassBtn        { "sw_k340_bypass_btn" };
inline const juce::String pPhaseBtn         { "sw_k340_pol_btn" };
inline const juce::String pWidenerSldr      { "sw_k340_widener_sldr" };
inline const juce::String pWidenerStageBtn  { "sw_k340_widenerstage_sldr" };
inline const juce::String pDeCiActvBtn      { "sw_k340_deciactv_btn" };
inline const juce::String pDeCiRateSldr     { "sw_k340_decirate_sldr" };
inline const juce::String pDeCiFeedbackSldr { "sw_k340_decifb_sldr" };
inline const juce::String pDeCiOffsetSldr   { "sw_k340_decioffset_sldr" };
inline const juce::String pDeCiBlendSldr    { "sw_k340_deciblend_sldr" };
inline const juce::String pDeCiLPSldr       { "sw_k340_decilp_sldr" };
inline const juce::String pDeCiHPSldr       { "sw_k340_decihp_sldr" };
inline const juce::String pInputSldr        { "sw_k340_input_sldr" };
inline const juce::String pOutputSldr       { "sw_k340_output_sldr" };
inline const juce::String pHissSldr         { "sw_k340_hiss_sldr" };
inline const juce::String pHissDimBtn       { "sw_k340_hissdim_sldr" };
inline const juce::String pShelfPosBtn      { "sw_k340_shelfPos_btn" };
inline const juce::String pLSActvBtn        { "sw_k340_lsactv_btn" };
inline const juce::String pLSGainSldr       { "sw_k340_lsgain_sldr" };
inline const juce::String pHSActvBtn        { "sw_k340_hsactv_btn" };
inline const juce::String pHSGainSldr       { "sw_k340_hsgain_sldr" };
inline const juce::String pTapeIpsSldr      { "sw_k340_tapeips_sldr" };
inline const juce::String pTapeModelSldr    { "sw_k340_tapemodel_sldr" };
inline const juce::String pTapeModeSldr     { "sw_k340_tapemode_sldr" };
inline const juce::String pLofiBtn          { "sw_k340_lofi_btn" };
inline const juce::String pLofiRangeSldr    { "sw_k340_lofirange_sldr" };
inline const juce::String pLowBiasActvBtn   { "sw_k340_lowbiasactv_btn" };
inline const juce::String pLowBiasSldr      { "sw_k340_lowbias_sldr" };
inline const juce::String pHighBiasActvBtn  { "sw_k340_highbiasactv_btn" };
inline const juce::String pHighBiasSldr     { "sw_k340_highbias_sldr" };
inline const juce::String pWFActvBtn        { "sw_k340_wfactv_btn" };
inline const juce::String pModModeSWSldr    { "sw_k340_modmode_sldr" };
inline const juce::String pWPercSldr        { "sw_k340_wowperc_sldr" };
inline const juce::String pFPercSldr        { "sw_k340_flutterperc_sldr" };
inline const juce::String pFlangeBtn        { "sw_k340_flange_btn" };

// Option keys that are not host parameters.
inline const juce::String pDimFXBtn         { "sw_k340_fxdim_btn" };
inline const juce::String pColourBlindBtn   { "sw_k340_cblind_btn" };

namespace Globals
{
inline const juce::String pVersion              { "sw_k340_version" };
inline const juce::String pPresetIndex          { "sw_k340_presetindex" };
inline const juce::String pRedDotState          { "sw_k340_reddotstate" };
inline const juce::String pWindowWidth          { "sw_k340_wwidth" };
inline const juce::String pExpandFXBtn          { "sw_k340_xpndfx_btn" };
inline const juce::String pExpandLowBarBtn      { "sw_k340_xpndlowbar_btn" };
inline const juce::String pLinkBtn              { "sw_k340_link_btn" };
inline const juce::String pMeterThemeBtn        { "sw_metertheme_btn" };
inline const juce::String pVuScrewSldr          { "sw_k340_vuscrew_sldr" };
inline const juce::String pMeterRawInBtn        { "sw_k340_iorawin_btn" };
inline const juce::String pPresetName           { "sw_k340_presetname" };
// EXTRA key and global option: how many times the host rate the saturating stages run at (1, 2, 4).
inline const juce::String pOversampling         { "sw_k340_oversampling" };
inline const juce::String pEXTRATree            { "EXTRA" };
inline const juce::String pJUCETree             { "PARAM" };
inline const juce::String PluginNameInPresetFile { "K340" };
inline const juce::String PresetExtention       { ".K340Preset" };
inline constexpr int NumOfCharsToDrop           = 11;
inline const juce::String ProjectName           { "K340 Vela Tape" };
inline const juce::String PluginFolderName      { "K340 Vela Tape" };
inline const juce::String MakerFolderName       { "Sandwell" };

// Host parameters in table order; the index is also the position the host sees.
enum Param : int
{
    InfoDump, Bypass, Polarity, StageFocus, CenterSW, DlySW, DlyIps, DlyFB, DlyOffset, DlyBlend,
    DlyLP, DlyHP, Input, Output, HissLevel, HissDim, ShelfPos, LSSW, LSGain, HSSW, HSGain, IpsSW,
    FormulaSW, TapeSW, LofiSW, LofiRange, BiasLoSW, BiasLoRange, BiasHiSW, BiasHiRange,
    ModulationSW, ModMode, Wow, Flutter, FlangeSW,
    NumParams
};

enum class TextFormat { empty, onOff, slowFast, thru, ips2, formula, ips3, plain, oneDp, twoDp, gain, hz, percent };

struct ParamInfo
{
    const juce::String* id;
    const char* name;
    bool isSwitch;
    float minimum, maximum, interval, skew;
    bool symmetricSkew;
    float defaultValue;
    TextFormat text;
    bool kiloInput; // "2.5k" reads as 2500
};

const std::array<ParamInfo, NumParams>& paramTable();

// Index of a parameter by identifier or display name; -1 when unknown.
int findParam (const juce::String& idOrName);

juce::String valueToText (TextFormat format, float value);
float textToValue (const juce::String& text, bool kiloInput);

using ::dbToGain;
using ::gainToDb;

// Product data root: $XDG_DATA_HOME/Sandwell/K340 Vela Tape (default ~/.local/share/...).
juce::File getDataRoot();
juce::File getPresetsFolder();
juce::File getUserGuidesFolder();

// Fresh pseudo-random value in [0, 1) with four decimals, drawn from the instance's generator.
float getAnalogSeed (k340::Random& rng);
} // namespace Globals

// Switches shared by every instance in the host process: one owner, reached through shared().
// Any thread reads and writes them.
struct ProcessWideSwitches
{
    std::atomic<float> hissDim { 0.0f };      // "Hiss Dim": hiss only while the transport plays
    std::atomic<float> meterRawInput { 1.0f }; // input meters before the input gain's shelves
    std::atomic<float> colourBlind { 0.0f };

    static ProcessWideSwitches& shared()
    {
        static ProcessWideSwitches switches;
        return switches;
    }
};
