/*
 * Shared painting helpers for the artwork: font lookup from two faces held at module level, seeded
 * pixel textures, a strip builder that renders numbered frames stacked vertically, and layered
 * drawing routines for text effects, shadows, glows, screws, plates, recesses, lamps, push buttons
 * and knobs. setFonts must run before any text is drawn, or font falls back to a default Font. The
 * routines build on each other: font feeds engraved and glowText, which pushButton uses for its
 * legend, while softShadow and radialGlow sit under screwHead, pillLamp and pushButton. Every
 * routine draws onto a Graphics or Image the caller owns, and the textures overwrite pixels
 * instead of blending.
 */
#include "Paint.h"

#include <cmath>

namespace paint
{
using juce::Point;
using juce::Path;

namespace
{
// Null until setFonts is called; every later font call reads these two faces.
juce::Typeface::Ptr mediumFace, boldFace;

// Rounds to the nearest integer and then clamps to 0..255, so a channel pushed past either end
// saturates instead of wrapping; for example 250 + 9.6 rounds to 260 and becomes 255, and 3 - 7
// becomes 0.
juce::uint8 clampByte (float v) { return (juce::uint8) juce::jlimit (0, 255, (int) std::lround (v)); }
}

// Sets the faces font reads; call this before any drawing that uses text.
void setFonts (juce::Typeface::Ptr medium, juce::Typeface::Ptr bold)
{
    mediumFace = medium;
    boldFace = bold;
}

juce::Font font (float height, bool bold)
{
    // A bold request with no bold face falls back to the medium face, and with no faces at all a
    // default juce::Font is used, so text still draws, only in another typeface.
    auto face = bold && boldFace != nullptr ? boldFace : mediumFace;
    juce::Font f = face != nullptr ? juce::Font (face) : juce::Font();
    f.setHeight (height);
    return f;
}

// The area is first cut to the image bounds, so an area partly outside the image is safe to pass.
// Pixels are written with opaque RGB colours that replace what was there, with no blending.
void brushedMetal (Image& image, Rectangle<int> area, Colour base, float grain, juce::uint32 seed)
{
    area = area.getIntersection (image.getBounds());
    Image::BitmapData data (image, Image::BitmapData::readWrite);
    Noise noise (seed);
    const float r = base.getRed(), g = base.getGreen(), b = base.getBlue();
    // Each row draws four noise values in turn, so the number of rows in the area sets how much of
    // the noise sequence is used.
    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        // Each row is a streak: its own brightness, drifting slowly along x, so rows stay
        // smooth and the picture compresses well.
        const float row = noise.next() * grain;
        const float drift = noise.next() * grain * 0.6f;
        const float phase = noise.next() * 6.28f;
        const float freq = 0.002f + 0.004f * (noise.next() + 1.0f);
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            // The same offset d goes to all three channels, so the grain changes only brightness,
            // not hue, and clampByte keeps each channel inside 0..255.
            const float d = row + drift * std::sin (phase + freq * (float) x);
            data.setPixelColour (x, y, Colour (clampByte (r + d), clampByte (g + d), clampByte (b + d)));
        }
    }
}

// Pixels are written opaque over the clipped area, as in brushedMetal; the rings run along x and
// wave with x through the warp term.
void woodGrain (Image& image, Rectangle<int> area, Colour base, juce::uint32 seed)
{
    area = area.getIntersection (image.getBounds());
    Image::BitmapData data (image, Image::BitmapData::readWrite);
    Noise noise (seed);
    float phases[6], freqs[6];
    for (int i = 0; i < 6; ++i) { phases[i] = noise.next() * 3.0f; freqs[i] = 0.003f + 0.003f * (float) i; }
    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        // A small per-row tone shift, added on top of the rings, keeps neighbouring rows from
        // matching exactly.
        const float rowTone = noise.next() * 2.0f;
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            float warp = 0.0f;
            // Only the first three phase and frequency pairs feed the warp, with amplitudes 6, 10
            // and 14 pixels, so a ring can move up or down by as much as their sum, 30 pixels.
            for (int i = 0; i < 3; ++i) warp += std::sin (phases[i] + freqs[i] * (float) x) * (6.0f + 4.0f * (float) i);
            // In y the rings repeat about every 2π / 0.55 ≈ 11.4 pixels; the fine term repeats
            // faster and follows a stronger warp.
            const float ring = std::sin (((float) y + warp) * 0.55f);
            const float fine = std::sin (((float) y * 2.7f + warp * 1.7f));
            const float d = ring * 9.0f + fine * 3.0f + rowTone;
            // The offset is weighted more on red than on blue, so the grain shifts the base along
            // a warm tint; d = 10 adds 11 to red, 7.5 to green and 5 to blue.
            data.setPixelColour (x, y, Colour (clampByte (base.getRed() + d * 1.1f),
                                               clampByte (base.getGreen() + d * 0.75f),
                                               clampByte (base.getBlue() + d * 0.5f)));
        }
    }
}

// Returns a transparent ARGB image frameHeight * frameCount tall. Each frame gets a fresh
// Graphics, clipped to its band and with its origin moved to the band's top, so draw paints frame
// i in coordinates starting at (0, 0) and cannot spill into the frames next to it; with
// frameHeight 30, frame 2 covers rows 60 to 89.
Image makeStrip (int width, int frameHeight, int frameCount, const std::function<void (Graphics&, int)>& draw)
{
    Image strip (Image::ARGB, width, frameHeight * frameCount, true);
    for (int i = 0; i < frameCount; ++i)
    {
        Graphics g (strip);
        g.reduceClipRegion (0, i * frameHeight, width, frameHeight);
        g.setOrigin (0, i * frameHeight);
        draw (g, i);
    }
    return strip;
}

// A darker copy drawn 1.2 pixels below the text, then the text on top, so the legend looks cut
// into the surface.
void engraved (Graphics& g, const juce::String& text, Rectangle<float> area, float height, Colour colour,
               juce::Justification just, bool bold)
{
    g.setFont (font (height, bold));
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.drawText (text, area.translated (0.0f, 1.2f), just, false);
    g.setColour (colour);
    g.drawText (text, area, just, false);
}

// Each of the two spreads draws four copies shifted left, right, up and down at 18% alpha, eight
// faint copies in all, which build a halo; the text itself is then drawn 45% of the way toward
// white. The font is always bold.
void glowText (Graphics& g, const juce::String& text, Rectangle<float> area, float height, Colour colour,
               juce::Justification just)
{
    g.setFont (font (height, true));
    for (float spread : { 2.0f, 1.0f })
    {
        g.setColour (colour.withAlpha (0.18f));
        for (auto d : { Point<float> (-spread, 0), Point<float> (spread, 0), Point<float> (0, -spread), Point<float> (0, spread) })
            g.drawText (text, area + d, just, false);
    }
    g.setColour (colour.interpolatedWith (juce::Colours::white, 0.45f));
    g.drawText (text, area, just, false);
}

void softShadow (Graphics& g, const Path& path, float radius, Point<float> offset, float alpha)
{
    // The radius is cut to a whole number of at least 1 and the offset is rounded to whole pixels,
    // so a radius of 0.5 gives 1 and an offset of (1.4, 2.6) gives (1, 3).
    juce::DropShadow (juce::Colours::black.withAlpha (alpha), juce::jmax (1, (int) radius),
                      { (int) std::lround (offset.x), (int) std::lround (offset.y) }).drawForPath (g, path);
}

// Fills a circle of radius rx with a radial gradient that fades out, then the transform squashes
// it vertically by ry / rx about the centre into an ellipse rx wide and ry tall. The saved state
// undoes the transform and the fill when the function returns.
void radialGlow (Graphics& g, Point<float> centre, float rx, float ry, Colour colour, float alpha)
{
    juce::Graphics::ScopedSaveState save (g);
    g.addTransform (juce::AffineTransform::scale (1.0f, ry / rx, centre.x, centre.y));
    juce::ColourGradient grad (colour.withAlpha (alpha), centre, colour.withAlpha (0.0f), centre + Point<float> (rx, 0), true);
    // An extra stop at 35% of the radius keeps 55% of the alpha, so the glow holds brightness near
    // the centre before it fades.
    grad.addColour (0.35, colour.withAlpha (alpha * 0.55f));
    g.setGradientFill (grad);
    g.fillEllipse (centre.x - rx, centre.y - rx, rx * 2, rx * 2);
}

// Draws the shadow, a diagonal metal gradient disc and a dark rim, then two slots at angle and at
// angle plus 90 degrees, which form a cross.
void screwHead (Graphics& g, Point<float> c, float r, float angle)
{
    Path head;
    head.addEllipse (c.x - r, c.y - r, 2 * r, 2 * r);
    softShadow (g, head, r * 0.5f, { r * 0.15f, r * 0.25f }, 0.5f);
    g.setGradientFill (juce::ColourGradient (colours::metalLight, c - Point<float> (r, r), colours::metalDark, c + Point<float> (r, r), false));
    g.fillPath (head);
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.drawEllipse (c.x - r, c.y - r, 2 * r, 2 * r, juce::jmax (0.6f, r * 0.08f));
    for (float a : { angle, angle + juce::MathConstants<float>::halfPi })
    {
        const Point<float> d (std::cos (a) * r * 0.72f, std::sin (a) * r * 0.72f);
        g.setColour (juce::Colours::black.withAlpha (0.75f));
        g.drawLine ({ c - d, c + d }, r * 0.24f);
        g.setColour (juce::Colours::white.withAlpha (0.25f));
        // A thin light line shifted down and right of each dark slot gives it a lit lower edge.
        g.drawLine ({ c - d + Point<float> (0.4f, 0.6f) * r * 0.12f, c + d + Point<float> (0.4f, 0.6f) * r * 0.12f }, r * 0.06f);
    }
}

// The rim is stroked depth wide on a rectangle inset by depth / 2, so the stroke stays inside r;
// light at the top left and dark at the bottom right make the plate look raised.
void bevelPlate (Graphics& g, Rectangle<float> r, float corner, Colour base, float depth)
{
    g.setGradientFill (juce::ColourGradient (base.brighter (0.08f), r.getTopLeft(), base.darker (0.15f), r.getBottomRight(), false));
    g.fillRoundedRectangle (r, corner);
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.22f), r.getTopLeft(),
                                             juce::Colours::black.withAlpha (0.45f), r.getBottomRight(), false));
    g.drawRoundedRectangle (r.reduced (depth * 0.5f), corner, depth);
}

// recess is the mirror of bevelPlate: dark at the top left and light at the bottom right, so the
// area looks sunk into the panel.
void recess (Graphics& g, Rectangle<float> r, float corner, Colour inside)
{
    g.setColour (inside);
    g.fillRoundedRectangle (r, corner);
    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.6f), r.getTopLeft(),
                                             juce::Colours::white.withAlpha (0.14f), r.getBottomRight(), false));
    g.drawRoundedRectangle (r.reduced (0.75f), corner, 1.5f);
}

// Layers go from the back forward: glow (only when powered), shadow, chrome bezel, a dark gasket
// one pixel wider than the lens, the lens, then the glass shine. With a bezel 40 tall the corner
// is 12.8, the lens is inset by 6.4 and the lens corner is 8.96.
void pillLamp (Graphics& g, Rectangle<float> bezel, Colour colour, bool powered)
{
    const float corner = bezel.getHeight() * 0.32f;
    Path outer;
    outer.addRoundedRectangle (bezel, corner);
    if (powered)
        radialGlow (g, bezel.getCentre(), bezel.getWidth() * 0.75f, bezel.getHeight() * 0.95f, colour, 0.35f);
    softShadow (g, outer, 3.0f, { 1.0f, 2.0f }, 0.6f);

    // Chrome bezel.
    g.setGradientFill (juce::ColourGradient (colours::metalLight, bezel.getTopLeft(), colours::metalDark.darker (0.4f), bezel.getBottomLeft(), false));
    g.fillPath (outer);
    auto lens = bezel.reduced (bezel.getHeight() * 0.16f);
    const float lensCorner = corner * 0.7f;
    g.setColour (juce::Colours::black.withAlpha (0.7f));
    g.fillRoundedRectangle (lens.expanded (1.0f), lensCorner + 1.0f);

    if (powered)
    {
        // When powered, the lens runs from near white at the centre, through the plain colour at
        // 45%, to a darker shade at 55% of the lens width; unlit, it is a dim, greyed gradient of
        // the same colour.
        juce::ColourGradient grad (colour.interpolatedWith (juce::Colours::white, 0.55f), lens.getCentre(),
                                   colour.darker (0.35f), lens.getCentre() + Point<float> (lens.getWidth() * 0.55f, 0), true);
        grad.addColour (0.45, colour);
        g.setGradientFill (grad);
    }
    else
    {
        g.setGradientFill (juce::ColourGradient (colour.withMultipliedSaturation (0.3f).withMultipliedBrightness (0.3f), lens.getTopLeft(),
                                                 colour.withMultipliedSaturation (0.25f).withMultipliedBrightness (0.14f), lens.getBottomRight(), false));
    }
    g.fillRoundedRectangle (lens, lensCorner);

    // Glass: a soft highlight across the upper half of the lens.
    auto shine = lens.reduced (lens.getWidth() * 0.08f, lens.getHeight() * 0.14f).removeFromTop (lens.getHeight() * 0.32f);
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (powered ? 0.55f : 0.28f), shine.getTopLeft(),
                                             juce::Colours::white.withAlpha (0.0f), shine.getBottomLeft(), false));
    g.fillRoundedRectangle (shine, shine.getHeight() * 0.5f);
}

// An empty legend gives a bare button with no LED bar and no text. Otherwise an LED bar is drawn
// near the bottom of the face and the legend goes in the top 78% of the face: glowing in litColour
// when lit, engraved in colours::legendDim when not.
void pushButton (Graphics& g, Rectangle<float> r, const juce::String& legend, Colour litColour, bool lit, float textHeight)
{
    // The corner is 18% of the shorter side, so a 100 x 40 button gets a 7.2 pixel corner.
    const float corner = juce::jmin (r.getWidth(), r.getHeight()) * 0.18f;
    Path body;
    body.addRoundedRectangle (r, corner);
    softShadow (g, body, 3.0f, { 1.0f, 2.0f }, 0.7f);
    g.setGradientFill (juce::ColourGradient (Colour (0xff3b3c40), r.getTopLeft(), Colour (0xff1a1b1d), r.getBottomLeft(), false));
    g.fillPath (body);
    auto face = r.reduced (2.0f);
    g.setGradientFill (juce::ColourGradient (Colour (0xff34353a), face.getTopLeft(), Colour (0xff232427), face.getBottomRight(), false));
    g.fillRoundedRectangle (face, corner * 0.8f);
    g.setColour (juce::Colours::white.withAlpha (0.16f));
    g.drawLine (face.getX() + corner, face.getY() + 0.5f, face.getRight() - corner, face.getY() + 0.5f, 1.0f);

    if (legend.isNotEmpty())
    {
        if (lit)
        {
            // The LED bar uses the face narrowed by 12% on each side, keeps its bottom 16%, and is
            // lifted by 8% of the face height; the unlit branch computes the same rectangle so the
            // bar stays in place.
            auto led = face.reduced (face.getWidth() * 0.12f, 0).removeFromBottom (face.getHeight() * 0.16f).translated (0, -face.getHeight() * 0.08f);
            radialGlow (g, led.getCentre(), led.getWidth() * 0.7f, led.getHeight() * 2.2f, litColour, 0.5f);
            g.setColour (litColour.interpolatedWith (juce::Colours::white, 0.3f));
            g.fillRoundedRectangle (led, led.getHeight() * 0.5f);
            glowText (g, legend, face.withTrimmedBottom (face.getHeight() * 0.22f), textHeight, litColour);
        }
        else
        {
            auto led = face.reduced (face.getWidth() * 0.12f, 0).removeFromBottom (face.getHeight() * 0.16f).translated (0, -face.getHeight() * 0.08f);
            g.setColour (Colour (0xff101011));
            g.fillRoundedRectangle (led, led.getHeight() * 0.5f);
            engraved (g, legend, face.withTrimmedBottom (face.getHeight() * 0.22f), textHeight, colours::legendDim);
        }
    }
}

void knob (Graphics& g, Rectangle<float> frame, float angle, const KnobStyle& s)
{
    // The radius is half the shorter side of frame times s.size, and the centre moves slightly up
    // and to the left, leaving room for the shadow on the lower right.
    const float r = juce::jmin (frame.getWidth(), frame.getHeight()) * 0.5f * s.size;
    const Point<float> c (frame.getCentreX() - r * 0.04f, frame.getCentreY() - r * 0.05f);
    const Point<float> light (c.x - r, c.y - r);

    // Soft shadow cast to the lower right.
    {
        const Point<float> sc = c + Point<float> (r * 0.10f, r * 0.16f);
        juce::ColourGradient grad (juce::Colours::black.withAlpha (0.6f), sc, juce::Colours::black.withAlpha (0.0f), sc + Point<float> (r * 1.22f, 0), true);
        grad.addColour (0.78, juce::Colours::black.withAlpha (0.42f));
        g.setGradientFill (grad);
        g.fillEllipse (sc.x - r * 1.22f, sc.y - r * 1.22f, r * 2.44f, r * 2.44f);
    }

    // Skirt and body.
    const Colour bodyLight = s.silver ? colours::metalLight : s.body.brighter (0.9f);
    const Colour bodyDark = s.silver ? colours::metalDark.darker (0.3f) : s.body.darker (0.6f);
    g.setGradientFill (juce::ColourGradient (bodyLight, light, bodyDark, c + Point<float> (r, r), false));
    g.fillEllipse (c.x - r, c.y - r, 2 * r, 2 * r);

    // Grip ridges turn with the knob; their brightness follows the fixed light.
    if (s.ridges > 0)
    {
        for (int i = 0; i < s.ridges; ++i)
        {
            // Angles follow the pointer convention below: 0 points straight up and angles grow
            // clockwise on the y-down screen, so the ridges turn with the knob.
            const float a = angle + juce::MathConstants<float>::twoPi * (float) i / (float) s.ridges;
            const Point<float> dir (std::sin (a), -std::cos (a));
            // This is the dot product of the ridge direction with the unit vector toward the upper
            // left. A ridge at angle 0 gets 0.707, drawn white at 25.6% alpha; a ridge facing the
            // lower right gets -1, drawn black at 45% alpha.
            const float facing = -(dir.x + dir.y) * 0.7071f;   // 1 toward the light
            const Colour ridge = facing > 0 ? juce::Colours::white.withAlpha (0.10f + 0.22f * facing)
                                            : juce::Colours::black.withAlpha (0.25f - 0.2f * facing);
            g.setColour (ridge);
            // Each ridge runs from 80% to 98% of the radius, so the ridges sit on the skirt
            // outside the cap, which has a radius of 74%.
            g.drawLine ({ c + dir * (r * 0.80f), c + dir * (r * 0.98f) }, juce::jmax (0.7f, r * 0.045f));
        }
    }
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.drawEllipse (c.x - r, c.y - r, 2 * r, 2 * r, juce::jmax (0.6f, r * 0.03f));

    // Cap: slightly domed, lit from the upper left.
    const float cr = r * 0.74f;
    // The ring is drawn only for styles that set a colour for it, just outside the cap's edge.
    if (! s.ring.isTransparent())
    {
        g.setColour (s.ring);
        g.drawEllipse (c.x - cr - r * 0.02f, c.y - cr - r * 0.02f, 2 * cr + r * 0.04f, 2 * cr + r * 0.04f, juce::jmax (1.0f, r * 0.06f));
    }
    {
        const Colour capLight = s.silver ? juce::Colours::white : s.cap.brighter (0.8f);
        const Colour capDark = s.silver ? colours::metal.darker (0.2f) : s.cap.darker (0.5f);
        juce::ColourGradient grad (capLight, c - Point<float> (cr * 0.55f, cr * 0.6f), capDark, c + Point<float> (cr * 0.9f, cr * 0.9f), true);
        grad.addColour (0.4, s.silver ? colours::metalLight : s.cap);
        g.setGradientFill (grad);
        g.fillEllipse (c.x - cr, c.y - cr, 2 * cr, 2 * cr);
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.30f), c - Point<float> (cr, cr),
                                                 juce::Colours::black.withAlpha (0.45f), c + Point<float> (cr, cr), false));
        g.drawEllipse (c.x - cr, c.y - cr, 2 * cr, 2 * cr, juce::jmax (0.8f, r * 0.04f));
    }

    // Pointer line from near the centre to the rim.
    const Point<float> dir (std::sin (angle), -std::cos (angle));
    const Point<float> a = c + dir * (r * 0.22f), b = c + dir * (r * 0.92f);
    const float w = juce::jmax (1.2f, r * 0.085f);
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    // The dark copy of the pointer is moved down and right by half the line width, matching the
    // light from the upper left, and drawn before the coloured line.
    g.drawLine ({ a + Point<float> (0.5f, 0.8f) * (w * 0.5f), b + Point<float> (0.5f, 0.8f) * (w * 0.5f) }, w);
    g.setColour (s.pointer);
    Path line;
    line.startNewSubPath (a);
    line.lineTo (b);
    g.strokePath (line, juce::PathStrokeType (w, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace paint
