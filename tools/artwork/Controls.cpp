// Knob strips, lamps, lamp buttons, levers and the small top-bar buttons.

#include "Layout.h"
#include "Pictures.h"

#include <cmath>

namespace pictures
{
using namespace paint;
using juce::Point;
using juce::Path;
using R = juce::Rectangle<float>;

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

Image knobStrip (int width, int height, int frames, const KnobStyle& style)
{
    return makeStrip (width, height, frames, [&] (Graphics& g, int i)
    {
        knob (g, R (0, 0, (float) width, (float) height), knobAngle (i, frames), style);
    });
}

// Two-frame strip: frame 0 is the "off" picture, frame 1 the "on" picture.
Image twoFrames (int width, int frameHeight, const std::function<void (Graphics&, R, bool)>& draw)
{
    return makeStrip (width, frameHeight, 2, [&] (Graphics& g, int i)
    {
        draw (g, R (0, 0, (float) width, (float) frameHeight), i == 1);
    });
}

Image lampStrip (int width, R bezel, Colour off, Colour on)
{
    return makeStrip (width, 35, 2, [&] (Graphics& g, int i) { pillLamp (g, bezel, i == 0 ? off : on, true); });
}

// A square lamp button: dark cap whose legend and lamp bar light up.
void lampButton (Graphics& g, R area, const juce::String& legend, Colour colour, bool lit, float textHeight)
{
    // The cap is inset 9% on every side. For a 101 px button that is about 9.1 px, giving an 82.8
    // px cap with a corner of about 6.6 px. The face, bar and legend below are all measured from
    // this cap.
    auto cap = area.reduced (area.getWidth() * 0.09f, area.getHeight() * 0.09f);
    const float corner = cap.getWidth() * 0.08f;
    Path body;
    body.addRoundedRectangle (cap, corner);
    // The shadow is drawn from the body path before the fills so that the cap covers the inner
    // part of it and only the offset edge shows.
    softShadow (g, body, 4.0f, { 1.5f, 3.0f }, 0.75f);
    g.setGradientFill (juce::ColourGradient (Colour (0xff3d3e42), cap.getTopLeft(), Colour (0xff18191b), cap.getBottomRight(), false));
    g.fillPath (body);
    auto face = cap.reduced (3.0f);
    g.setGradientFill (juce::ColourGradient (Colour (0xff313236), face.getTopLeft(), Colour (0xff222326), face.getBottomRight(), false));
    g.fillRoundedRectangle (face, corner * 0.8f);
    g.setColour (juce::Colours::white.withAlpha (0.18f));
    // This thin white line sits half a pixel below the face's top edge and is kept clear of the
    // rounded corners, so it reads as a highlight on the upper lip.
    g.drawLine (face.getX() + corner, face.getY() + 0.5f, face.getRight() - corner, face.getY() + 0.5f, 1.0f);
    // The lamp bar loses 18% of the face width on each side, keeps the top 16% of the face height
    // and is moved down by 10%. For a face about 76.8 px square, that is a bar about 49 by 12 px,
    // starting about 7.7 px down.
    auto bar = face.reduced (face.getWidth() * 0.18f, 0).removeFromTop (face.getHeight() * 0.16f).translated (0, face.getHeight() * 0.1f);
    if (lit)
    {
        // The glow is drawn before the bar so the bright bar sits on top of its own halo.
        radialGlow (g, bar.getCentre(), bar.getWidth() * 0.8f, bar.getHeight() * 2.6f, colour, 0.55f);
        g.setColour (colour.interpolatedWith (juce::Colours::white, 0.35f));
        g.fillRoundedRectangle (bar, bar.getHeight() * 0.4f);
        // The legend fills the lower 70% of the face, below the lamp bar. Lit legends glow in the
        // lamp colour, and unlit ones are engraved in the dim legend colour.
        glowText (g, legend, face.withTrimmedTop (face.getHeight() * 0.3f), textHeight, colour);
    }
    else
    {
        // When unlit, the bar keeps a trace of its hue: brightness is cut to 22% and saturation to
        // 60%, so the off and on frames still read as the same lamp.
        g.setColour (colour.withMultipliedBrightness (0.22f).withMultipliedSaturation (0.6f));
        g.fillRoundedRectangle (bar, bar.getHeight() * 0.4f);
        engraved (g, legend, face.withTrimmedTop (face.getHeight() * 0.3f), textHeight, colours::legendDim);
    }
}

// A bat-handle toggle lever; frame 0 points down, frame 1 up.
Image lever (int width)
{
    // The pivot sits at the frame centre, 18 px down a 36 px frame, and the handle is 15 px long.
    // So the tip lands at y 3 for the up frame and y 33 for the down frame, both inside the frame.
    return makeStrip (width, 36, 2, [&] (Graphics& g, int i)
    {
        const Point<float> c ((float) width * 0.5f, 18.0f);
        g.setColour (colours::metalDark.darker (0.6f));
        g.fillEllipse (c.x - 10, c.y - 10, 20, 20);
        g.setGradientFill (juce::ColourGradient (colours::metalLight, { c.x - 8, c.y - 8 }, colours::metalDark, { c.x + 8, c.y + 8 }, false));
        g.fillEllipse (c.x - 8, c.y - 8, 16, 16);
        // Screen y grows downward, so frame 1 uses -1 to put the tip above the pivot.
        const float dir = i == 1 ? -1.0f : 1.0f;
        const Point<float> tip (c.x, c.y + dir * 15.0f);
        g.setColour (juce::Colours::black.withAlpha (0.4f));
        // The shadow line is drawn first, 2 px down and right, so the handle drawn next covers all
        // of it except the offset edge.
        g.drawLine (c.x + 2, c.y + 2, tip.x + 2, tip.y + 2, 4.0f);
        // Both gradient points share y 0, so the shading runs across the 6 px width of the handle
        // rather than along it.
        g.setGradientFill (juce::ColourGradient (juce::Colours::white, { c.x - 3, 0 }, colours::metalDark, { c.x + 3, 0 }, false));
        g.drawLine (c.x, c.y, tip.x, tip.y, 4.0f);
        g.fillEllipse (tip.x - 4, tip.y - 3.5f, 8, 7);
    });
}

void chevron (Graphics& g, Point<float> c, float size, bool up, Colour colour)
{
    Path p;
    const float d = up ? -1.0f : 1.0f;
    // With d = -1 the two outer points fall half a size below the centre and the middle point half
    // a size above it, so the apex faces up; d = +1 mirrors it downward.
    p.startNewSubPath (c.x - size, c.y - d * size * 0.5f);
    p.lineTo (c.x, c.y + d * size * 0.5f);
    p.lineTo (c.x + size, c.y - d * size * 0.5f);
    g.setColour (colour);
    g.strokePath (p, juce::PathStrokeType (size * 0.35f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void floppy (Graphics& g, Point<float> c, float size, Colour colour, bool plus)
{
    // The disk is a square of side size centred on c. Its top-right corner is cut by 20% of the
    // size to form the outline.
    const R body (c.x - size * 0.5f, c.y - size * 0.5f, size, size);
    Path p;
    p.startNewSubPath (body.getX(), body.getY());
    p.lineTo (body.getRight() - size * 0.2f, body.getY());
    p.lineTo (body.getRight(), body.getY() + size * 0.2f);
    p.lineTo (body.getRight(), body.getBottom());
    p.lineTo (body.getX(), body.getBottom());
    p.closeSubPath();
    g.setColour (colour);
    g.strokePath (p, juce::PathStrokeType (size * 0.1f));
    // The filled block near the top is the shutter, and the thin outlined rectangle near the
    // bottom is the label.
    g.fillRect (body.getX() + size * 0.25f, body.getY(), size * 0.42f, size * 0.3f);
    g.drawRect (body.getX() + size * 0.2f, body.getY() + size * 0.55f, size * 0.6f, size * 0.45f, size * 0.08f);
    if (plus)
    {
        // The plus badge sits past the body's lower-right corner. A disc in the panel colour is
        // painted first to hide the outline behind it, and then the cross is drawn over that disc.
        const Point<float> q (body.getRight() + size * 0.15f, body.getBottom() - size * 0.05f);
        g.setColour (colours::panelDeep);
        g.fillEllipse (q.x - size * 0.32f, q.y - size * 0.32f, size * 0.64f, size * 0.64f);
        g.setColour (colour);
        g.drawLine (q.x - size * 0.2f, q.y, q.x + size * 0.2f, q.y, size * 0.1f);
        g.drawLine (q.x, q.y - size * 0.2f, q.x, q.y + size * 0.2f, size * 0.1f);
    }
}

void iconButton (Graphics& g, R area, bool lit, const std::function<void (Graphics&, R, Colour)>& icon)
{
    // The button is drawn with an empty legend and zero text height, and the icon is painted over
    // it afterwards in amber when lit or the dim legend colour when not.
    pushButton (g, area.reduced (1.5f, 2.0f), {}, colours::lampAmber, lit, 0.0f);
    const auto face = area.reduced (5.0f, 6.0f);
    if (lit)
        radialGlow (g, face.getCentre(), face.getWidth() * 0.6f, face.getHeight() * 0.6f, colours::lampAmber, 0.35f);
    icon (g, face, lit ? colours::lampAmber.interpolatedWith (juce::Colours::white, 0.35f) : colours::legendDim);
}

// This makes a two-frame, 38 px high push button: frame 0 is unlit and frame 1 lit. The legend
// text defaults to 13 px.
Image topButton (int width, const juce::String& legend, Colour lit, float textHeight = 13.0f)
{
    return twoFrames (width, 38, [&] (Graphics& g, R r, bool on) { pushButton (g, r.reduced (1.5f, 2.0f), legend, lit, on, textHeight); });
}
} // namespace

// Maps each control number to its picture: either a multi-frame strip from makeStrip or twoFrames,
// or a single Image. Numbers not listed fall through to the assertion at the end and get an empty
// Image.
Image control (int number)
{
    switch (number)
    {
        case 3: // sensitivity screw: a slotted brass-free steel screw head
            // This is an 81-frame strip. Each frame turns the slot by knobAngle (i, 81), so it
            // keeps step with a knob of the same frame count.
            return makeStrip (30, 30, 81, [] (Graphics& g, int i)
            {
                const Point<float> c (14.5f, 14.5f);
                const float r = 12.0f;
                g.setColour (juce::Colours::black.withAlpha (0.45f));
                g.fillEllipse (c.x - r + 1, c.y - r + 1.5f, 2 * r, 2 * r);
                g.setGradientFill (juce::ColourGradient (colours::metalLight, { c.x - r, c.y - r }, colours::metalDark, { c.x + r, c.y + r }, false));
                g.fillEllipse (c.x - r, c.y - r, 2 * r, 2 * r);
                const float a = knobAngle (i, 81);
                // The slot runs through the centre at angle a, measured from straight up. With r =
                // 12 its half length is 10.2, so the line is 20.4 px long. At a = 0 it is
                // vertical, with d = (0, -10.2).
                const Point<float> d (std::sin (a) * r * 0.85f, -std::cos (a) * r * 0.85f);
                g.setColour (juce::Colours::black.withAlpha (0.85f));
                g.drawLine ({ c - d, c + d }, 3.0f);
                g.setColour (juce::Colours::white.withAlpha (0.3f));
                // A faint light line, offset 0.6 px right and 0.9 px down, reads as the lower lip
                // of the slot.
                g.drawLine ({ c - d + Point<float> (0.6f, 0.9f), c + d + Point<float> (0.6f, 0.9f) }, 0.8f);
            });
        case 4:  return topButton (58, "CENTER", colours::lampAmber);
        // Each lamp strip is 35 px high, with frame 0 in the off colour and frame 1 in the on
        // colour. The 58 px bezel at x 6 sits at the left of a 200 px frame. At x 31 in a 120 px
        // frame it is centred, since (120 - 58) / 2 = 31.
        case 2:  return lampStrip (200, R (6, 6, 58, 23), colours::lampMagenta, colours::lampTeal);
        case 60: return lampStrip (200, R (6, 6, 58, 23), colours::lampRed, colours::lampGreen);
        case 5:  return lampStrip (120, R (31, 6, 58, 23), colours::lampMagenta, colours::lampTeal);
        case 62: return lampStrip (120, R (31, 6, 58, 23), colours::lampRed, colours::lampGreen);
        case 59:
        case 61:
        {
            const int width = number == 59 ? 120 : 200;
            Image img (Image::ARGB, width, 35, true);
            Graphics g (img);
            if (number == 59) pillLamp (g, R (31, 6, 58, 23), colours::lampAmber, true);
            else              pillLamp (g, R (6, 6, 58, 23), Colour (0xff8a8a8a), false);
            return img;
        }
        case 12: return topButton (60, "BYPASS", colours::lampRed);
        // The legend is built from UTF-8 bytes and drawn at 20 px instead of the default 13.
        case 13: return topButton (58, juce::String::fromUTF8 ("\xc3\x98"), colours::lampAmber, 20.0f);
        case 15:
            // There are three frames, and frame i lights the dots with index up to i. Frame 0
            // shows one dot and frame 2 all three. The dots sit at x 17, 29 and 41 and y 26 inside
            // the 1.5 to 56.5 px button.
            return makeStrip (58, 38, 3, [] (Graphics& g, int i)
            {
                const R r (1.5f, 2.0f, 55.0f, 34.0f);
                pushButton (g, r, {}, colours::lampAmber, false, 0.0f);
                engraved (g, "FOCUS", r.withTrimmedBottom (14.0f).translated (0, 2), 12.0f, colours::legendDim);
                for (int k = 0; k < 3; ++k)
                {
                    const Point<float> c (r.getCentreX() - 12.0f + 12.0f * (float) k, r.getBottom() - 10.0f);
                    const bool on = k <= i;
                    if (on) radialGlow (g, c, 6.0f, 6.0f, colours::lampAmber, 0.6f);
                    g.setColour (on ? colours::lampAmber.interpolatedWith (juce::Colours::white, 0.3f) : Colour (0xff141415));
                    g.fillEllipse (c.x - 3, c.y - 3, 6, 6);
                }
            });
        case 18:
        case 20:
        {
            // This is a single 42 px frame. Number 18 is the dark lens, and number 20 the lit one
            // with a red halo reaching the frame edge.
            Image img (Image::ARGB, 42, 42, true);
            Graphics g (img);
            const bool lit = number == 20;
            const Point<float> c (21, 21);
            if (lit) radialGlow (g, c, 21, 21, colours::lampRed, 0.6f);
            g.setGradientFill (juce::ColourGradient (colours::metalLight, { 6, 6 }, colours::metalDark, { 36, 36 }, false));
            g.fillEllipse (7, 7, 28, 28);
            // The final true makes the gradient radial, centred 3 px left and 4 px up of the
            // middle, so the brightest spot sits toward the upper left of the lens.
            g.setGradientFill (juce::ColourGradient (lit ? colours::lampRed.interpolatedWith (juce::Colours::white, 0.6f) : Colour (0xff5a1a14), c - Point<float> (3, 4),
                                                     lit ? colours::lampRed.darker (0.3f) : Colour (0xff220806), c + Point<float> (10, 10), true));
            g.fillEllipse (10, 10, 22, 22);
            g.setColour (juce::Colours::white.withAlpha (lit ? 0.7f : 0.35f));
            g.fillEllipse (14, 13, 7, 4);
            return img;
        }
        case 21:
            return twoFrames (96, 38, [] (Graphics& g, R r, bool bActive)
            {
                for (int k = 0; k < 2; ++k)
                {
                    // The two 45 px halves start at x 1.5 and x 48, leaving 1.5 px between them.
                    const auto half = R (r.getX() + 1.5f + (float) k * 46.5f, 2.0f, 45.0f, 34.0f);
                    // Exactly one half is lit in each frame. Frame 0 (bActive false) lights A and
                    // frame 1 lights B.
                    pushButton (g, half, k == 0 ? "A" : "B", colours::lampGreen, (k == 1) == bActive, 15.0f);
                }
            });
        case 22:
            return makeStrip (64, 38, 4, [] (Graphics& g, int i)
            {
                // There are four frames. Frames 0 and 1 carry the first direction's legend and
                // frames 2 and 3 the reverse, so the frame index is direction × 2 + lit.
                const auto arrow = juce::String::fromUTF8 (i < 2 ? "A\xe2\x86\x92" "B" : "B\xe2\x86\x92" "A");
                // Odd frames are the lit ones.
                pushButton (g, R (1.5f, 2.0f, 61.0f, 34.0f), arrow, colours::lampAmber, i % 2 == 1, 14.0f);
            });
        case 25:
            return twoFrames (46, 38, [] (Graphics& g, R r, bool on)
            {
                iconButton (g, r, on, [] (Graphics& gg, R f, Colour c)
                {
                    gg.setColour (c);
                    for (int k = 0; k < 3; ++k)
                        gg.fillRoundedRectangle (f.getCentreX() - 9, f.getCentreY() - 7 + 6.0f * (float) k, 18, 2.4f, 1.2f);
                });
            });
        case 39: case 40: case 41: case 42:
        {
            // Numbers 39 to 42 share one 101 px square two-frame button and differ only in the
            // legend.
            const char* legend = number == 39 ? "900" : number == 40 ? "456" : number == 41 ? "30" : "15";
            // The by-reference capture of legend only holds while makeStrip runs the drawing
            // before twoFrames returns.
            return twoFrames (101, 101, [&] (Graphics& g, R r, bool on) { lampButton (g, r, legend, colours::lampAmber, on, 24.0f); });
        }
        case 45: case 46:
        {
            const char* legend = number == 45 ? "ON" : "THRU";
            const Colour colour = number == 45 ? colours::lampGreen : colours::lampAmber;
            // The button is narrowed by 4 px on each side, so the cap is laid out in a 110 by 93
            // area. Number 45 lights green and number 46 amber.
            return twoFrames (118, 93, [&] (Graphics& g, R r, bool on) { lampButton (g, r.reduced (4.0f, 0.0f), legend, colour, on, 22.0f); });
        }
        case 43:
            return twoFrames (102, 102, [] (Graphics& g, R r, bool on)
            {
                const auto c = r.getCentre();
                if (on) radialGlow (g, c, 50, 50, colours::lampAmber, 0.4f);
                Path outer;
                // The rings are radius 40 for the metal bezel, 34 for the lamp and 29 for the dark
                // cap. The lamp therefore shows as a 5 px ring between the cap and the bezel.
                outer.addEllipse (c.x - 40, c.y - 40, 80, 80);
                softShadow (g, outer, 6.0f, { 2.0f, 4.0f }, 0.7f);
                g.setGradientFill (juce::ColourGradient (colours::metalLight, { c.x - 40, c.y - 40 }, colours::metalDark.darker (0.4f), { c.x + 40, c.y + 40 }, false));
                g.fillPath (outer);
                g.setColour (on ? colours::lampAmber.interpolatedWith (juce::Colours::white, 0.3f) : Colour (0xff3a2a12));
                g.fillEllipse (c.x - 34, c.y - 34, 68, 68);
                g.setGradientFill (juce::ColourGradient (Colour (0xff3a3b3f), { c.x - 28, c.y - 28 }, Colour (0xff111113), { c.x + 28, c.y + 28 }, false));
                g.fillEllipse (c.x - 29, c.y - 29, 58, 58);
                g.setColour (juce::Colours::white.withAlpha (0.15f));
                g.drawEllipse (c.x - 29, c.y - 29, 58, 58, 1.2f);
                if (on) glowText (g, "FL", R (c.x - 25, c.y - 12, 50, 24), 18.0f, colours::lampAmber);
                else    engraved (g, "FL", R (c.x - 25, c.y - 12, 50, 24), 18.0f, colours::legendDim);
            });
        case 44: return twoFrames (50, 35, [] (Graphics& g, R r, bool on) { pushButton (g, r.reduced (2.0f), "RAW", colours::lampAmber, on, 12.0f); });
        case 48: return knobStrip (160, 161, 151, KnobStyle {});
        // This matches number 48 in size and frame count; only the ring is tinted with the metal
        // colour at 70% alpha.
        case 47: { KnobStyle s; s.ring = colours::metal.withAlpha (0.7f); return knobStrip (160, 161, 151, s); }
        case 49: return knobStrip (92, 90, 121, KnobStyle {});
        case 50: return knobStrip (93, 91, 121, KnobStyle {});
        // This is a 34 px knob with 18 ridges over 140 frames. Number 52 below is drawn to match
        // this size and frame count.
        case 51: { KnobStyle s; s.ridges = 18; return knobStrip (34, 34, 140, s); }
        case 52:
        {
            // A single 34 px frame is drawn on a transparent background, so it can be laid over
            // frame 0 of number 51's strip.
            Image img (Image::ARGB, 34, 34, true);
            Graphics g (img);
            // At zero the knob's cap dims and a red dot marks the off position.
            g.setColour (juce::Colours::black.withAlpha (0.35f));
            g.fillEllipse (4.5f, 4.0f, 24.0f, 24.0f);
            // The dot uses the same angle as frame 0 of the 140-frame strip and sits 15 px from
            // (16.4, 16.2), so it lands on the zero mark.
            const float a = knobAngle (0, 140);
            const Point<float> p (16.4f + std::sin (a) * 15.0f, 16.2f - std::cos (a) * 15.0f);
            radialGlow (g, p, 4.0f, 4.0f, colours::lampRed, 0.8f);
            g.setColour (colours::lampRed);
            g.fillEllipse (p.x - 1.8f, p.y - 1.8f, 3.6f, 3.6f);
            return img;
        }
        case 53: case 54: case 55: case 56:
        {
            KnobStyle s;
            // Numbers 53 to 56 are all 90 px, 121-frame knobs that differ only in ring colour;
            // number 56 uses the legend colour.
            s.ring = number == 53 ? Colour (0xff8c8f94) : number == 54 ? Colour (0xff4f86c6) : number == 55 ? Colour (0xffd08a2e) : colours::legend;
            return knobStrip (90, 90, 121, s);
        }
        case 58: return twoFrames (66, 40, [] (Graphics& g, R r, bool on) { pushButton (g, r.reduced (2.0f), "LINK", colours::lampGreen, on, 14.0f); });
        // Numbers 64 to 71 each have an entry in the deck's lamp table. transportLamp renders that
        // entry's lit button at the size of its rectangle.
        case 64: case 65: case 66: case 67: case 68: case 69: case 70: case 71: return transportLamp (number);
        // The levers are 29 and 28 px wide; both are 36 px high with the pivot centred.
        case 72: return lever (29);
        case 73: return lever (28);
        case 97:
        {
            Image img (Image::ARGB, 30, 13, true);
            Graphics g (img);
            glowText (g, "HISS", R (0, 0, 30, 13), 10.0f, colours::lampAmber);
            return img;
        }
        case 99: case 100:
        {
            // On shows the panel; the arrow points the way the panel folds away.
            const bool deck = number == 99;
            // The lambda captures deck by value, so it does not depend on the local variable once
            // the case returns.
            return twoFrames (33, 26, [deck] (Graphics& g, R r, bool on)
            {
                // The cap is never drawn lit; only the chevron direction changes between frames.
                pushButton (g, r.reduced (1.0f), {}, colours::lampAmber, false, 0.0f);
                // For number 99 the arrow points up when on. For number 100 the rule is inverted,
                // so the two buttons point opposite ways in the same state.
                const bool up = deck ? on : ! on;
                chevron (g, r.getCentre(), 6.0f, up, colours::legend);
            });
        }
        case 101:
            return twoFrames (50, 24, [] (Graphics& g, R r, bool on)
            {
                pushButton (g, r.reduced (1.0f), {}, colours::lampAmber, false, 0.0f);
                if (on) glowText (g, "SIZE", r, 12.0f, colours::lampAmber);
                else    engraved (g, "SIZE", r, 12.0f, colours::legendDim);
            });
        case 105: { KnobStyle s; s.silver = true; s.pointer = Colour (0xff151515); s.ridges = 30; return knobStrip (151, 151, 151, s); }
        case 115:
        {
            Image img (Image::ARGB, 104, 34, true);
            Graphics g (img);
            glowText (g, "PEAK", R (0, 0, 104, 34), 22.0f, colours::lampRed);
            return img;
        }
        case 118: case 121:
        {
            // For save-as the disk is shifted 4 px left to leave room for the plus badge on its
            // right.
            const bool saveAs = number == 121;
            return twoFrames (70, 38, [saveAs] (Graphics& g, R r, bool on)
            {
                iconButton (g, r, on, [saveAs] (Graphics& gg, R f, Colour c) { floppy (gg, f.getCentre() - Point<float> (saveAs ? 4.0f : 0.0f, 0), 16.0f, c, saveAs); });
            });
        }
        case 119: case 120:
        {
            const bool next = number == 120;
            return twoFrames (22, 38, [next] (Graphics& g, R r, bool on)
            {
                pushButton (g, r.reduced (1.0f, 2.0f), {}, colours::lampAmber, false, 0.0f);
                Path p;
                const auto c = r.getCentre();
                const float d = next ? 1.0f : -1.0f;
                // With d = 1 the upright base sits at x - 4 and the tip at x + 5, so the triangle
                // points right; d = -1 mirrors it to point left.
                p.addTriangle (c.x - d * 4, c.y - 6, c.x - d * 4, c.y + 6, c.x + d * 5, c.y);
                g.setColour (on ? colours::lampAmber : colours::legendDim);
                g.fillPath (p);
            });
        }
        default: break;
    }
    // Only numbers with no case arrive here; in debug builds the assertion stops, and release
    // builds return an empty Image.
    jassertfalse;
    return {};
}
} // namespace pictures
