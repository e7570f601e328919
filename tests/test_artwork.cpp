// The embedded pictures keep the exact sizes and frame counts the panels are laid out for.

#include "gui/Artwork.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace
{
// One row of the expected-size table. The height is the whole strip, so each frame is height /
// frames tall; for example, picture 3 is 2430 / 81 = 30 pixels per frame.
struct DesignSize { int number, width, height, frames; };

// Every picture the interface shows, as the layout of the panels and looks requires it:
// resource number, whole picture in pixels, frames stacked vertically.
const DesignSize designSizes[] = {
    { 0, 1568, 50, 1 },     { 1, 1568, 660, 1 },    { 2, 200, 70, 2 },      { 3, 30, 2430, 81 },
    { 4, 58, 76, 2 },       { 5, 120, 70, 2 },      { 6, 1568, 354, 1 },    { 7, 1568, 510, 1 },
    { 8, 1568, 510, 1 },    { 9, 1568, 510, 1 },    { 10, 1568, 40, 1 },    { 12, 60, 76, 2 },
    { 13, 58, 76, 2 },      { 15, 58, 114, 3 },     { 18, 42, 42, 1 },      { 20, 42, 42, 1 },
    { 21, 96, 76, 2 },      { 22, 64, 152, 4 },     { 25, 46, 76, 2 },      { 39, 101, 202, 2 },
    { 40, 101, 202, 2 },    { 41, 101, 202, 2 },    { 42, 101, 202, 2 },    { 43, 102, 204, 2 },
    { 44, 50, 70, 2 },      { 45, 118, 186, 2 },    { 46, 118, 186, 2 },    { 47, 160, 24311, 151 },
    { 48, 160, 24311, 151 },{ 49, 92, 10890, 121 }, { 50, 93, 11011, 121 }, { 51, 34, 4760, 140 },
    { 52, 34, 34, 1 },      { 53, 90, 10890, 121 }, { 54, 90, 10890, 121 }, { 55, 90, 10890, 121 },
    { 56, 90, 10890, 121 }, { 58, 66, 80, 2 },      { 59, 120, 35, 1 },     { 60, 200, 70, 2 },
    { 61, 200, 35, 1 },     { 62, 120, 70, 2 },     { 64, 99, 42, 1 },      { 65, 91, 41, 1 },
    { 66, 109, 37, 1 },     { 67, 136, 75, 1 },     { 68, 87, 37, 1 },      { 69, 109, 37, 1 },
    { 70, 94, 37, 1 },      { 71, 90, 42, 1 },      { 72, 29, 72, 2 },      { 73, 28, 72, 2 },
    { 74, 281, 265, 1 },    { 77, 150, 18090, 90 }, { 80, 604, 30780, 90 }, { 83, 604, 30780, 90 },
    { 86, 605, 20520, 60 }, { 89, 605, 20520, 60 }, { 90, 1568, 660, 1 },   { 91, 269, 17080, 140 },
    { 92, 269, 17080, 140 },{ 93, 404, 203, 1 },    { 94, 404, 203, 1 },    { 95, 403, 203, 1 },
    { 96, 403, 203, 1 },    { 97, 30, 13, 1 },      { 98, 1568, 510, 1 },   { 99, 33, 52, 2 },
    { 100, 33, 52, 2 },     { 101, 50, 48, 2 },     { 105, 151, 22801, 151 },{ 106, 512, 512, 1 },
    { 108, 271, 914, 2 },   { 115, 104, 34, 1 },    { 118, 70, 76, 2 },     { 119, 22, 76, 2 },
    { 120, 22, 76, 2 },     { 121, 70, 76, 2 },
};

// Gives the mean absolute difference per colour channel, in 0..255 units. It walks only a's size,
// so b must be at least as large as a. For example, a 2x1 image whose only change is 40 in one red
// value scores 40 / 8 = 5.
double meanDifference (const juce::Image& a, const juce::Image& b)
{
    // Read-only bitmap access lets getPixelColour read each pixel in place.
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
    double sum = 0.0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = da.getPixelColour (x, y), q = db.getPixelColour (x, y);
            sum += std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen())
                 + std::abs (p.getBlue() - q.getBlue()) + std::abs (p.getAlpha() - q.getAlpha());
        }
    // Dividing by four channels times the pixel count turns the sum into a per-channel mean.
    return sum / (4.0 * a.getWidth() * a.getHeight());
}
} // namespace

TEST (Artwork, EveryPictureHasTheDesignSizeAndFrameCount)
{
    // The map is keyed by the picture's integer value. A number that appears twice in the table
    // collapses to one entry, so its map size comes out smaller.
    std::map<int, const Artwork::Entry*> byNumber;
    for (auto& e : Artwork::table())
        byNumber[(int) e.picture] = &e;
    // Together with the per-number lookup below, equal counts mean the table and designSizes name
    // the same set of pictures.
    EXPECT_EQ (byNumber.size(), std::size (designSizes)) << "the table holds a picture the layout does not know, or misses one";

    for (auto& d : designSizes)
    {
        // SCOPED_TRACE tags every failure in this iteration with the picture number.
        SCOPED_TRACE ("picture " + std::to_string (d.number));
        // ASSERT stops here on a missing number. Otherwise operator[] on the next line would
        // insert a null pointer and dereference it.
        ASSERT_EQ (byNumber.count (d.number), 1u);
        const auto& e = *byNumber[d.number];
        // The table's declared sizes are checked apart from the decoded image, so a wrong table
        // and a wrong embedded picture fail separately.
        EXPECT_EQ (e.width, d.width);
        EXPECT_EQ (e.height, d.height);
        EXPECT_EQ (e.frames, d.frames);

        const auto image = Artwork::image (e.picture);
        ASSERT_TRUE (image.isValid()) << e.name << " does not decode";
        EXPECT_EQ (image.getWidth(), d.width) << e.name;
        EXPECT_EQ (image.getHeight(), d.height) << e.name;
        // A remainder means the strip cannot split into equal frames. For example, 24311 / 151 =
        // 161 exactly.
        EXPECT_EQ (image.getHeight() % d.frames, 0) << e.name << ": frames are not equally tall";

        const auto frames = Artwork::frames (e.picture);
        ASSERT_EQ (frames.size(), d.frames);
        // Only the last frame is measured, since a strip split unevenly would show it there.
        EXPECT_EQ (frames.getLast().getHeight(), d.height / d.frames);
    }
}

TEST (Artwork, PicturesAreDecodedOnceAndFramesShareThePixels)
{
    const auto a = Artwork::image (Artwork::Picture::leftReelBlue);
    const auto b = Artwork::image (Artwork::Picture::leftReelBlue);
    // Equal pixel-data pointers show that the second request handed back the same decoded data.
    EXPECT_EQ (a.getPixelData(), b.getPixelData()) << "a second request decoded the picture again";

    const auto frames = Artwork::frames (Artwork::Picture::leftReelBlue);
    const juce::Image::BitmapData whole (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData frame7 (frames[7], juce::Image::BitmapData::readOnly);
    // Frame 7 starts 7 * 342 rows into the strip. Equal line pointers show the frame reads the
    // strip's own memory.
    EXPECT_EQ (frame7.getLinePointer (0), whole.getLinePointer (7 * 342)) << "frames must point into the decoded strip";
}

TEST (Artwork, ReelLoopsAreSeamless)
{
    // The reels have three-fold symmetry and turn 4 degrees a frame: 30 frames are one
    // window, so the left reel's 90 frames and the right reel's 60 wrap without a jump.
    for (auto picture : { Artwork::Picture::leftReelBronze, Artwork::Picture::rightReelBlue })
    {
        const auto frames = Artwork::frames (picture);
        // Frame 30 is one symmetry window after frame 0, so the two frames should nearly match.
        const double sameWindow = meanDifference (frames[0], frames[30]);
        const double oneStep = meanDifference (frames[0], frames[1]);
        // Without this check, a strip of identical frames would pass both window comparisons.
        EXPECT_GT (oneStep, 0.5) << "consecutive frames must move";
        // The 0.25 factor leaves room for rendering noise while staying far below one step's
        // change.
        EXPECT_LT (sameWindow, oneStep * 0.25) << "a window later the reel must look the same";
        // The last frame and frame 0 are one step apart on the loop. A limit of 1.5 steps catches
        // a dropped or repeated frame at the wrap.
        EXPECT_LT (meanDifference (frames.getLast(), frames[0]), oneStep * 1.5) << "the wrap is one step, not a jump";
    }
}

TEST (Artwork, KnobFramesTurnEvenlyOverTheSameArc)
{
    // The pointer's brightest pixel gives its angle; every knob strip starts and ends at
    // 135 degrees either side of straight up and steps by equal angles.
    auto pointerAngle = [] (const juce::Image& frame)
    {
        // Knob centre: the centroid of its opaque body (the shadow is translucent).
        const juce::Image::BitmapData d (frame, juce::Image::BitmapData::readOnly);
        // cx, cy and n accumulate the fully opaque body for the centre. sx, sy and m accumulate
        // the bright pointer pixels.
        double cx = 0, cy = 0, n = 0, sx = 0, sy = 0, m = 0;
        for (int y = 0; y < frame.getHeight(); ++y)
            for (int x = 0; x < frame.getWidth(); ++x)
            {
                const auto p = d.getPixelColour (x, y);
                if (p.getAlpha() == 255) { cx += x; cy += y; ++n; }
                // Pointer pixels that are also fully opaque count in both sums.
                if (p.getBrightness() > 0.8f && p.getAlpha() > 200) { sx += x; sy += y; ++m; }   // the cream pointer
            }
        // A frame with no body or no pointer returns 1000, which fails every EXPECT_NEAR below
        // instead of dividing by zero.
        if (n == 0 || m == 0)
            return 1000.0;
        // atan2(dx, -dy) measures clockwise from straight up, since image y grows downward. A
        // pointer to the right of the centre gives atan2(1, 0) = 90 degrees.
        return std::atan2 (sx / m - cx / n, -(sy / m - cy / n)) * 180.0 / juce::MathConstants<double>::pi;
    };
    for (auto picture : { Artwork::Picture::inputKnob, Artwork::Picture::shelfKnob, Artwork::Picture::lofiKnob })
    {
        const auto frames = Artwork::frames (picture);
        // The expected angles are 270 degrees spread over last steps. With 121 frames, last / 4 =
        // 30 lands exactly at -135 + 67.5 = -67.5. Uneven divisions stay within the 4-degree
        // tolerance.
        const int last = frames.size() - 1;
        EXPECT_NEAR (pointerAngle (frames[0]), -135.0, 4.0);
        EXPECT_NEAR (pointerAngle (frames[last / 2]), 0.0, 4.0);
        EXPECT_NEAR (pointerAngle (frames[last]), 135.0, 4.0);
        EXPECT_NEAR (pointerAngle (frames[last / 4]), -67.5, 4.0);
    }
}

TEST (Artwork, EmbeddedFontLoads)
{
    auto face = Artwork::typeface();
    // ASSERT prevents the null dereference in the lines below.
    ASSERT_NE (face, nullptr);
    EXPECT_TRUE (face->getName().containsIgnoreCase ("Inter"));
    // A width above 50 pixels at height 20 shows the glyphs have real advance widths.
    EXPECT_GT (juce::Font (face).withHeight (20.0f).getStringWidthFloat ("K340 Vela Tape"), 50.0f);
}

namespace
{
// Needle frame for a meter value, as the level meters choose it.
int modernNeedleFrame (double dB) { return (int) std::lround (139.0 * std::pow ((juce::jlimit (-60.0, 0.0, dB) + 60.0) / 60.0, 3.1)); }

// The input is clamped to -60..-15 dB. Up to -38 the position rises linearly to 0.08, where the
// cubic takes over at about the same value. At -15 the cubic gives about 0.94, which is frame 131.
int classicNeedleFrame (double dB)
{
    const double v = juce::jlimit (-60.0, -15.0, dB);
    const double position = v <= -38.0 ? (v + 60.0) * 0.08 / 22.0
                                       : 1.14526e-4 * v * v * v + 0.0110098 * v * v + 0.36455 * v + 4.31829;
    // Rounding 139 * position gives the frame index; -38 dB gives 11.12, which rounds to frame 11.
    return (int) std::lround (139.0 * position);
}

// Ink of the printed scale under the needle: samples the face a little inside the needle's
// tip, along the needle, on the panel picture (left meter: 404 x 203 pixels at 392, 50).
bool scaleInkUnderNeedle (const juce::Image& panel, const juce::Image& needleFrame)
{
    const juce::Rectangle<float> meter (392.0f, 50.0f, 404.0f, 203.0f);
    // The needle frame is stretched over a sub-rectangle starting 68.68, 60.9 pixels into the
    // meter, sized 282.8 x 117.74.
    const juce::Rectangle<float> area (meter.getX() + 0.17f * meter.getWidth(), meter.getY() + 0.3f * meter.getHeight(),
                                       0.7f * meter.getWidth(), 0.58f * meter.getHeight());
    // These factors convert needle-frame pixels to panel pixels.
    const float sx = area.getWidth() / (float) needleFrame.getWidth(), sy = area.getHeight() / (float) needleFrame.getHeight();

    const juce::Image::BitmapData n (needleFrame, juce::Image::BitmapData::readOnly);
    // The starting y values lie beyond any real pixel, so the first opaque pixel replaces both.
    juce::Point<float> tip { 0, 1e9f }, base { 0, -1e9f };
    for (int y = 0; y < needleFrame.getHeight(); ++y)
        for (int x = 0; x < needleFrame.getWidth(); ++x)
            if (n.getPixelColour (x, y).getAlpha() > 128)
            {
                // The centre of each needle pixel is mapped into panel coordinates.
                const juce::Point<float> p (area.getX() + ((float) x + 0.5f) * sx, area.getY() + ((float) y + 0.5f) * sy);
                // The topmost opaque pixel counts as the tip and the bottommost as the base.
                if (p.y < tip.y) tip = p;
                if (p.y > base.y) base = p;
            }
    // dir is a unit vector pointing from the tip back along the needle.
    const auto dir = (base - tip) / base.getDistanceFrom (tip);
    const juce::Image::BitmapData face (panel, juce::Image::BitmapData::readOnly);
    // Six points, 16 to 26 pixels behind the tip, are each sampled with one pixel either side, for
    // 18 pixels in all.
    for (float d = 16.0f; d <= 26.0f; d += 2.0f)
    {
        const auto p = tip + dir * d;
        for (int ox = -1; ox <= 1; ++ox)
        {
            const auto c = face.getPixelColour ((int) p.x + ox, (int) p.y);
            if (c.getPerceivedBrightness() < 0.6f)   // black or red ink on the cream face
                return true;
        }
    }
    // If none of the 18 samples is dark, the needle rests over bare face.
    return false;
}
} // namespace

TEST (Artwork, NeedlesLandOnThePrintedScaleMarks)
{
    const auto input = Artwork::frames (Artwork::Picture::inputNeedle);
    const auto output = Artwork::frames (Artwork::Picture::outputNeedle);
    const auto modern = Artwork::image (Artwork::Picture::mainPanelModern);
    const auto classic = Artwork::image (Artwork::Picture::mainPanelClassic);

    // Marked values on each face, in the meter's dB (the classic face reads 0 VU at -18).
    for (double dB : { -40.0, -30.0, -20.0, -10.0, -6.0, -3.0, 0.0 })
    {
        // For example, -20 dB gives 139 * (40/60)^3.1 ≈ 39.6, which rounds to frame 40.
        EXPECT_TRUE (scaleInkUnderNeedle (modern, input[modernNeedleFrame (dB)])) << "modern face, " << dB << " dB";
        EXPECT_TRUE (scaleInkUnderNeedle (modern, output[modernNeedleFrame (dB)])) << "modern face, " << dB << " dB";
    }
    for (double dB : { -38.0, -28.0, -23.0, -20.0, -18.0, -16.0, -15.0 })
        EXPECT_TRUE (scaleInkUnderNeedle (classic, input[classicNeedleFrame (dB)])) << "classic face, " << dB << " dB";

    // Between two marks the needle points at bare face: the check above can tell.
    EXPECT_FALSE (scaleInkUnderNeedle (classic, input[classicNeedleFrame (-35.5)]));
    // -35 dB maps to frame 9, between the -40 mark (frame 5) and the -30 mark (frame 16). On the
    // classic face, -35.5 gives frame 18, between frame 11 at -38 and frame 32 at -28.
    EXPECT_FALSE (scaleInkUnderNeedle (modern, input[modernNeedleFrame (-35.0)]));
}
