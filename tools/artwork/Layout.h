#pragma once

// Where each control sits, in picture pixels (twice the design units), so that legends
// printed on the backgrounds line up with the controls the panels place there.

#include <juce_graphics/juce_graphics.h>

namespace layout
{
using R = juce::Rectangle<float>;
inline R px (float x, float y, float w, float h) { return { x * 2, y * 2, w * 2, h * 2 }; }

namespace deck   // 1568 x 660
{
inline const R leftReel  { 97, 110, 604, 342 };
inline const R rightReel { 868, 110, 605, 342 };
inline const R headBlock { 644, 319, 281, 265 };
inline const R capstan   { 709, 387, 150, 201 };
// Lit lamp pictures have exactly these rectangles; the unlit buttons sit at the same place.
inline const R power  { 211, 521, 136, 75 };
inline const R ips30  { 339, 520, 99, 42 };
inline const R load   { 1132, 521, 91, 41 };
inline const R pre    { 431, 559, 87, 37 };
inline const R play   { 1227, 559, 109, 37 };
inline const R record { 1029, 559, 109, 37 };
inline const R stop   { 1135, 559, 94, 37 };
inline const R sync   { 434, 522, 90, 42 };
inline constexpr float plateBottom = 506.0f;   // front rail with the lamp buttons below
inline constexpr float railBottom = 636.0f;
inline constexpr float squash = 342.0f / 604.0f; // the deck is seen at an angle
}

namespace mainPanel   // 1568 x 510
{
inline const R leftMeter   = px (196, 25, 202, 101.5f);
inline const R rightMeter  = px (398, 25, 202, 101.5f);
inline const R screw       = px (380.5f, 105, 35, 35);
inline const R input       = px (240.5f, 138.5f, 80, 115);
inline const R output      = px (469.5f, 138.5f, 80, 115);
inline const R link        = px (382, 231.5f, 33, 20);
inline const R shelfLever  = px (94, 74.5f, 33.75f, 42);
inline const R lsSwitch    = px (30, 42.5f, 60, 17);
inline const R lsGain      = px (50.5f, 70, 46.5f, 65);
inline const R hsSwitch    = px (127.5f, 42.5f, 60, 17);
inline const R hsGain      = px (122.5f, 70, 46.5f, 65);
inline const R loBiasSwitch = px (30, 134, 60, 17);
inline const R loBias      = px (50.5f, 161, 46.5f, 65);
inline const R hiBiasSwitch = px (127.5f, 134, 60, 17);
inline const R hiBias      = px (122.5f, 161, 46.5f, 65);
inline const R tape        = px (367, 136.5f, 59, 95);
inline const R formula     = px (633, 69.5f, 102.5f, 50.5f);
inline const R speed       = px (633, 160, 102.5f, 50.5f);
// The container's hiss knob and indicator, in main-panel pixels.
inline const R hissKnob    { 606.25f * 2 + (46.5f * 2 - 34) * 0.5f, 232 * 2, 34, 34 };
inline const R hissWord    { 1244, 450, 30, 13 };
inline const R expandButton { 0.495f * 1568, 0.004f * 1568, 0.025f * 1568, 0.79f * 0.025f * 1568 };
}

namespace meter  // inside a 404 x 203 meter
{
inline constexpr float width = 404.0f, height = 203.0f;
inline const R needleArea { 0.17f * width, 0.3f * height, 0.7f * width, 0.58f * height };
inline const juce::Point<float> pivot { needleArea.getCentreX(), needleArea.getBottom() + 26.0f };
inline constexpr float needleLength = 146.0f;
inline constexpr float swing = 0.82f;   // radians either side of straight up
inline const R lamp { 0.83f * width, 0.13f * height, 0.1f * width, 0.1f * width };
inline const R inputReadout { 60.0f / 784 * width, 185.0f / 255 * height, 170.0f / 784 * width, 50.0f / 255 * height };
inline const R outputReadout { 530.0f / 784 * width, 185.0f / 255 * height, 170.0f / 784 * width, 50.0f / 255 * height };
inline const R rawInput { 90.0f / 784 * width, 150.0f / 255 * height, 82.0f / 784 * width, 50.0f / 255 * height };
}

namespace bar    // 1568 x 354
{
inline const R lofiSwitch  = px (69, 24, 100, 17.5f);
inline const R lofiRange   = px (74, 77.5f, 45, 70);
inline const R modSwitch   = px (203.5f, 24, 100, 17.5f);
inline const R lever       = px (272.5f, 83.5f, 33.75f, 42);
inline const R fastSpot    = px (270, 109, 33.75f, 16.5f);
inline const R slowSpot    = px (270, 77.5f, 33.75f, 16.5f);
inline const R flange      = px (146, 75, 51, 51);
inline const R flutter     = px (307.5f, 77.5f, 45, 70);
inline const R wow         = px (220, 77.5f, 45, 70);
inline const R delaySwitch = px (527, 24, 100, 17.5f);
inline const R speedSelect = px (672.5f, 74, 114, 60);
inline const R feedback    = px (438.5f, 77.5f, 44.5f, 70);
inline const R offset      = px (517, 77.5f, 44.5f, 70);
inline const R blend       = px (594.5f, 77.5f, 45.5f, 70);
inline const R lowPass     = px (669.5f, 24, 60, 35);
inline const R highPass    = px (417, 24, 60, 35);
// Where the lever picture and the small filter knobs are drawn inside their sliders.
inline R leverPicture() { const float w = 14.85f * 2, h = w * 36.0f / 28.0f; return { lever.getCentreX() - w * 0.5f, lever.getY() + h * 0.5f, w, h }; }
inline R smallKnobIn (R slider) { return { slider.getCentreX() - 17, slider.getY(), 34, 34 }; }
inline const R expandButton { 0.495f * 1568, 354 - 1.1f * 0.79f * 0.025f * 1568, 0.025f * 1568, 0.79f * 0.025f * 1568 };
inline const R saveSize { 749 * 2, 354 - 32, 65, 32 };
}

namespace top    // 1568 x 50
{
inline const R bypass   = px (2.5f, 4, 30, 19);
inline const R polarity = px (35, 4, 29, 19);
inline const R width    = px (66, 4, 29, 19);
inline const R stage    = px (97, 4, 29, 19);
inline const R presets  = px (279.5f, 4, 225, 19);
inline const R ab       = px (550, 4, 48, 19);
inline const R abCopy   = px (600, 4, 32, 19);
inline const R settings = px (752, 4, 31, 19);
}

inline constexpr float cheek = 34.0f;   // wooden side cheeks of the deck, main panel and bar
}
