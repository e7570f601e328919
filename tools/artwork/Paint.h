#pragma once

// Small drawing helpers shared by every picture: materials, lamps, knobs, legends.
// One light from the upper left: highlights on top-left edges, shadows fall to the lower right.

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace paint
{
using juce::Colour;
using juce::Graphics;
using juce::Image;
using juce::Rectangle;

namespace colours
{
inline const Colour panel       { 0xff2a2b2e };
inline const Colour panelDeep   { 0xff1b1c1e };
inline const Colour legend      { 0xffece5d2 };
inline const Colour legendDim   { 0xff9c978a };
inline const Colour metalLight  { 0xffd3d7db };
inline const Colour metal       { 0xffb4b9be };
inline const Colour metalDark   { 0xff70767c };
inline const Colour vuCream     { 0xfff2e6c2 };
inline const Colour vuInk       { 0xff1d1a16 };
inline const Colour vuRed       { 0xffc23222 };
inline const Colour lampRed     { 0xffff3a26 };
inline const Colour lampGreen   { 0xff38f26a };
inline const Colour lampAmber   { 0xffffa41c };
inline const Colour lampMagenta { 0xffff3fd6 };
inline const Colour lampTeal    { 0xff22d8e6 };
inline const Colour lampWhite   { 0xfffff1cf };
inline const Colour tape        { 0xff3a2618 };
inline const Colour wood        { 0xff5a3520 };
} // namespace colours

// Fonts: the interface face and a heavier cut for engraved legends.
void setFonts (juce::Typeface::Ptr medium, juce::Typeface::Ptr bold);
juce::Font font (float height, bool bold = true);

// Deterministic noise so every build draws the same pixels.
struct Noise
{
    explicit Noise (juce::uint32 seed) : state (seed * 2654435761u + 12345u) {}
    float next() noexcept   // -1 .. 1
    {
        state ^= state << 13; state ^= state >> 17; state ^= state << 5;
        return (float) (state & 0xffffff) / (float) 0x7fffff - 1.0f;
    }
    juce::uint32 state;
};

// Brushed metal (horizontal grain) or wood, written straight into the pixels of an area.
void brushedMetal (Image&, Rectangle<int>, Colour base, float grain, juce::uint32 seed);
void woodGrain (Image&, Rectangle<int>, Colour base, juce::uint32 seed);

// A strip of frames stacked vertically; draw is called once per frame with its own origin.
Image makeStrip (int width, int frameHeight, int frameCount, const std::function<void (Graphics&, int)>& draw);

void engraved (Graphics&, const juce::String& text, Rectangle<float> area, float height,
               Colour colour, juce::Justification = juce::Justification::centred, bool bold = true);
void glowText (Graphics&, const juce::String& text, Rectangle<float> area, float height,
               Colour colour, juce::Justification = juce::Justification::centred);
void softShadow (Graphics&, const juce::Path&, float radius, juce::Point<float> offset, float alpha);
void radialGlow (Graphics&, juce::Point<float> centre, float rx, float ry, Colour, float alpha);
void screwHead (Graphics&, juce::Point<float> centre, float radius, float angle);
void bevelPlate (Graphics&, Rectangle<float>, float corner, Colour base, float depth);
void recess (Graphics&, Rectangle<float>, float corner, Colour inside);

// Pill lamp behind a chrome bezel: lit colour, or a dark unpowered lens.
void pillLamp (Graphics&, Rectangle<float> bezel, Colour colour, bool powered);
// Square push button with a legend; lit buttons glow in their colour.
void pushButton (Graphics&, Rectangle<float>, const juce::String& legend, Colour litColour,
                 bool lit, float textHeight);

struct KnobStyle
{
    Colour body { 0xff161616 }, cap { 0xff262626 }, pointer { colours::legend };
    Colour ring = juce::Colours::transparentBlack;  // coloured ring around the cap
    bool silver = false;
    int ridges = 36;
    float size = 0.80f;     // knob radius as a share of half the frame
};

// Knobs turn through the same arc everywhere: 135 degrees either side of straight up.
constexpr float knobArc = juce::MathConstants<float>::pi * 0.75f;
inline float knobAngle (int frame, int frames) { return -knobArc + 2.0f * knobArc * (float) frame / (float) (frames - 1); }

void knob (Graphics&, Rectangle<float> frame, float angle, const KnobStyle&);
} // namespace paint
