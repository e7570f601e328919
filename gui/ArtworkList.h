#pragma once

// The one list of pictures: resource number, readable name, pixel size of the whole picture,
// frames stacked vertically, and where the interface shows it. The generator draws from it,
// the plug-in's table is built from it, and a test checks it against the panels' layout.
// Pictures only unused look types load (knob strips 29, 31, 32, 35-37 and button strips 24,
// 27, 30, 33, 38, 63, 102-104, 107, 112, 113) are left out on purpose.
#define K340_ARTWORK_LIST(X) \
    X(0,   topStrip,               1568,    50,   1, "top bar background") \
    X(1,   tapeDeck,               1568,   660,   1, "tape deck, transport lamps unlit") \
    X(2,   barLampsColourBlind,     200,    70,   2, "bottom-bar lamps, colour-blind") \
    X(3,   sensitivityScrew,         30,  2430,  81, "meter sensitivity screw") \
    X(4,   widenerStageButton,       58,    76,   2, "Center SW button") \
    X(5,   sectionLampColourBlind,  120,    70,   2, "main-panel lamps, colour-blind") \
    X(6,   bottomBar,              1568,   354,   1, "bottom bar background") \
    X(7,   mainPanelModern,        1568,   510,   1, "main panel, modern VU faces") \
    X(8,   mainPanelClassic,       1568,   510,   1, "main panel, classic VU faces") \
    X(9,   mainPanelLightsOff,     1568,   510,   1, "main panel overlay while bypassed") \
    X(10,  collapsedBar,           1568,    40,   1, "collapsed bottom bar (wood)") \
    X(12,  bypassButton,             60,    76,   2, "Bypass button") \
    X(13,  polarityButton,           58,    76,   2, "Polarity Flip button") \
    X(15,  widthSelector,            58,   114,   3, "Stage Focus selector") \
    X(18,  overloadLampUnlit,        42,    42,   1, "classic overload lamp, unlit") \
    X(20,  overloadLampLit,          42,    42,   1, "classic overload lamp, lit") \
    X(21,  abButton,                 96,    76,   2, "A/B selector") \
    X(22,  abCopyButton,             64,   152,   4, "A/B copy, both directions") \
    X(25,  settingsButton,           46,    76,   2, "settings menu button") \
    X(39,  formula900,              101,   202,   2, "Formula SW left half (900)") \
    X(40,  formula456,              101,   202,   2, "Formula SW right half (456)") \
    X(41,  speed30,                 101,   202,   2, "IPS SW right half (30)") \
    X(42,  speed15,                 101,   202,   2, "IPS SW left half (15)") \
    X(43,  flangeButton,            102,   204,   2, "Flange SW button") \
    X(44,  rawInputButton,           50,    70,   2, "meter raw-input button") \
    X(45,  tapeOn,                  118,   186,   2, "Tape SW upper half (ON)") \
    X(46,  tapeThru,                118,   186,   2, "Tape SW lower half (THRU)") \
    X(47,  outputKnob,              160, 24311, 151, "Output knob") \
    X(48,  inputKnob,               160, 24311, 151, "Input knob") \
    X(49,  biasKnob,                 92, 10890, 121, "Bias LO/HI Range knobs") \
    X(50,  shelfKnob,                93, 11011, 121, "LS/HS Gain knobs") \
    X(51,  smallKnob,                34,  4760, 140, "Hiss, DLY HP, DLY LP knobs") \
    X(52,  smallKnobZero,            34,    34,   1, "small knob at value 0") \
    X(53,  lofiKnob,                 90, 10890, 121, "Lo-fi Range knob") \
    X(54,  modulationKnob,           90, 10890, 121, "Wow and Flutter knobs") \
    X(55,  delayKnob,                90, 10890, 121, "DLY FB and DLY Offset knobs") \
    X(56,  blendKnob,                90, 10890, 121, "DLY Blend knob") \
    X(58,  linkButton,               66,    80,   2, "Input/Output link button") \
    X(59,  sectionLampAmber,        120,    35,   1, "lamp overlay: on, knob at 0.00") \
    X(60,  barLamps,                200,    70,   2, "bottom-bar lamps, red off / green on") \
    X(61,  barLampsDark,            200,    35,   1, "bottom-bar lamp without power") \
    X(62,  sectionLamp,             120,    70,   2, "main-panel lamps, red off / green on") \
    X(64,  lamp30Ips,                99,    42,   1, "lit 30 IPS lamp") \
    X(65,  lampLoad,                 91,    41,   1, "lit LOAD lamp") \
    X(66,  lampPlay,                109,    37,   1, "lit PLAY lamp") \
    X(67,  lampPower,               136,    75,   1, "lit POWER lamp") \
    X(68,  lampPre,                  87,    37,   1, "lit PRE lamp") \
    X(69,  lampRecord,              109,    37,   1, "lit RECORD lamp") \
    X(70,  lampStop,                 94,    37,   1, "lit STOP lamp") \
    X(71,  lampSync,                 90,    42,   1, "lit SYNC lamp") \
    X(72,  shelfLever,               29,    72,   2, "SHLF Pos SW lever") \
    X(73,  modeLever,                28,    72,   2, "Mod. Mode lever") \
    X(74,  headBlock,               281,   265,   1, "head block") \
    X(77,  capstan,                 150, 18090,  90, "capstan and pinch roller") \
    X(80,  leftReelBronze,          604, 30780,  90, "left reel, bronze (456)") \
    X(83,  leftReelBlue,            604, 30780,  90, "left reel, blue (900)") \
    X(86,  rightReelBronze,         605, 20520,  60, "right reel, bronze (456)") \
    X(89,  rightReelBlue,           605, 20520,  60, "right reel, blue (900)") \
    X(90,  emptyDeck,              1568,   660,   1, "deck without reels and tape") \
    X(91,  inputNeedle,             269, 17080, 140, "input needle") \
    X(92,  outputNeedle,            269, 17080, 140, "output needle") \
    X(93,  leftMeterGlow,           404,   203,   1, "modern left meter: drive glow") \
    X(94,  leftMeterTapeLamp,       404,   203,   1, "modern left meter: TAPE lit") \
    X(95,  rightMeterGlow,          403,   203,   1, "modern right meter: drive glow") \
    X(96,  rightMeterTapeLamp,      403,   203,   1, "modern right meter: TAPE lit") \
    X(97,  hissLit,                  30,    13,   1, "lit word HISS") \
    X(98,  mainPanelClassicGlass,  1568,   510,   1, "classic theme second layer (glass)") \
    X(99,  expandDeckButton,         33,    52,   2, "tape deck expand button") \
    X(100, expandBarButton,          33,    52,   2, "bottom bar expand button") \
    X(101, saveSizeButton,           50,    48,   2, "save window size button") \
    X(105, silverKnob,              151, 22801, 151, "silver knob (no visible panel)") \
    X(106, logo,                    512,   512,   1, "About window logo") \
    X(108, meterGlare,              271,   914,   2, "meter glass glare, left and right") \
    X(115, overloadLegend,          104,    34,   1, "lit PEAK legend") \
    X(118, presetSave,               70,    76,   2, "preset save") \
    X(119, presetPrevious,           22,    76,   2, "previous preset") \
    X(120, presetNext,               22,    76,   2, "next preset") \
    X(121, presetSaveAs,             70,    76,   2, "preset save as")
