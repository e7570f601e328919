// Panel backgrounds with their legends, meter faces, needles and the logo.

#include "Layout.h"
#include "Pictures.h"

#include <cmath>

namespace pictures
{
using namespace paint;
using juce::Point;
using juce::Path;
using R = juce::Rectangle<float>;
namespace M = layout::meter;
namespace P = layout::mainPanel;
namespace B = layout::bar;

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

// Needle position (0..139 frames) for a meter value in dB, as the level meters map it.
float modernFrame (float dB)
{
    // Clamps to -60..0 dB and maps that to t in 0..1, then bends it with a 3.1 power so the loud
    // end gets most of the travel. For example, -6 dB gives t = 0.9 and 139 × 0.9^3.1 ≈ 100.3,
    // while -20 dB gives t ≈ 0.667 and about frame 39.5.
    const float t = (juce::jlimit (-60.0f, 0.0f, dB) + 60.0f) / 60.0f;
    return 139.0f * std::pow (t, 3.1f);
}

// Classic mapping: the scale only covers -60..-15 dB, with a linear foot below -38 dB and a cubic
// above it.
float classicFrame (float dB)
{
    const float v = juce::jlimit (-60.0f, -15.0f, dB);
    // The two pieces meet at -38 dB, where both give about 0.08. At the top, -18 dB gives about
    // 0.656 (frame 91) and -15 dB about 0.941 (frame 131), so the classic scale stops short of
    // frame 139.
    const float position = v <= -38.0f ? (v + 60.0f) * 0.08f / 22.0f
                                       : 1.14526e-4f * v * v * v + 0.0110098f * v * v + 0.36455f * v + 4.31829f;
    return 139.0f * position;
}

// Linear map from frame to angle: frame 0 is -swing, 139 is +swing, and 69.5 points straight up.
float needleAngle (float frame) { return -M::swing + 2.0f * M::swing * frame / 139.0f; }

Point<float> onArc (Point<float> origin, float angle, float radius)
{
    // The angle is measured clockwise from straight up; y is negated because screen y grows
    // downward. The result is relative to the meter's pivot, shifted by the meter's origin in the
    // picture.
    return origin + M::pivot + Point<float> (std::sin (angle) * radius, -std::cos (angle) * radius);
}

// The face sits inside the meter rectangle with a 12-pixel inset left and right and 10 pixels top
// and bottom.
R faceRect (Point<float> origin) { return R (12, 10, M::width - 24, M::height - 20) + origin; }

// origin is the meter's top-left in the picture being drawn; every position below is
// meter-relative plus origin.
void meterFace (Graphics& g, Point<float> origin, bool classic)
{
    const auto face = faceRect (origin);
    // Back-lit cream face with a warm falloff toward the edges.
    juce::ColourGradient light (classic ? Colour (0xfff4e3b0) : Colour (0xfff6efdc), face.getCentre() - Point<float> (0, 30),
                                classic ? Colour (0xffd9c48d) : Colour (0xffddd3bb), face.getTopLeft(), true);
    // The gradient is radial (last argument true): it starts 30 pixels above the face centre and
    // reaches the edge colour at the top-left corner.
    g.setGradientFill (light);
    g.fillRoundedRectangle (face, 8.0f);

    // Ticks, bands and labels go through the same dB-to-frame map as the needle frames, so the
    // needle at a value lands on its mark.
    auto frameAt = [classic] (float dB) { return classic ? classicFrame (dB) : modernFrame (dB); };
    // Radius of the scale line around the pivot; ticks grow outward from it, and the red band and
    // labels sit further out.
    const float arcR = 112.0f;

    // Red zone: an arc band from the start of the red scale to the end of the scale.
    const float redFrom = classic ? frameAt (-18.0f) : frameAt (-6.0f);
    {
        Path red;
        // Stroked 7 wide at arcR + 9, the band covers radii arcR + 5.5 to arcR + 12.5, inside the
        // length of the major ticks.
        red.addCentredArc (origin.x + M::pivot.x, origin.y + M::pivot.y, arcR + 9, arcR + 9, 0, needleAngle (redFrom), needleAngle (139.0f), true);
        g.setColour (colours::vuRed);
        g.strokePath (red, juce::PathStrokeType (7.0f));
    }
    // Scale line.
    {
        Path arc;
        // The scale line spans the full frame range 0..139, even where the classic marks end near
        // frame 131.
        arc.addCentredArc (origin.x + M::pivot.x, origin.y + M::pivot.y, arcR, arcR, 0, needleAngle (0.0f), needleAngle (139.0f), true);
        g.setColour (colours::vuInk);
        g.strokePath (arc, juce::PathStrokeType (1.6f));
    }

    // An empty text gives a tick with no number; major selects the longer, thicker tick.
    struct Mark { float dB; const char* text; bool major; };
    // Classic numbers are the distance in dB from the -18 dB reference: -28 shows 10, -18 shows 0
    // and -15 shows 3.
    const Mark classicMarks[] = {
        { -38, "20", true }, { -33, "", false }, { -28, "10", true }, { -25, "7", true }, { -23, "5", true },
        { -22, "", false }, { -21, "3", true }, { -20, "2", true }, { -19, "1", true }, { -18, "0", true },
        { -17, "1", true }, { -16, "2", true }, { -15, "3", true } };
    // Modern numbers are the magnitude of the dB value itself.
    const Mark modernMarks[] = {
        { -40, "40", true }, { -30, "30", true }, { -25, "", false }, { -20, "20", true }, { -15, "15", true },
        { -12, "12", false }, { -10, "10", true }, { -8, "", false }, { -6, "6", true }, { -4, "", false },
        { -3, "3", true }, { -2, "", false }, { -1, "", false }, { 0, "0", true } };
    auto draw = [&] (const Mark& m)
    {
        const float a = needleAngle (frameAt (m.dB));
        // Uses the same threshold as redFrom, so the ticks under the red band are red too.
        const bool red = classic ? m.dB >= -18.0f : m.dB >= -6.0f;
        g.setColour (red ? colours::vuRed : colours::vuInk);
        // Major ticks are 14 pixels long and 2 wide; minor ones are 8 long and 1.3 wide.
        g.drawLine ({ onArc (origin, a, arcR), onArc (origin, a, arcR + (m.major ? 14.0f : 8.0f)) }, m.major ? 2.0f : 1.3f);
        if (*m.text != 0)
        {
            // Numbers sit 26 pixels outside the scale, centred in a 32 × 18 box on that point.
            const auto p = onArc (origin, a, arcR + 26.0f);
            g.setFont (font (16.0f, true));
            g.drawText (m.text, R (p.x - 16, p.y - 9, 32, 18), juce::Justification::centred, false);
        }
    };
    if (classic)
        for (auto& m : classicMarks) draw (m);
    else
        for (auto& m : modernMarks) draw (m);

    // Minus and plus signs at the ends, the unit and a small percentage scale.
    g.setColour (colours::vuInk);
    g.setFont (font (16.0f, true));
    // Nudged 0.07 rad past the scale start and 30 pixels out, so the sign clears the outermost
    // number.
    const auto minus = onArc (origin, needleAngle (0.0f) - 0.07f, arcR + 30.0f);
    g.drawText (juce::String::fromUTF8 ("\xe2\x88\x92"), R (minus.x - 12, minus.y - 9, 24, 18), juce::Justification::centred, false);
    g.setColour (colours::vuRed);
    // Mirrors the minus sign just past the scale end, in red like the loud end of the scale.
    const auto plus = onArc (origin, needleAngle (139.0f) + 0.07f, arcR + 30.0f);
    g.drawText ("+", R (plus.x - 12, plus.y - 9, 24, 18), juce::Justification::centred, false);
    g.setColour (colours::vuInk);
    if (classic)
    {
        g.setFont (font (26.0f, true));
        g.drawText ("VU", R (origin.x + M::pivot.x - 40, origin.y + 116, 80, 28), juce::Justification::centred, false);
        Path inner;
        // The inner arc sits 8 pixels inside the scale and carries the percentage ticks.
        inner.addCentredArc (origin.x + M::pivot.x, origin.y + M::pivot.y, arcR - 8, arcR - 8, 0, needleAngle (0.0f), needleAngle (139.0f), true);
        g.strokePath (inner, juce::PathStrokeType (0.8f));
        for (int pct : { 0, 20, 40, 60, 80, 100 })
        {
            // Percent to dB, relative to -18: 100% gives -18, 40% about -25.96 and 20% about
            // -31.98. 0% cannot go through log10, so it takes -60, which classicFrame puts at
            // frame 0.
            const float dB = pct == 0 ? -60.0f : -18.0f + 20.0f * std::log10 ((float) pct / 100.0f);
            const float a = needleAngle (frameAt (dB));
            // These ticks point inward, from arcR - 8 to arcR - 15.
            g.drawLine ({ onArc (origin, a, arcR - 8), onArc (origin, a, arcR - 15) }, 1.0f);
        }
    }
    else
    {
        g.setFont (font (20.0f, true));
        g.drawText ("dB", R (origin.x + M::pivot.x - 40, origin.y + 112, 80, 24), juce::Justification::centred, false);
        g.setFont (font (11.0f, true));
        g.setColour (colours::vuInk.withAlpha (0.35f));
        // A faint unlit word. meterOverlay draws the lit one at the same meter-relative box
        // (pivot.x - 30, y 138, 60 × 14), so the two line up.
        g.drawText ("TAPE", R (origin.x + M::pivot.x - 30, origin.y + 138, 60, 14), juce::Justification::centred, false);
    }
    g.setColour (colours::vuInk.withAlpha (0.7f));
    g.setFont (font (10.0f, true));
    // Maker's name, small, at the face's top-left corner.
    g.drawText ("SANDWELL", R (origin.x + 22, origin.y + 16, 100, 14), juce::Justification::left, false);

    // The needle pivot's cover, a dark half-dome at the bottom of the face.
    {
        const auto pc = origin + M::pivot;
        Path dome;
        // A half ellipse, 34 wide and 24 tall, running from the left through the top to the right
        // around the pivot's x on the face bottom; closeSubPath gives it a flat base.
        dome.addCentredArc (pc.x, face.getBottom(), 34, 24, 0, -pi * 0.5f, pi * 0.5f, true);
        dome.closeSubPath();
        // Light at the upper left and dark at the lower right, following the single upper-left
        // light.
        g.setGradientFill (juce::ColourGradient (Colour (0xff3a3a3c), { pc.x - 20, face.getBottom() - 24 }, Colour (0xff0a0a0a), { pc.x + 25, face.getBottom() }, false));
        g.fillPath (dome);
    }
    // Inner shadow from the bezel over the top of the face.
    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.32f), { 0, face.getY() }, juce::Colours::black.withAlpha (0.0f), { 0, face.getY() + 16 }, false));
    // Fills the face again with black that fades from 0.32 alpha at the top to nothing 16 pixels
    // down.
    g.fillRoundedRectangle (face, 8.0f);
}

void meterBezel (Graphics& g)
{
    // One plate spans both meters with a 4-pixel margin; its height comes from the left meter.
    const R all (P::leftMeter.getX() - 4, P::leftMeter.getY() - 4, P::rightMeter.getRight() - P::leftMeter.getX() + 8, P::leftMeter.getHeight() + 8);
    Path p;
    p.addRoundedRectangle (all, 12.0f);
    // The shadow goes down first, offset down and to the right, so the plate covers its near edge.
    softShadow (g, p, 10.0f, { 3.0f, 6.0f }, 0.7f);
    g.setGradientFill (juce::ColourGradient (Colour (0xff3c3d41), all.getTopLeft(), Colour (0xff121214), all.getBottomRight(), false));
    g.fillPath (p);
    g.setColour (juce::Colours::white.withAlpha (0.18f));
    // A 1-pixel highlight inset by one pixel catches the light on the rim.
    g.drawRoundedRectangle (all.reduced (1.0f), 11.0f, 1.0f);
    for (auto m : { P::leftMeter, P::rightMeter })
    {
        g.setColour (Colour (0xff0b0b0c));
        // A dark surround 3 pixels larger than each face. The faces are painted afterwards (see
        // mainPanelBase), leaving a 3-pixel dark rim.
        g.fillRoundedRectangle (faceRect (m.getPosition()).expanded (3.0f), 10.0f);
    }
}

void knobScale (Graphics& g, Point<float> c, float radius, const char* low, const char* mid, const char* high, float textSize)
{
    // Eleven ticks split the full knob arc into tenths. This is the same arc as knobAngle, so
    // ticks line up with knob frames; i = 0, 5 and 10 (both ends and straight up) are major.
    for (int i = 0; i <= 10; ++i)
    {
        const float a = -knobArc + 2.0f * knobArc * (float) i / 10.0f;
        const Point<float> d (std::sin (a), -std::cos (a));
        const bool major = i % 5 == 0;
        g.setColour (colours::legend.withAlpha (major ? 0.9f : 0.55f));
        // Ticks start 3 pixels outside the knob radius so they clear the knob.
        g.drawLine ({ c + d * (radius + 3.0f), c + d * (radius + (major ? 10.0f : 7.0f)) }, major ? 1.8f : 1.2f);
    }
    auto label = [&] (float a, const char* text, float extra)
    {
        const Point<float> d (std::sin (a), -std::cos (a));
        const auto p = c + d * (radius + extra);
        // A 44-pixel-wide box, centred on the point radius + extra out along angle a.
        engraved (g, text, R (p.x - 22, p.y - textSize * 0.6f, 44, textSize * 1.2f), textSize, colours::legendDim);
    };
    label (-knobArc, low, 22.0f);
    label (knobArc, high, 22.0f);
    // The middle label is skipped when empty and sits a little closer in (19 rather than 22).
    if (*mid != 0)
        label (0.0f, mid, 19.0f);
}

// Centre and radius of a knob frame drawn from a slider's top-left at the slider's width.
std::pair<Point<float>, float> knobSpot (R slider, float frameW, float frameH, float size = 0.80f)
{
    // scale fits the frame width to the slider width. r is half the smaller frame side times size
    // times scale. The centre is nudged up-left by 4% and 5% of r. Example: a 93-wide slider with
    // a 93 × 91 frame gives scale 1, r = 36.4 and a centre offset of about (-1.46, -1.82).
    const float scale = slider.getWidth() / frameW;
    const float r = juce::jmin (frameW, frameH) * 0.5f * size * scale;
    return { { slider.getX() + frameW * 0.5f * scale - r * 0.04f, slider.getY() + frameH * 0.5f * scale - r * 0.05f }, r };
}

Image darkPanel (int width, int height, juce::uint32 seed)
{
    // A transparent image, so areas left unpainted stay clear.
    Image img (Image::ARGB, width, height, true);
    brushedMetal (img, { 0, 0, width, height }, Colour (0xff2e2f33), 3.0f, seed);
    // The wood cheeks overwrite the metal pixels at both sides. Seeds offset by 1 and 2 give each
    // cheek its own grain.
    woodGrain (img, { 0, 0, (int) layout::cheek, height }, colours::wood, seed + 1);
    woodGrain (img, { width - (int) layout::cheek, 0, (int) layout::cheek, height }, colours::wood, seed + 2);
    // The Graphics context is made after the pixel writers, so everything drawn from here lies on
    // top of the grain.
    Graphics g (img);
    const float l = layout::cheek, r = (float) width - layout::cheek;
    // Shading only between the cheeks: a faint highlight at the top-left, darkening toward the
    // bottom-right.
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.06f), { l, 0 }, juce::Colours::black.withAlpha (0.22f), { r, (float) height }, false));
    g.fillRect (l, 0.0f, r - l, (float) height);
    g.setColour (juce::Colours::white.withAlpha (0.16f));
    // Drawn at y 0.5 so the 1-pixel top highlight falls on whole pixels.
    g.drawLine (l, 0.5f, r, 0.5f, 1.0f);
    g.setColour (juce::Colours::black.withAlpha (0.7f));
    g.drawLine (l, (float) height - 0.75f, r, (float) height - 0.75f, 1.5f);
    for (float x : { l, r })
    {
        g.setColour (juce::Colours::black.withAlpha (0.6f));
        // A dark 3-pixel seam is centred on each metal-to-wood edge.
        g.fillRect (x - 1.5f, 0.0f, 3.0f, (float) height);
    }
    return img;
}

// A dark groove with a faint highlight 1.5 pixels to its right reads as a cut lit from the upper
// left.
void sectionLine (Graphics& g, float x, float y0, float y1)
{
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.drawLine (x, y0, x, y1, 1.5f);
    g.setColour (juce::Colours::white.withAlpha (0.10f));
    g.drawLine (x + 1.5f, y0, x + 1.5f, y1, 1.0f);
}

Image mainPanelBase (bool classic)
{
    // The full 1568 × 510 main panel; classic only changes the meter faces.
    Image img = darkPanel (1568, 510, 21);
    Graphics g (img);
    const float l = layout::cheek, r = 1568 - layout::cheek;
    // Screws sit 16 pixels in from each corner. Their slot angle varies with x so the screws do
    // not look identical.
    for (auto p : { Point<float> (l + 16, 16), Point<float> (r - 16, 16), Point<float> (l + 16, 494), Point<float> (r - 16, 494) })
        screwHead (g, p, 6.5f, 0.6f + p.x * 0.013f);

    // The bezel must come before the faces: its dark wells would otherwise cover them.
    meterBezel (g);
    meterFace (g, P::leftMeter.getPosition(), classic);
    meterFace (g, P::rightMeter.getPosition(), classic);
    // Sensitivity screw sits in a small well on the bezel between the meters.
    {
        const auto c = P::screw.getCentre();
        g.setColour (Colour (0xff0b0b0c));
        // A 62-pixel dark well with a faint rim, centred on the screw control.
        g.fillEllipse (c.x - 31, c.y - 31, 62, 62);
        g.setColour (juce::Colours::white.withAlpha (0.15f));
        g.drawEllipse (c.x - 31, c.y - 31, 62, 62, 1.0f);
    }

    // Shelf and bias section: legends above their lamps, scales around their knobs.
    sectionLine (g, 392.0f - 14.0f, 40.0f, 470.0f);
    // Each legend sits in a 22-pixel band 24 pixels above its switch, as wide as the switch.
    for (auto [sw, label] : { std::pair<R, const char*> { P::lsSwitch, "LS GAIN" }, { P::hsSwitch, "HS GAIN" },
                              { P::loBiasSwitch, "BIAS LO" }, { P::hiBiasSwitch, "BIAS HI" } })
        engraved (g, label, R (sw.getX(), sw.getY() - 24, sw.getWidth(), 22), 18.0f, colours::legend);
    for (auto k : { P::lsGain, P::hsGain })
    {
        // The frame size passed here sets where knobSpot centres the ring inside the slider and
        // how large it is.
        auto [c, rad] = knobSpot (k, 93, 91);
        knobScale (g, c, rad, "-10", "0", "+10", 13.0f);
    }
    for (auto k : { P::loBias, P::hiBias })
    {
        auto [c, rad] = knobSpot (k, 92, 90);
        knobScale (g, c, rad, "-10", "0", "+10", 13.0f);
    }
    // Two lines above the lever: the dim heading at 44 pixels up, then PRE at 24. POST goes under
    // its bottom.
    engraved (g, "SHLF POS", R (P::shelfLever.getX() - 10, P::shelfLever.getY() - 44, P::shelfLever.getWidth() + 20, 16), 13.0f, colours::legendDim);
    engraved (g, "PRE", R (P::shelfLever.getX(), P::shelfLever.getY() - 24, P::shelfLever.getWidth(), 18), 14.0f, colours::legend);
    engraved (g, "POST", R (P::shelfLever.getX(), P::shelfLever.getBottom() + 4, P::shelfLever.getWidth(), 18), 14.0f, colours::legend);

    // Input and output.
    for (auto [k, label] : { std::pair<R, const char*> { P::input, "INPUT" }, { P::output, "OUTPUT" } })
    {
        // The name sits 12 pixels below the knob's circle, in a box 20 pixels wider than the
        // slider on each side.
        auto [c, rad] = knobSpot (k, 160, 161);
        knobScale (g, c, rad, "-18", "0", "+18", 15.0f);
        engraved (g, label, R (k.getX() - 20, c.y + rad + 12, k.getWidth() + 40, 24), 20.0f, colours::legend);
    }
    // Tape switch well.
    g.setColour (Colour (0xff111113));
    // The well is 4 pixels larger than the switch on every side.
    g.fillRoundedRectangle (P::tape.expanded (4.0f), 8.0f);
    // Right-justified in a box ending 8 pixels left of the switch, so the word sits just before
    // the well.
    engraved (g, "TAPE", R (P::tape.getX() - 80, P::tape.getCentreY() - 10, 72, 20), 17.0f, colours::legend, juce::Justification::right);

    // Formulation and speed.
    sectionLine (g, 1226.0f, 40.0f, 470.0f);
    engraved (g, "FORMULA", R (P::formula.getX(), P::formula.getY() - 28, P::formula.getWidth(), 24), 19.0f, colours::legend);
    engraved (g, "IPS", R (P::speed.getX(), P::speed.getY() - 28, P::speed.getWidth(), 24), 19.0f, colours::legend);
    for (auto s : { P::formula, P::speed })
    {
        g.setColour (Colour (0xff111113));
        // Wells behind the formula and speed selectors, 4 pixels larger than each.
        g.fillRoundedRectangle (s.expanded (4.0f), 9.0f);
    }

    // Hiss: the word lights up over this unlit one; the knob sits in a small well below it.
    engraved (g, "HISS", P::hissWord.expanded (4.0f, 2.0f), 12.0f, colours::legendDim);
    {
        const auto c = P::hissKnob.getCentre();
        g.setColour (Colour (0xff111113));
        // A 40-pixel well. OFF and MAX sit to its left and right, just below centre, like the ends
        // of a knob's travel.
        g.fillEllipse (c.x - 20, c.y - 20, 40, 40);
        g.setColour (juce::Colours::white.withAlpha (0.12f));
        g.drawEllipse (c.x - 20, c.y - 20, 40, 40, 1.0f);
        engraved (g, "OFF", R (c.x - 48, c.y + 4, 26, 12), 9.0f, colours::legendDim, juce::Justification::right);
        engraved (g, "MAX", R (c.x + 22, c.y + 4, 26, 12), 9.0f, colours::legendDim, juce::Justification::left);
    }

    // Product name.
    engraved (g, "K340", R (1306, 446, 100, 40), 34.0f, colours::legend, juce::Justification::left);
    // Name lines beside the large model number at the panel's lower right.
    engraved (g, "VELA TAPE", R (1400, 450, 130, 18), 15.0f, colours::legend, juce::Justification::left);
    engraved (g, "SANDWELL", R (1400, 468, 130, 16), 12.0f, colours::legendDim, juce::Justification::left);
    return img;
}
} // namespace

Image mainPanel (int number)
{
    // Numbers 7 and 8 return the whole modern or classic panel.
    if (number == 7) return mainPanelBase (false);
    if (number == 8) return mainPanelBase (true);

    // Every other number gives a transparent overlay of the same size: 9 shades the faces, and any
    // other value adds glass glare.
    Image img (Image::ARGB, 1568, 510, true);
    Graphics g (img);
    for (auto m : { P::leftMeter, P::rightMeter })
    {
        const auto face = faceRect (m.getPosition());
        if (number == 9)
        {
            // Bypassed: the meter lamps are off, the faces fall into shadow.
            g.setColour (Colour (0xff0c0a08).withAlpha (0.55f));
            g.fillRoundedRectangle (face, 8.0f);
        }
        else
        {
            // Classic glass: a diagonal glare and a darker rim where the glass meets the bezel.
            juce::Graphics::ScopedSaveState save (g);
            // The clip keeps the glare on the face. ScopedSaveState resets the clip on each loop
            // pass, so the second meter is not clipped to the first.
            g.reduceClipRegion (face.toNearestInt());
            Path glare;
            // A band slanting down to the left: 130 wide along the top edge, from x + 40, and 130
            // wide along the bottom, from x - 70.
            glare.startNewSubPath (face.getX() + 40, face.getY());
            glare.lineTo (face.getX() + 170, face.getY());
            glare.lineTo (face.getX() + 60, face.getBottom());
            glare.lineTo (face.getX() - 70, face.getBottom());
            glare.closeSubPath();
            g.setColour (juce::Colours::white.withAlpha (0.09f));
            g.fillPath (glare);
            g.setColour (juce::Colours::black.withAlpha (0.22f));
            // A 5-pixel dark stroke inset 2 pixels darkens the glass edge.
            g.drawRoundedRectangle (face.reduced (2.0f), 8.0f, 5.0f);
        }
    }
    return img;
}

Image meterOverlay (int number)
{
    // Numbers up to 94 give 404-wide images and higher ones 403; all are 203 tall, in meter
    // coordinates.
    const int width = number <= 94 ? 404 : 403;
    Image img (Image::ARGB, width, 203, true);
    Graphics g (img);
    if (number == 93 || number == 95)
    {
        // Warm glow of the face when the tape is driven.
        radialGlow (g, M::pivot - Point<float> (0, 80), 170.0f, 90.0f, colours::lampAmber, 0.38f);
    }
    else
    {
        // Every other number gives only the lit word, in the same box as the faint word on the
        // modern face.
        glowText (g, "TAPE", R (M::pivot.x - 30, 138, 60, 14), 11.0f, colours::lampAmber.darker (0.1f));
    }
    return img;
}

Image needle (bool output)
{
    // Scale factors from the meter's needle area to the 269 × 122 frame.
    const float sx = 269.0f / M::needleArea.getWidth(), sy = 122.0f / M::needleArea.getHeight();
    const Colour colour = output ? Colour (0xffc0281b) : Colour (0xff141414);
    // 140 frames, indexed 0..139 like modernFrame and classicFrame, so frame i is the needle at
    // needleAngle(i).
    return makeStrip (269, 122, 140, [&] (Graphics& g, int i)
    {
        // Drawn in meter coordinates; the meter stretches the frame back over its needle area.
        g.addTransform (juce::AffineTransform::translation (-M::needleArea.getX(), -M::needleArea.getY()).scaled (sx, sy));
        const float a = needleAngle ((float) i);
        const Point<float> d (std::sin (a), -std::cos (a));
        const Point<float> tip = M::pivot + d * M::needleLength;
        // The needle runs from 30 units out from the pivot to its full length.
        const Point<float> base = M::pivot + d * 30.0f;
        g.setColour (juce::Colours::black.withAlpha (0.18f));
        // The shadow is offset (3, 4) down and to the right, away from the upper-left light.
        g.drawLine ({ base + Point<float> (3, 4), tip + Point<float> (3, 4) }, 2.2f);
        Path p;
        // n is perpendicular to the needle. The shape tapers from 3.2 units wide at the base to
        // 1.0 at the tip.
        const Point<float> n (-d.y, d.x);
        p.startNewSubPath (base + n * 1.6f);
        p.lineTo (tip + n * 0.5f);
        p.lineTo (tip - n * 0.5f);
        p.lineTo (base - n * 1.6f);
        p.closeSubPath();
        g.setColour (colour);
        g.fillPath (p);
    });
}

Image meterGlare()
{
    // Two 271 × 457 frames of the same glare band, frame 1 shifted 80 pixels to the right of frame
    // 0.
    return makeStrip (271, 457, 2, [] (Graphics& g, int i)
    {
        Path glare;
        const float x = i == 0 ? 40.0f : 120.0f;
        glare.startNewSubPath (x, 0);
        glare.lineTo (x + 90, 0);
        glare.lineTo (x - 10, 457);
        glare.lineTo (x - 100, 457);
        glare.closeSubPath();
        // The glare fades from 0.22 white at the top to clear at the bottom.
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.22f), { 0, 0 }, juce::Colours::white.withAlpha (0.0f), { 0, 457 }, false));
        g.fillPath (glare);
    });
}

Image bottomBar()
{
    // The lower control bar, 1568 × 354, on the same dark panel with a different seed.
    Image img = darkPanel (1568, 354, 31);
    Graphics g (img);
    const float l = layout::cheek, r = 1568 - layout::cheek;
    // Foot rail under the controls, where the expand and size buttons sit.
    const float rail = 354.0f * 0.88f;
    g.setGradientFill (juce::ColourGradient (Colour (0xff1d1e20), { 0, rail }, Colour (0xff111112), { 0, 354 }, false));
    g.fillRect (l, rail, r - l, 354 - rail);
    g.setColour (juce::Colours::white.withAlpha (0.14f));
    g.drawLine (l, rail + 0.5f, r, rail + 0.5f, 1.0f);
    // The lower screws sit 14 pixels above the rail rather than at the image corners.
    for (auto p : { Point<float> (l + 16, 16), Point<float> (r - 16, 16), Point<float> (l + 16, rail - 14), Point<float> (r - 16, rail - 14) })
        screwHead (g, p, 6.0f, 0.9f + p.x * 0.011f);

    // Dividers stop 14 pixels above the rail, level with the lower screws.
    sectionLine (g, 282.0f, 30.0f, rail - 14);
    sectionLine (g, 768.0f, 30.0f, rail - 14);
    // Section lamps: the lamp sits at the left of its picture, the legend to its right.
    for (auto [sw, label] : { std::pair<R, const char*> { B::lofiSwitch, "LO-FI" }, { B::modSwitch, "MODULATION" }, { B::delaySwitch, "DLY" } })
        engraved (g, label, R (sw.getX() + 72, sw.getY(), 150, sw.getHeight()), 19.0f, colours::legend, juce::Justification::centredLeft);

    // Knob names above the knobs, scales around them.
    struct K { R rect; const char* name; const char* low; const char* high; };
    for (auto& k : { K { B::lofiRange, "LO-FI RANGE", "-10", "+10" }, K { B::wow, "WOW", "0", "100" }, K { B::flutter, "FLUTTER", "0", "100" },
                     K { B::feedback, "DLY FB", "0", "100" }, K { B::offset, "DLY OFFSET", "0", "10" }, K { B::blend, "DLY BLEND", "0", "100" } })
    {
        // A 90 × 90 frame for every large knob. The middle label is empty, so only the ends are
        // named.
        auto [c, rad] = knobSpot (k.rect, 90, 90);
        knobScale (g, c, rad, k.low, "", k.high, 12.0f);
        // Names go 34 pixels above the knob, in a 160-pixel box centred on it.
        engraved (g, k.name, R (k.rect.getCentreX() - 80, k.rect.getY() - 34, 160, 20), 16.0f, colours::legend);
    }
    for (auto [k, name, low, high] : { std::tuple<R, const char*, const char*, const char*> { B::highPass, "DLY HP", "1", "2k" }, { B::lowPass, "DLY LP", "500", "21k" } })
    {
        const auto spot = B::smallKnobIn (k);
        // The small knobs get a fixed 15-pixel radius and blank scale labels. Their names and
        // range ends are placed by hand beside them.
        knobScale (g, spot.getCentre(), 15.0f, "", "", "", 9.0f);
        engraved (g, name, R (spot.getRight() + 8, spot.getCentreY() - 10, 80, 20), 15.0f, colours::legend, juce::Justification::centredLeft);
        engraved (g, low, R (spot.getX() - 34, spot.getBottom() - 6, 30, 12), 9.0f, colours::legendDim, juce::Justification::right);
        engraved (g, high, R (spot.getRight() + 4, spot.getBottom() - 6, 30, 12), 9.0f, colours::legendDim, juce::Justification::left);
    }
    // Slow/fast lever.
    {
        const auto lever = B::leverPicture();
        g.setColour (Colour (0xff121214));
        // A slot: the lever rectangle grows 3 pixels sideways and 1 vertically, then loses 35% of
        // its height top and bottom. That leaves 0.3 × height + 2 in the middle.
        g.fillRoundedRectangle (lever.expanded (3.0f, 1.0f).withTrimmedTop (lever.getHeight() * 0.35f).withTrimmedBottom (lever.getHeight() * 0.35f), 4.0f);
        engraved (g, "SLOW", R (B::slowSpot.getX() - 12, B::slowSpot.getY() + 4, B::slowSpot.getWidth() + 24, 16), 13.0f, colours::legend);
        engraved (g, "FAST", R (B::fastSpot.getX() - 12, B::fastSpot.getY() + 10, B::fastSpot.getWidth() + 24, 16), 13.0f, colours::legend);
        engraved (g, "MOD. MODE", R (B::lever.getCentreX() - 60, B::lever.getY() - 34, 120, 20), 16.0f, colours::legend);
    }
    engraved (g, "FLANGE", R (B::flange.getCentreX() - 60, B::flange.getY() - 29, 120, 20), 16.0f, colours::legend);

    // Delay speed: one legend beside each of the three lamp bands.
    {
        const auto s = B::speedSelect;
        const char* speeds[] = { "7.5", "15", "30" };
        // The selector is split into three bands of a third of its height each; the legends start
        // 36% across.
        for (int i = 0; i < 3; ++i)
            engraved (g, speeds[i], R (s.getX() + s.getWidth() * 0.36f, s.getY() + s.getHeight() * (float) i / 3.0f, 60, s.getHeight() / 3.0f),
                      18.0f, colours::legend, juce::Justification::centredLeft);
        engraved (g, "DLY IPS", R (s.getX(), s.getY() - 34, 120, 20), 16.0f, colours::legend, juce::Justification::centredLeft);
    }
    return img;
}

Image topStrip()
{
    Image img (Image::ARGB, 1568, 50, true);
    brushedMetal (img, { 0, 0, 1568, 50 }, Colour (0xff1f2023), 2.0f, 41);
    Graphics g (img);
    // A faint highlight at the top darkens to 0.35 black at the bottom.
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.05f), { 0, 0 }, juce::Colours::black.withAlpha (0.35f), { 0, 50 }, false));
    g.fillRect (0, 0, 1568, 50);
    g.setColour (juce::Colours::black);
    // A 1.5-wide line at y 49.25 covers the last pixel and a half of the strip.
    g.drawLine (0, 49.25f, 1568, 49.25f, 1.5f);
    // Wells behind the preset browser and the A/B buttons.
    g.setColour (Colour (0xff0e0e10));
    // A dark well 3 pixels larger than the preset browser area.
    g.fillRoundedRectangle (layout::top::presets.expanded (3.0f), 7.0f);
    engraved (g, "K340", R (270, 8, 80, 34), 24.0f, colours::legend, juce::Justification::centredLeft);
    engraved (g, "VELA TAPE", R (338, 8, 160, 34), 15.0f, colours::legendDim, juce::Justification::centredLeft);
    engraved (g, "SANDWELL", R (1290, 8, 190, 34), 15.0f, colours::legendDim, juce::Justification::centredRight);
    return img;
}

Image collapsedBar()
{
    Image img (Image::ARGB, 1568, 40, true);
    // A 40-pixel strip of wood only, with no metal.
    woodGrain (img, { 0, 0, 1568, 40 }, colours::wood, 51);
    Graphics g (img);
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.14f), { 0, 0 }, juce::Colours::black.withAlpha (0.4f), { 0, 40 }, false));
    g.fillRect (0, 0, 1568, 40);
    g.setColour (juce::Colours::black.withAlpha (0.7f));
    // A dark line along the top edge separates the strip from whatever sits above it.
    g.drawLine (0, 0.75f, 1568, 0.75f, 1.5f);
    return img;
}

Image logo()
{
    Image img (Image::ARGB, 512, 512, true);
    Graphics g (img);
    const Point<float> c (256, 256);
    Path disc;
    // A 480-pixel metal disc with a 440-pixel dark disc over it, leaving a 20-pixel metal ring.
    disc.addEllipse (16, 16, 480, 480);
    softShadow (g, disc, 14.0f, { 4.0f, 8.0f }, 0.6f);
    g.setGradientFill (juce::ColourGradient (colours::metalLight, { 16, 16 }, colours::metalDark, { 496, 496 }, false));
    g.fillPath (disc);
    g.setGradientFill (juce::ColourGradient (Colour (0xff34363a), { 40, 40 }, Colour (0xff121214), { 472, 472 }, false));
    g.fillEllipse (36, 36, 440, 440);
    // Two reels joined by the tape, above the name.
    for (float x : { 166.0f, 346.0f })
    {
        g.setColour (colours::legend);
        // Each reel is a 124-pixel ring centred at (x, 212), so its bottom edge is at y 274.
        g.drawEllipse (x - 62, 150, 124, 124, 9.0f);
        for (int i = 0; i < 3; ++i)
        {
            const float a = (float) i * 2.0f * pi / 3.0f + 0.5f;
            // Three holes 120 degrees apart at radius 32, rotated by 0.5 rad, with a 16-pixel hub
            // after them.
            g.fillEllipse (x + std::cos (a) * 32 - 15, 212 + std::sin (a) * 32 - 15, 30, 30);
        }
        g.fillEllipse (x - 8, 204, 16, 16);
    }
    g.setColour (colours::lampAmber);
    // The tape line runs along the reels' bottom edges, y 274, from 104 (166 - 62) to 408 (346 +
    // 62).
    g.drawLine (104, 274, 408, 274, 7.0f);
    g.setFont (font (96.0f, true));
    g.setColour (colours::legend);
    // The model name is centred under the reels, with the second line in dimmer text below.
    g.drawText ("K340", R (56, 296, 400, 100), juce::Justification::centred, false);
    g.setFont (font (34.0f, true));
    g.setColour (colours::legendDim);
    g.drawText ("VELA TAPE", R (56, 388, 400, 40), juce::Justification::centred, false);
    return img;
}
} // namespace pictures
