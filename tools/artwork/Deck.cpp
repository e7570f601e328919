// The tape transport: deck plate, transport lamps, reels, capstan and head block.

#include "Layout.h"
#include "Pictures.h"

#include <cmath>

namespace pictures
{
using namespace paint;
using juce::Point;
using juce::Path;
namespace D = layout::deck;

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

// The reels as seen on the deck: flange radius in top view, pack radius share, centres.
constexpr float flangeRadius = 282.0f;
constexpr float reelThickness = 22.0f;     // visible rim of the reel, screen pixels
constexpr float leftPack = 0.80f, rightPack = 0.56f;
Point<float> leftCentre()  { return { D::leftReel.getX() + 300.0f, D::leftReel.getY() + flangeRadius * D::squash }; }
Point<float> rightCentre() { return { D::rightReel.getX() + 300.0f, D::rightReel.getY() + flangeRadius * D::squash }; }

// Guides either side of the head block where the tape enters and leaves it.
const Point<float> leftGuide { 662.0f, 452.0f }, rightGuide { 906.0f, 452.0f };

// Tangent point on a pack (circle in top view, squashed on screen) seen from a guide.
Point<float> tangentPoint (Point<float> centre, float radius, Point<float> from, bool upperSide)
{
    const Point<float> f ((from.x - centre.x), (from.y - centre.y) / D::squash);
    const float d = f.getDistanceFromOrigin();
    const float base = std::atan2 (f.y, f.x);
    const float off = std::acos (juce::jlimit (-1.0f, 1.0f, radius / d));
    const float a = base + (upperSide ? -off : off);
    return { centre.x + radius * std::cos (a), centre.y + radius * std::sin (a) * D::squash };
}

void drawTapePath (Graphics& g)
{
    const auto a = tangentPoint (leftCentre(), flangeRadius * leftPack, leftGuide, false);
    const auto b = tangentPoint (rightCentre(), flangeRadius * rightPack, rightGuide, true);
    Path tape;
    tape.startNewSubPath (a);
    tape.lineTo (leftGuide);
    tape.lineTo (rightGuide);
    tape.lineTo (b);
    g.setColour (juce::Colours::black.withAlpha (0.25f));
    g.strokePath (tape, juce::PathStrokeType (5.0f), juce::AffineTransform::translation (2.0f, 5.0f));
    g.setColour (colours::tape);
    g.strokePath (tape, juce::PathStrokeType (4.0f));
    g.setColour (juce::Colours::white.withAlpha (0.12f));
    g.strokePath (tape, juce::PathStrokeType (1.0f), juce::AffineTransform::translation (0.0f, -1.2f));
}

void guidePost (Graphics& g, Point<float> c)
{
    const float r = 11.0f;
    Path p;
    p.addEllipse (c.x - r, c.y - r * D::squash - 10, 2 * r, 2 * r * D::squash + 10);
    softShadow (g, p, 4.0f, { 3.0f, 4.0f }, 0.5f);
    g.setGradientFill (juce::ColourGradient (colours::metalDark, { c.x - r, c.y }, colours::metalLight, { c.x + r * 0.2f, c.y }, false));
    g.fillRect (c.x - r, c.y - 10.0f, 2 * r, 10.0f);
    g.fillEllipse (c.x - r, c.y - r * D::squash, 2 * r, 2 * r * D::squash);
    g.setColour (colours::metalLight.brighter (0.2f));
    g.fillEllipse (c.x - r, c.y - 10.0f - r * D::squash, 2 * r, 2 * r * D::squash);
    g.setColour (juce::Colours::black.withAlpha (0.4f));
    g.drawEllipse (c.x - r, c.y - 10.0f - r * D::squash, 2 * r, 2 * r * D::squash, 1.0f);
}

// A spindle and reel table, what is left when no reel sits on it.
void bareHub (Graphics& g, Point<float> c)
{
    const float s = D::squash;
    for (auto [rad, col] : { std::pair<float, Colour> { 70.0f, Colour (0xff2c2d30) }, { 52.0f, colours::metal } })
    {
        Path p;
        p.addEllipse (c.x - rad, c.y - rad * s, 2 * rad, 2 * rad * s);
        softShadow (g, p, 6.0f, { 3.0f, 5.0f }, 0.45f);
        g.setGradientFill (juce::ColourGradient (col.brighter (0.35f), { c.x - rad, c.y - rad * s }, col.darker (0.4f), { c.x + rad, c.y + rad * s }, false));
        g.fillPath (p);
    }
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    for (int i = 0; i < 3; ++i)
    {
        const float a = -pi * 0.5f + (float) i * 2.0f * pi / 3.0f;
        g.fillEllipse (c.x + std::cos (a) * 34 - 6, c.y + std::sin (a) * 34 * s - 4, 12, 8);
    }
    Path spindle;
    spindle.addEllipse (c.x - 16, c.y - 16 * s - 18, 32, 32 * s);
    g.setColour (colours::metalDark);
    g.fillRect (c.x - 16, c.y - 18, 32.0f, 18.0f);
    g.fillEllipse (c.x - 16, c.y - 16 * s, 32, 32 * s);
    g.setGradientFill (juce::ColourGradient (juce::Colours::white, { c.x - 16, c.y - 30 }, colours::metalDark, { c.x + 16, c.y - 10 }, false));
    g.fillPath (spindle);
}

// A transport button as the deck shows it: translucent cap with its legend, lit or not.
void transportButton (Graphics& g, juce::Rectangle<float> lampRect, const juce::String& legend, Colour colour, bool lit)
{
    auto cap = lampRect.reduced (lampRect.getWidth() * 0.07f, lampRect.getHeight() * 0.16f);
    const float corner = 5.0f;
    if (lit)
        radialGlow (g, cap.getCentre(), lampRect.getWidth() * 0.56f, lampRect.getHeight() * 0.62f, colour, 0.45f);
    else
    {
        Path p;
        p.addRoundedRectangle (cap, corner);
        softShadow (g, p, 4.0f, { 1.5f, 3.0f }, 0.7f);
    }
    g.setColour (Colour (0xff0d0d0e));
    g.fillRoundedRectangle (cap.expanded (1.5f), corner + 1.5f);
    if (lit)
    {
        juce::ColourGradient grad (colour.interpolatedWith (juce::Colours::white, 0.6f), cap.getCentre(),
                                   colour.darker (0.2f), cap.getCentre() + Point<float> (cap.getWidth() * 0.6f, 0), true);
        grad.addColour (0.5, colour);
        g.setGradientFill (grad);
    }
    else
        g.setGradientFill (juce::ColourGradient (colour.withMultipliedBrightness (0.34f).withMultipliedSaturation (0.55f), cap.getTopLeft(),
                                                 colour.withMultipliedBrightness (0.18f).withMultipliedSaturation (0.5f), cap.getBottomRight(), false));
    g.fillRoundedRectangle (cap, corner);
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (lit ? 0.45f : 0.2f), cap.getTopLeft(),
                                             juce::Colours::white.withAlpha (0.0f), { cap.getX(), cap.getCentreY() }, false));
    g.fillRoundedRectangle (cap.reduced (2.0f), corner);
    const float th = juce::jmin (cap.getHeight() * 0.52f, 15.0f);
    g.setFont (font (th, true));
    g.setColour (lit ? Colour (0xff2a1405).withAlpha (0.85f) : colours::legend.withAlpha (0.55f));
    g.drawText (legend, cap, juce::Justification::centred, false);
}

struct LampSpec { int number; juce::Rectangle<float> rect; const char* legend; Colour colour; };
const LampSpec lampSpecs[] = {
    { 67, D::power,  "POWER",  colours::lampRed },
    { 64, D::ips30,  "30 IPS", colours::lampAmber },
    { 65, D::load,   "LOAD",   colours::lampAmber },
    { 68, D::pre,    "PRE",    colours::lampAmber },
    { 66, D::play,   "PLAY",   colours::lampGreen },
    { 69, D::record, "RECORD", colours::lampRed },
    { 70, D::stop,   "STOP",   colours::lampWhite },
    { 71, D::sync,   "SYNC",   colours::lampAmber },
};

Image deckPlate()
{
    Image img (Image::ARGB, 1568, 660, true);
    {
        Graphics g (img);
        g.fillAll (Colour (0xff141416));
    }
    brushedMetal (img, { 0, 0, 1568, (int) D::plateBottom }, Colour (0xffb9bdc1), 5.0f, 11);
    woodGrain (img, { 0, 0, (int) layout::cheek, (int) D::railBottom }, colours::wood, 3);
    woodGrain (img, { 1568 - (int) layout::cheek, 0, (int) layout::cheek, (int) D::railBottom }, colours::wood, 4);
    Graphics g (img);
    const float l = layout::cheek, r = 1568 - layout::cheek;
    // Light falls from the upper left across the plate.
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.10f), { l, 0 }, juce::Colours::black.withAlpha (0.16f), { r, D::plateBottom }, false));
    g.fillRect (l, 0.0f, r - l, D::plateBottom);
    // Front rail in black anodised metal, with a bevel where it meets the plate.
    g.setGradientFill (juce::ColourGradient (Colour (0xff2b2c2f), { 0, D::plateBottom }, Colour (0xff161618), { 0, D::railBottom }, false));
    g.fillRect (l, D::plateBottom, r - l, D::railBottom - D::plateBottom);
    g.setColour (juce::Colours::white.withAlpha (0.35f));
    g.drawLine (l, D::plateBottom + 0.5f, r, D::plateBottom + 0.5f, 1.0f);
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.drawLine (l, D::plateBottom - 1.0f, r, D::plateBottom - 1.0f, 1.5f);
    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.7f), { 0, D::railBottom }, juce::Colours::black.withAlpha (0.0f), { 0, 660 }, false));
    g.fillRect (0.0f, D::railBottom, 1568.0f, 660.0f - D::railBottom);
    // Cheek edges.
    for (float x : { l, r })
    {
        g.setColour (juce::Colours::black.withAlpha (0.55f));
        g.fillRect (x - 1.5f, 0.0f, 3.0f, D::railBottom);
    }
    // Screws at the plate's corners and along the rail.
    for (auto p : { Point<float> (l + 22, 20), Point<float> (r - 22, 20), Point<float> (l + 22, D::plateBottom - 20), Point<float> (r - 22, D::plateBottom - 20),
                    Point<float> (784, 20) })
        screwHead (g, p, 7.0f, 0.4f + p.x * 0.01f);
    for (auto p : { Point<float> (l + 22, 560), Point<float> (r - 22, 560), Point<float> (600, 560), Point<float> (968, 560) })
        screwHead (g, p, 6.0f, 1.1f + p.x * 0.02f);
    // Maker's plate between the reels.
    auto plate = juce::Rectangle<float> (704, 34, 160, 60);
    recess (g, plate, 5.0f, Colour (0xff1e1f22));
    engraved (g, "SANDWELL", plate.withTrimmedBottom (34).translated (0, 4), 13.0f, colours::legendDim);
    engraved (g, "K340", plate.withTrimmedTop (20).withTrimmedBottom (14), 22.0f, colours::legend);
    engraved (g, "VELA TAPE", plate.withTrimmedTop (44), 11.0f, colours::legendDim);
    return img;
}

// A 10.5-inch metal reel seen at the deck's angle, turned by an angle in radians.
void drawReel (Graphics& g, Point<float> c, float angle, float packShare, Colour flange)
{
    const float s = D::squash, R = flangeRadius;
    auto ellipse = [&] (Point<float> centre, float rad) { Path p; p.addEllipse (centre.x - rad, centre.y - rad * s, 2 * rad, 2 * rad * s); return p; };

    // Shadow on the plate, then the rim seen below the top flange.
    {
        Path shadow = ellipse (c + Point<float> (8, reelThickness + 4), R);
        g.setColour (juce::Colours::black.withAlpha (0.28f));
        g.fillPath (shadow);
    }
    Path lower = ellipse (c + Point<float> (0, reelThickness), R);
    g.setGradientFill (juce::ColourGradient (flange.darker (0.9f), { c.x - R, c.y }, flange.darker (0.4f), { c.x + R, c.y }, false));
    g.fillPath (lower);
    g.fillRect (c.x - R, c.y, 2 * R, reelThickness);

    // Top flange with three windows that show the tape pack and the far flange.
    Path top = ellipse (c, R);
    // Shading runs straight down the picture (light from above and a little left): one
    // colour per row keeps the 90-frame strips small.
    juce::ColourGradient metal (flange.brighter (0.55f), { c.x, c.y - R * s }, flange.darker (0.35f), { c.x, c.y + R * s }, false);
    metal.addColour (0.45, flange);
    g.setGradientFill (metal);
    g.fillPath (top);

    const auto toScreen = juce::AffineTransform::rotation (angle).scaled (1.0f, s).translated (c.x, c.y);
    Path windows;
    for (int i = 0; i < 3; ++i)
    {
        const float a0 = (float) i * 2.0f * pi / 3.0f + 0.30f, a1 = a0 + 2.0f * pi / 3.0f - 0.60f;
        Path w;
        w.addCentredArc (0, 0, R * 0.86f, R * 0.86f, 0, a0 + pi * 0.5f, a1 + pi * 0.5f, true);
        w.addCentredArc (0, 0, R * 0.36f, R * 0.36f, 0, a1 + pi * 0.5f - 0.12f, a0 + pi * 0.5f + 0.12f, false);
        w.closeSubPath();
        windows.addPath (w.createPathWithRoundedCorners (18.0f));
    }
    windows.applyTransform (toScreen);
    {
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (windows);
        // Far flange, in shadow.
        g.setColour (flange.darker (1.1f));
        g.fillPath (top);
        // Tape pack: its wound edge, with faint rings.
        Path pack = ellipse (c + Point<float> (0, reelThickness * 0.6f), R * packShare);
        g.setGradientFill (juce::ColourGradient (Colour (0xff5a3f2c), { c.x, c.y - R * s }, Colour (0xff24170e), { c.x, c.y + R * s }, false));
        g.fillPath (pack);
        g.setColour (Colour (0xff6b4b33).withAlpha (0.6f));
        const float pr = R * packShare;
        g.drawEllipse (c.x - pr, c.y + reelThickness * 0.6f - pr * s, 2 * pr, 2 * pr * s, 1.2f);
        // Hub ring on the far side.
        Path hub = ellipse (c + Point<float> (0, reelThickness * 0.6f), R * 0.34f);
        g.setColour (Colour (0xff3a3b3e));
        g.fillPath (hub);
    }
    // Window edges: a dark inner wall and a bright lip toward the light.
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.strokePath (windows, juce::PathStrokeType (2.0f));

    // Rolled rim of the flange.
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.65f), { c.x, c.y - R * s },
                                             juce::Colours::black.withAlpha (0.5f), { c.x, c.y + R * s }, false));
    g.strokePath (ellipse (c, R - 2.0f), juce::PathStrokeType (3.0f));
    g.setColour (juce::Colours::black.withAlpha (0.4f));
    g.strokePath (ellipse (c, R * 0.93f), juce::PathStrokeType (1.0f));

    // Centre: hub with three drive slots and the hold-down knob.
    Path hubPlate = ellipse (c, R * 0.30f);
    g.setGradientFill (juce::ColourGradient (colours::metalLight, { c.x, c.y - R * 0.3f * s }, colours::metalDark, { c.x, c.y + R * 0.3f * s }, false));
    g.fillPath (hubPlate);
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.strokePath (hubPlate, juce::PathStrokeType (1.2f));
    for (int i = 0; i < 3; ++i)
    {
        const float a = angle + (float) i * 2.0f * pi / 3.0f;
        Path slot;
        slot.addRoundedRectangle (-7.0f, -R * 0.26f, 14.0f, R * 0.09f, 4.0f);
        slot.applyTransform (juce::AffineTransform::rotation (a).scaled (1.0f, s).translated (c.x, c.y));
        g.setColour (Colour (0xff18181a));
        g.fillPath (slot);
    }
    const float k = 30.0f;
    Path knob = ellipse (c - Point<float> (0, 14), k);
    softShadow (g, knob, 5.0f, { 3.0f, 6.0f }, 0.6f);
    g.setColour (Colour (0xff1c1c1e));
    g.fillRect (c.x - k, c.y - 14, 2 * k, 14.0f);
    g.fillPath (ellipse (c, k));
    g.setGradientFill (juce::ColourGradient (Colour (0xff4a4b4f), { c.x, c.y - 14 - k * s }, Colour (0xff121214), { c.x, c.y - 14 + k * s }, false));
    g.fillPath (knob);
    for (int i = 0; i < 3; ++i)   // the knob's wings turn with the reel
    {
        const float a = angle + (float) i * 2.0f * pi / 3.0f;
        Path wing;
        wing.addRoundedRectangle (-4.0f, -k * 0.92f, 8.0f, k * 0.7f, 3.0f);
        wing.applyTransform (juce::AffineTransform::rotation (a).scaled (1.0f, s).translated (c.x, c.y - 14));
        g.setColour (juce::Colours::white.withAlpha (0.22f));
        g.fillPath (wing);
    }
}
} // namespace

Image tapeDeck (bool withTapeAndLamps)
{
    Image img = deckPlate();
    Graphics g (img);
    if (withTapeAndLamps)
    {
        drawTapePath (g);
        for (auto& l : lampSpecs)
            transportButton (g, l.rect, l.legend, l.colour, false);
        // Legends for the two button groups.
        engraved (g, "TAPE TRANSPORT", { 1029, 505, 307, 18 }, 13.0f, colours::legendDim);
        engraved (g, "MODE", { 211, 505, 313, 18 }, 13.0f, colours::legendDim);
        guidePost (g, leftGuide);
        guidePost (g, rightGuide);
        return img;
    }

    // The empty deck: bare hubs, heads and capstan standing, no reels and no tape. Everything
    // below the plate (the lamp rail and the space under the deck) stays transparent, except
    // the head block's foot, so the panel's lamps show through.
    bareHub (g, leftCentre());
    bareHub (g, rightCentre());
    guidePost (g, leftGuide);
    guidePost (g, rightGuide);
    g.drawImageAt (headBlock (false), (int) D::headBlock.getX(), (int) D::headBlock.getY());
    auto cap = capstan();
    g.drawImage (cap, D::capstan.getX(), D::capstan.getY(), 150, 201, 0, 0, 150, 201);
    Image overlay (Image::ARGB, 1568, 660, true);
    Graphics o (overlay);
    Path keep;
    keep.addRectangle (0.0f, 0.0f, 1568.0f, D::plateBottom);
    keep.addRectangle (D::headBlock.getX(), D::plateBottom - 1, D::headBlock.getWidth(), D::railBottom - D::plateBottom);
    o.reduceClipRegion (keep);
    o.drawImageAt (img, 0, 0);
    return overlay;
}

Image transportLamp (int number)
{
    for (auto& l : lampSpecs)
        if (l.number == number)
        {
            Image img (Image::ARGB, (int) l.rect.getWidth(), (int) l.rect.getHeight(), true);
            Graphics g (img);
            transportButton (g, l.rect.withPosition (0, 0), l.legend, l.colour, true);
            return img;
        }
    jassertfalse;
    return {};
}

Image reel (bool left, bool blue)
{
    // The loop turns the reel counter-clockwise by 4 degrees a frame: a full turn over the
    // left reel's 90 frames, two thirds of a turn (one window, three-fold symmetric) over the
    // right reel's 60. At the panel's tick rates that is 0.67 / 1.1 turns a second for the
    // supply reel and 0.98 / 1.6 for the take-up reel at 15 / 30 ips: a real 10.5-inch reel
    // about half way through.
    const int frames = left ? 90 : 60;
    const int width = left ? 604 : 605;
    const Colour flange = blue ? Colour (0xff2f5f9e) : Colour (0xffa8743f);
    const float pack = left ? leftPack : rightPack;
    return makeStrip (width, 342, frames, [&] (Graphics& g, int i)
    {
        const float angle = -juce::degreesToRadians (4.0f * (float) i);
        drawReel (g, { 300.0f, flangeRadius * D::squash }, angle, pack, flange);
    });
}

Image capstan()
{
    // Pinch roller and capstan shaft; the roller's cap turns 12 degrees a frame, three full
    // turns over the 90-frame loop (its marks repeat every third of a turn).
    return makeStrip (150, 201, 90, [] (Graphics& g, int i)
    {
        const float s = D::squash;
        const Point<float> roller (66.0f, 86.0f);
        const float r = 38.0f, h = 56.0f;
        // Arm under the roller.
        Path arm;
        arm.addRoundedRectangle (24.0f, 112.0f, 96.0f, 40.0f, 10.0f);
        softShadow (g, arm, 6.0f, { 4.0f, 6.0f }, 0.6f);
        g.setGradientFill (juce::ColourGradient (colours::metalLight, { 24, 112 }, colours::metalDark, { 120, 152 }, false));
        g.fillPath (arm);
        // Capstan shaft with its flywheel collar.
        const Point<float> shaft (120.0f, 96.0f);
        g.setGradientFill (juce::ColourGradient (colours::metalDark, { shaft.x - 7, 0 }, juce::Colours::white, { shaft.x + 2, 0 }, false));
        g.fillRect (shaft.x - 7, shaft.y - 62, 14.0f, 70.0f);
        g.setColour (colours::metalLight);
        g.fillEllipse (shaft.x - 7, shaft.y - 62 - 7 * s, 14, 14 * s);
        g.setGradientFill (juce::ColourGradient (colours::metal, { shaft.x - 18, shaft.y }, colours::metalDark, { shaft.x + 18, shaft.y + 12 }, false));
        g.fillEllipse (shaft.x - 18, shaft.y - 4, 36, 36 * s);
        // Rubber roller: dark cylinder, lit along its left side.
        Path body;
        body.addRectangle (roller.x - r, roller.y - h, 2 * r, h);
        body.addEllipse (roller.x - r, roller.y - r * s, 2 * r, 2 * r * s);
        softShadow (g, body, 6.0f, { 4.0f, 5.0f }, 0.6f);
        g.setGradientFill (juce::ColourGradient (Colour (0xff4a4b4e), { roller.x - r, 0 }, Colour (0xff0e0e0f), { roller.x + r * 0.6f, 0 }, false));
        g.fillPath (body);
        // Cap on top of the roller, turning.
        const Point<float> top (roller.x, roller.y - h);
        g.setColour (Colour (0xff202123));
        g.fillEllipse (top.x - r, top.y - r * s, 2 * r, 2 * r * s);
        g.setGradientFill (juce::ColourGradient (colours::metalLight, { top.x - 20, top.y - 12 }, colours::metalDark, { top.x + 20, top.y + 12 }, false));
        g.fillEllipse (top.x - 20, top.y - 20 * s, 40, 40 * s);
        const float angle = -juce::degreesToRadians (12.0f * (float) i);
        for (int k = 0; k < 3; ++k)
        {
            const float a = angle + (float) k * 2.0f * pi / 3.0f;
            const Point<float> p (top.x + std::cos (a) * 12.0f, top.y + std::sin (a) * 12.0f * s);
            g.setColour (Colour (0xff141415));
            g.fillEllipse (p.x - 3.5f, p.y - 2.5f, 7.0f, 5.0f);
        }
        g.setColour (juce::Colours::black);
        g.fillEllipse (top.x - 4, top.y - 3, 8, 6);
    });
}

Image headBlock (bool withTape)
{
    Image img (Image::ARGB, 281, 265, true);
    Graphics g (img);
    const float s = D::squash;
    // Machined head plate, raised from the deck.
    Path plate;
    plate.addRoundedRectangle (8.0f, 40.0f, 265.0f, 150.0f, 22.0f);
    softShadow (g, plate, 10.0f, { 6.0f, 10.0f }, 0.65f);
    g.setColour (Colour (0xff3a3c40));
    g.fillRoundedRectangle (8.0f, 52.0f, 265.0f, 150.0f, 22.0f);
    juce::ColourGradient grad (Colour (0xff8e949b), { 8, 40 }, Colour (0xff50555b), { 273, 190 }, false);
    g.setGradientFill (grad);
    g.fillPath (plate);
    g.setColour (juce::Colours::white.withAlpha (0.35f));
    g.strokePath (plate, juce::PathStrokeType (1.5f), juce::AffineTransform::translation (-0.5f, -0.5f));
    // Head shield at the back.
    Path shield;
    shield.addRoundedRectangle (30.0f, 18.0f, 221.0f, 62.0f, 14.0f);
    softShadow (g, shield, 6.0f, { 3.0f, 6.0f }, 0.6f);
    g.setGradientFill (juce::ColourGradient (colours::metalLight.brighter (0.2f), { 30, 18 }, colours::metalDark, { 251, 80 }, false));
    g.fillPath (shield);
    engraved (g, "SANDWELL", { 30, 34, 221, 20 }, 12.0f, Colour (0xff3c3f44), juce::Justification::centred);
    // Three heads facing the tape: erase, record, play.
    for (int k = 0; k < 3; ++k)
    {
        const float x = 52.0f + (float) k * 72.0f;
        const float y = 86.0f;
        Path head;
        head.addRoundedRectangle (x - 18, y, 36.0f, 30.0f, 8.0f);
        softShadow (g, head, 4.0f, { 2.0f, 4.0f }, 0.6f);
        g.setGradientFill (juce::ColourGradient (Colour (0xffe6e9ec), { x - 18, y }, Colour (0xff7d848b), { x + 18, y + 30 }, false));
        g.fillPath (head);
        g.setColour (juce::Colours::black.withAlpha (0.6f));
        g.drawLine (x, y + 4, x, y + 26, 1.0f);
    }
    // The tape runs across the heads' faces and along the plate's front.
    if (withTape)
    {
        g.setColour (colours::tape);
        g.fillRect (0.0f, 128.0f, 281.0f, 5.0f);
        g.setColour (juce::Colours::white.withAlpha (0.15f));
        g.fillRect (0.0f, 128.0f, 281.0f, 1.0f);
    }
    juce::ignoreUnused (s);
    // Screws holding the plate.
    for (auto p : { Point<float> (26, 176), Point<float> (255, 176) })
        screwHead (g, p, 6.0f, 0.7f);
    return img;
}
} // namespace pictures
