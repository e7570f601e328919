#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// Every picture the interface shows, compiled into the plug-in. The pictures are drawn by
// tools/artwork at twice the design resolution (a 784-unit-wide panel is 1568 pixels wide).
// Each enumerator's value is the picture's resource number, so the number stays findable.
namespace Artwork
{
enum class Picture : int
{
    topStrip             = 0,   // top bar background behind bypass, presets, A/B and settings
    tapeDeck             = 1,   // deck plate with tape path and the transport lamps unlit
    barLampsColourBlind  = 2,   // bottom-bar lamp, magenta off / teal on
    sensitivityScrew     = 3,   // meter sensitivity screw, 81 frames
    widenerStageButton   = 4,   // "Center SW" top-bar button
    sectionLampColourBlind = 5, // main-panel section lamp, magenta off / teal on
    bottomBar            = 6,   // bottom bar background with its legends
    mainPanelModern      = 7,   // main panel with the modern VU faces
    mainPanelClassic     = 8,   // main panel with the classic VU faces
    mainPanelLightsOff   = 9,   // drawn over the main panel while bypassed: meter lights dark
    collapsedBar         = 10,  // wooden strip shown when the bottom bar is collapsed
    bypassButton         = 12,
    polarityButton       = 13,
    widthSelector        = 15,  // "Stage Focus" three-step selector, 3 frames
    overloadLampUnlit    = 18,  // classic meter overload lamp
    overloadLampLit      = 20,
    abButton             = 21,  // frame 0 shows A highlighted, frame 1 B
    abCopyButton         = 22,  // frames 0/1 copy A to B, frames 2/3 copy B to A
    settingsButton       = 25,
    formula900           = 39,  // "Formula SW" left half (value 0), unlit over lit
    formula456           = 40,  // "Formula SW" right half (value 1)
    speed30              = 41,  // "IPS SW" right half (value 1)
    speed15              = 42,  // "IPS SW" left half (value 0)
    flangeButton         = 43,
    rawInputButton       = 44,
    tapeOn               = 45,  // "Tape SW" upper half (value 0, "ON")
    tapeThru             = 46,  // "Tape SW" lower half (value 1, "THRU")
    outputKnob           = 47,  // 151 frames
    inputKnob            = 48,  // 151 frames
    biasKnob             = 49,  // 121 frames
    shelfKnob            = 50,  // 121 frames
    smallKnob            = 51,  // hiss and delay filter knobs, 140 frames
    smallKnobZero        = 52,  // drawn over the small knob at value 0
    lofiKnob             = 53,  // 121 frames each, bottom bar
    modulationKnob       = 54,
    delayKnob            = 55,
    blendKnob            = 56,
    linkButton           = 58,
    sectionLampAmber     = 59,  // overlay: switch on but its knob at 0.00
    barLamps             = 60,  // bottom-bar lamp, red off / green on
    barLampsDark         = 61,  // bottom-bar lamp without power
    sectionLamp          = 62,  // main-panel section lamp, red off / green on
    lamp30Ips            = 64,  // lit transport lamps, drawn over the deck
    lampLoad             = 65,
    lampPlay             = 66,
    lampPower            = 67,
    lampPre              = 68,
    lampRecord           = 69,
    lampStop             = 70,
    lampSync             = 71,
    shelfLever           = 72,  // "SHLF Pos SW" lever, 2 frames
    modeLever            = 73,  // "Mod. Mode" lever, 2 frames
    headBlock            = 74,
    capstan              = 77,  // 90 frames
    leftReelBronze       = 80,  // 90 frames, formulation "456"
    leftReelBlue         = 83,  // 90 frames, formulation "900"
    rightReelBronze      = 86,  // 60 frames
    rightReelBlue        = 89,  // 60 frames
    emptyDeck            = 90,  // deck without reels and tape; transparent over the lamps
    inputNeedle          = 91,  // 140 frames
    outputNeedle         = 92,  // 140 frames
    leftMeterGlow        = 93,  // modern theme: tape-drive glow of the left meter
    leftMeterTapeLamp    = 94,
    rightMeterGlow       = 95,
    rightMeterTapeLamp   = 96,
    hissLit              = 97,  // the lit word HISS
    mainPanelClassicGlass = 98, // classic theme's second layer: glass over the needles
    expandDeckButton     = 99,
    expandBarButton      = 100,
    saveSizeButton       = 101,
    silverKnob           = 105, // 151 frames; no visible panel uses it
    logo                 = 106,
    meterGlare           = 108, // glass glare of the left and right meter, 2 frames
    overloadLegend       = 115, // lit PEAK legend
    presetSave           = 118,
    presetPrevious       = 119,
    presetNext           = 120,
    presetSaveAs         = 121,
};

struct Entry
{
    Picture picture;
    const char* name;       // readable name, also the generated file's name
    const char* use;        // where the interface shows it
    int width, height;      // whole picture in pixels
    int frames;             // frames stacked vertically (1 for a still picture)
    const char* data;       // PNG bytes compiled into the program
    int size;
};

// The whole table, in resource-number order.
const std::vector<Entry>& table();
const Entry& entry (Picture);

// The decoded picture, from juce::ImageCache: every caller shares one decoded copy.
juce::Image image (Picture);

// The picture cut into its frames, top to bottom; frames share the decoded pixels.
juce::Array<juce::Image> frames (Picture);
juce::Array<juce::Image> cutIntoFrames (const juce::Image& strip, int frameCount);

// The embedded interface font (Inter Display Medium, SIL Open Font License).
const void* fontData();
int fontSize();
juce::Typeface::Ptr typeface();
// Makes the interface font the default sans-serif face of a look-and-feel.
void useInterfaceFont (juce::LookAndFeel&);
} // namespace Artwork
