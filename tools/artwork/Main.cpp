// Draws every picture of the interface and writes them as PNG files.
//
//   k340_artwork --fonts DIR --out DIR [--sheet FILE] [--preview FILE]
//
// --sheet writes a labelled contact sheet of every picture; --preview assembles the panels
// with their controls in place, as the editor shows them, for reviewing the art.

#include "Layout.h"
#include "Pictures.h"
#include "gui/ArtworkList.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <iostream>
#include <map>
#include <thread>

namespace
{
using juce::Image;
using R = juce::Rectangle<float>;

// One row of the artwork list: resource number, identifier, the full picture size expected in
// pixels, how many equal frames are stacked vertically in it, and a caption for the contact sheet.
struct Entry { int number; const char* name; int width, height, frames; const char* use; };
// Built from K340_ARTWORK_LIST, with each name turned into a string; this order sets the drawing
// order and the layout of the contact sheet.
const Entry entries[] = {
#define K340_ENTRY(num, name, w, h, f, use) { num, #name, w, h, f, use },
    K340_ARTWORK_LIST (K340_ENTRY)
#undef K340_ENTRY
};

// Turns a resource number into its picture. Numbers with no case here go to control(n), and main
// checks each result against the size the entry expects.
Image draw (int n)
{
    using namespace pictures;
    switch (n)
    {
        case 0:  return topStrip();
        case 1:  return tapeDeck (true);
        case 6:  return bottomBar();
        // These four numbers share mainPanel, which gets the number so it can pick the variant.
        case 7: case 8: case 9: case 98: return mainPanel (n);
        case 10: return collapsedBar();
        case 74: return headBlock();
        case 77: return capstan();
        case 80: return reel (true, false);
        case 83: return reel (true, true);
        case 86: return reel (false, false);
        case 89: return reel (false, true);
        case 90: return tapeDeck (false);
        // 91 draws needle(false) and 92 draws needle(true).
        case 91: case 92: return needle (n == 92);
        case 93: case 94: case 95: case 96: return meterOverlay (n);
        case 106: return logo();
        case 108: return meterGlare();
        default: return control (n);
    }
}

// Pictures with no text; FreeType faces are not shared across threads, so only these are
// drawn on the second thread.
bool hasNoText (int n) { return n == 77 || n == 80 || n == 83 || n == 86 || n == 89 || n == 91 || n == 92 || (n >= 47 && n <= 56); }

// juce::FileOutputStream adds to the end of an existing file, so the old file is deleted first;
// otherwise the new PNG would follow the old bytes. Returns false if the file cannot be opened or
// the encoder fails.
bool writePng (const Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}

// Returns nullptr if the font file cannot be read; main treats that as fatal.
juce::Typeface::Ptr loadFace (const juce::File& file)
{
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data))
        return nullptr;
    return juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
}

// Frames are stacked top to bottom with equal heights, found by integer division: in a 2-frame
// strip 60 tall each frame is 30 tall, and index 1 covers rows 30 to 59.
Image frameOf (const Image& strip, int frames, int index)
{
    const int h = strip.getHeight() / frames;
    return strip.getClippedImage ({ 0, index * h, strip.getWidth(), h });
}

// Needs a picture for every entry, since art.at throws for a missing number; main calls this only
// after a full run with no failures.
Image contactSheet (const std::map<int, Image>& art)
{
    const int sheetWidth = 2400, pad = 16, caption = 44;
    struct Cell { const Entry* e; Image thumb; };
    std::vector<Cell> cells;
    for (auto& e : entries)
    {
        const auto& img = art.at (e.number);
        Image thumb;
        if (e.frames > 1)
        {
            const int shown = juce::jmin (4, e.frames);
            const int fw = e.width, fh = e.height / e.frames;
            // A strip shows at most 4 frames, each scaled to fit 200 pixels tall and all of them
            // to fit 560 wide, never enlarged. Frames of 100 x 100 give scale min(1, 2, 1.4) = 1
            // and a thumbnail 4 * 100 + 3 * 6 = 418 wide.
            const float scale = juce::jmin (1.0f, 200.0f / (float) fh, 560.0f / (float) (fw * shown));
            const int tw = juce::jmax (1, (int) (fw * scale)), th = juce::jmax (1, (int) (fh * scale));
            thumb = Image (Image::ARGB, tw * shown + 6 * (shown - 1), th, true);
            juce::Graphics g (thumb);
            for (int k = 0; k < shown; ++k)
            {
                // Frames are spread evenly from first to last: with 121 frames, k * 120 / 3 picks
                // 0, 40, 80 and 120; with 2 frames it picks 0 and 1. The test keeps the divisor
                // shown - 1 from being zero.
                const int index = shown == 1 ? 0 : k * (e.frames - 1) / (shown - 1);
                g.drawImage (frameOf (img, e.frames, index), R ((float) (k * (tw + 6)), 0, (float) tw, (float) th));
            }
        }
        else
        {
            // Single pictures fit within 1160 x 340 and are never enlarged; the jmax keeps each
            // side at least one pixel.
            const float scale = juce::jmin (1.0f, 1160.0f / (float) e.width, 340.0f / (float) e.height);
            thumb = img.rescaled (juce::jmax (1, (int) (e.width * scale)), juce::jmax (1, (int) (e.height * scale)), juce::Graphics::highResamplingQuality);
        }
        cells.push_back ({ &e, thumb });
    }
    // Flow the cells into rows.
    struct Placed { const Cell* c; int x, y, w; };
    std::vector<Placed> placed;
    // Rows start 50 pixels lower, leaving room for the title line drawn at y = 8.
    int x = pad, y = pad + 50, rowH = 0;
    for (auto& c : cells)
    {
        // Each cell takes at least 300 pixels so its caption has room. A cell that would cross the
        // right margin starts a new row, which is placed below the tallest thumbnail-plus-caption
        // of the row before.
        const int w = juce::jmax (c.thumb.getWidth(), 300);
        if (x + w > sheetWidth - pad) { x = pad; y += rowH + pad; rowH = 0; }
        placed.push_back ({ &c, x, y, w });
        rowH = juce::jmax (rowH, c.thumb.getHeight() + caption);
        x += w + pad;
    }
    // The height is known only after the flow, so the sheet is made here and sized to the last
    // row.
    Image sheet (Image::RGB, sheetWidth, y + rowH + pad, true);
    juce::Graphics g (sheet);
    g.fillAll (juce::Colour (0xff3a3d42));
    g.setColour (juce::Colours::white);
    g.setFont (paint::font (30.0f));
    g.drawText ("K340 Vela Tape artwork: every picture with its resource number, size and use (strips show frames first, thirds and last)",
                R (pad, 8, sheetWidth - 2 * pad, 40), juce::Justification::centredLeft, false);
    for (auto& p : placed)
    {
        // Checkerboard behind transparent pictures.
        const auto& t = p.c->thumb;
        for (int cy = 0; cy < t.getHeight(); cy += 8)
            for (int cx = 0; cx < t.getWidth(); cx += 8)
            {
                // Squares of 8 pixels alternate in two greys, and squares at the right and bottom
                // edges are cut to the thumbnail's size.
                g.setColour (((cx + cy) / 8) % 2 ? juce::Colour (0xff5a5d62) : juce::Colour (0xff4a4d52));
                g.fillRect (p.x + cx, p.y + cy, juce::jmin (8, t.getWidth() - cx), juce::jmin (8, t.getHeight() - cy));
            }
        g.drawImageAt (t, p.x, p.y);
        const auto* e = p.c->e;
        g.setColour (juce::Colours::white);
        g.setFont (paint::font (17.0f));
        // Captions are given 200 pixels beyond the cell width, so long names can run into the gap.
        g.drawText ("#" + juce::String (e->number) + "  " + e->name + "  " + juce::String (e->width) + " x " + juce::String (e->height)
                        + (e->frames > 1 ? "  (" + juce::String (e->frames) + " frames)" : juce::String()),
                    R ((float) p.x, (float) (p.y + t.getHeight() + 2), (float) p.w + 200, 20), juce::Justification::left, false);
        g.setColour (juce::Colour (0xffc8c8c8));
        g.setFont (paint::font (15.0f, false));
        g.drawText (e->use, R ((float) p.x, (float) (p.y + t.getHeight() + 22), (float) p.w + 200, 18), juce::Justification::left, false);
    }
    return sheet;
}

// The editor at twice the default size, assembled the way the panels draw their controls.
Image preview (const std::map<int, Image>& art, bool classic)
{
    // Every number used below must be in art, because at throws for a missing one.
    auto frame = [&] (int n, int frames, int i) { return frameOf (art.at (n), frames, i); };
    auto knobAt = [&] (juce::Graphics& g, int n, int frames, R slider, float proportion)
    {
        // The frame comes from a proportion of the strip: 121 frames at 0.7 gives frame round(120
        // * 0.7) = 84. It is drawn at the slider's width and top, with its height set by the
        // frame's own aspect ratio.
        const auto f = frame (n, frames, juce::roundToInt ((frames - 1) * proportion));
        g.drawImage (f, R (slider.getX(), slider.getY(), slider.getWidth(), slider.getWidth() * (float) f.getHeight() / (float) f.getWidth()));
    };
    auto imageAt = [&] (juce::Graphics& g, const Image& img, R r) { g.drawImage (img, r); };

    // The panels stack top to bottom: top strip 50, deck 660, main panel 510 and bar 354, so each
    // origin below is the sum of the heights above it (50, 710, 1220).
    Image out (Image::RGB, 1568, 50 + 660 + 510 + 354, true);
    juce::Graphics g (out);
    imageAt (g, art.at (0), R (0, 0, 1568, 50));
    {
        namespace T = layout::top;
        imageAt (g, frame (12, 2, 0), T::bypass);
        imageAt (g, frame (13, 2, 1), T::polarity);
        imageAt (g, frame (15, 3, 2), T::width);
        imageAt (g, frame (4, 2, 0), T::stage);
        imageAt (g, frame (118, 2, 0), R (T::presets.getX(), 8, 70, 38));
        imageAt (g, frame (119, 2, 0), R (T::presets.getX() + 76, 8, 22, 38));
        imageAt (g, frame (120, 2, 0), R (T::presets.getX() + 353, 8, 22, 38));
        imageAt (g, frame (121, 2, 1), R (T::presets.getX() + 380, 8, 70, 38));
        g.setColour (juce::Colour (0xffc9c9c9));
        g.fillRect (R (T::presets.getX() + 100, 8, 250, 38));
        g.setColour (juce::Colours::black);
        g.setFont (paint::font (20.0f, false));
        g.drawText ("Default", R (T::presets.getX() + 100, 8, 250, 38), juce::Justification::centred);
        imageAt (g, frame (21, 2, 0), T::ab);
        imageAt (g, frame (22, 4, 0), T::abCopy);
        imageAt (g, frame (25, 2, 0), T::settings);
    }
    {
        juce::Graphics::ScopedSaveState s (g);
        g.setOrigin (0, 50);
        namespace D = layout::deck;
        imageAt (g, art.at (1), R (0, 0, 1568, 660));
        // Only these lit lamp pictures are drawn on the deck, each at the deck rectangle it was
        // made for.
        for (auto [n, r] : { std::pair<int, R> { 67, D::power }, { 64, D::ips30 }, { 71, D::sync }, { 66, D::play }, { 69, D::record } })
            imageAt (g, art.at (n), r);
        // The classic flag picks between two reel picture sets; the reels come from 90- and
        // 60-frame strips, and the capstan from a 90-frame strip.
        imageAt (g, frame (classic ? 80 : 83, 90, 7), D::leftReel);
        imageAt (g, frame (classic ? 86 : 89, 60, 3), D::rightReel);
        imageAt (g, art.at (74), D::headBlock);
        imageAt (g, frame (77, 90, 7), D::capstan);
        if (classic)   // half faded empty deck, as while switching the tape out
        {
            // The opacity goes back to full at once, so the pictures drawn after the faded deck
            // are not dimmed.
            g.setOpacity (0.5f);
            imageAt (g, art.at (90), R (0, 0, 1568, 660));
            g.setOpacity (1.0f);
        }
    }
    {
        juce::Graphics::ScopedSaveState s (g);
        g.setOrigin (0, 710);
        namespace P = layout::mainPanel;
        imageAt (g, art.at (classic ? 8 : 7), R (0, 0, 1568, 510));
        if (classic) imageAt (g, art.at (98), R (0, 0, 1568, 510));
        // Three shelf and bias switches show frame 1 of strip 62 and the high-shelf switch shows
        // frame 0; picture 59 is then drawn over the low-bias switch.
        for (auto [sw, lit] : { std::pair<R, int> { P::lsSwitch, 1 }, { P::hsSwitch, 0 }, { P::loBiasSwitch, 1 }, { P::hiBiasSwitch, 1 } })
            imageAt (g, frame (62, 2, lit), sw);
        imageAt (g, art.at (59), P::loBiasSwitch);
        knobAt (g, 50, 121, P::lsGain, 0.7f);
        knobAt (g, 50, 121, P::hsGain, 0.5f);
        knobAt (g, 49, 121, P::loBias, 0.5f);
        knobAt (g, 49, 121, P::hiBias, 0.3f);
        knobAt (g, 48, 151, P::input, 0.62f);
        knobAt (g, 47, 151, P::output, 0.4f);
        knobAt (g, 3, 81, P::screw, 0.5f);
        knobAt (g, 72, 2, P::shelfLever, 1.0f);
        imageAt (g, frame (58, 2, 1), P::link);
        // Tape switch: upper region lit (value 0).
        imageAt (g, frame (45, 2, 1), P::tape.withHeight (P::tape.getHeight() * 0.5f));
        imageAt (g, frame (46, 2, 0), P::tape.withTrimmedTop (P::tape.getHeight() * 0.5f));
        // Each two-part switch is split in half, one picture in each half, so lit and unlit frames
        // sit next to each other.
        imageAt (g, frame (39, 2, 1), P::formula.withWidth (P::formula.getWidth() * 0.5f));
        imageAt (g, frame (40, 2, 0), P::formula.withTrimmedLeft (P::formula.getWidth() * 0.5f));
        imageAt (g, frame (42, 2, 0), P::speed.withWidth (P::speed.getWidth() * 0.5f));
        imageAt (g, frame (41, 2, 1), P::speed.withTrimmedLeft (P::speed.getWidth() * 0.5f));
        imageAt (g, frame (51, 140, 60), P::hissKnob);
        imageAt (g, art.at (97), P::hissWord);
        imageAt (g, frame (99, 2, 1), P::expandButton);
        for (auto m : { P::leftMeter, P::rightMeter })
        {
            namespace M = layout::meter;
            // needleArea is given inside a meter, so it is moved by the meter's position on the
            // panel.
            const R needles (m.getX() + M::needleArea.getX(), m.getY() + M::needleArea.getY(), M::needleArea.getWidth(), M::needleArea.getHeight());
            // Input at 0 VU on the classic face (-18 dB) and -6 dB on the modern one.
            imageAt (g, frame (91, 140, classic ? 91 : 100), needles);
            imageAt (g, frame (92, 140, classic ? 72 : 84), needles);
            imageAt (g, frame (44, 2, 0), M::rawInput + m.getPosition());
            // The classic face gets a lamp picture, 20 on the left and 18 on the right; the modern
            // face gets two overlays at 70% opacity, 93 and 94 on the left, 95 and 96 on the
            // right.
            if (classic)
                imageAt (g, art.at (m == P::leftMeter ? 20 : 18), M::lamp + m.getPosition());
            else
            {
                g.setOpacity (0.7f);
                imageAt (g, art.at (m == P::leftMeter ? 93 : 95), m);
                imageAt (g, art.at (m == P::leftMeter ? 94 : 96), m);
                g.setOpacity (1.0f);
            }
            g.setColour (juce::Colours::black.withAlpha (0.7f));
            g.setFont (paint::font (26.0f));
            // The readouts show fixed sample values.
            g.drawText ("-3.21", M::inputReadout + m.getPosition(), juce::Justification::centred);
            g.drawText ("-4.05", M::outputReadout + m.getPosition(), juce::Justification::centred);
        }
    }
    {
        juce::Graphics::ScopedSaveState s (g);
        g.setOrigin (0, 1220);
        namespace B = layout::bar;
        imageAt (g, art.at (6), R (0, 0, 1568, 354));
        imageAt (g, frame (60, 2, 1), B::lofiSwitch);
        imageAt (g, frame (60, 2, 1), B::modSwitch);
        imageAt (g, frame (60, 2, 0), B::delaySwitch);
        knobAt (g, 53, 121, B::lofiRange, 0.5f);
        knobAt (g, 54, 121, B::wow, 0.1f);
        knobAt (g, 54, 121, B::flutter, 0.1f);
        knobAt (g, 55, 121, B::feedback, 0.0f);
        knobAt (g, 55, 121, B::offset, 0.3f);
        knobAt (g, 56, 121, B::blend, 0.5f);
        imageAt (g, frame (73, 2, 1), B::leverPicture());
        imageAt (g, frame (43, 2, 1), B::flange);
        // The high-pass knob shows the first frame of the 140-frame strip, with picture 52 over
        // it, and the low-pass knob shows the last frame, 139.
        imageAt (g, frame (51, 140, 0), B::smallKnobIn (B::highPass));
        imageAt (g, art.at (52), B::smallKnobIn (B::highPass));
        imageAt (g, frame (51, 140, 139), B::smallKnobIn (B::lowPass));
        for (int band = 0; band < 3; ++band)
        {
            // The selector is split into three equal bands; its rectangle is px(672.5, 74, 114,
            // 60), so the bands are 40 tall at y 148, 188 and 228.
            const R r (B::speedSelect.getX(), B::speedSelect.getY() + B::speedSelect.getHeight() * (float) band / 3.0f, B::speedSelect.getWidth(), B::speedSelect.getHeight() / 3.0f);
            // The classic preview uses picture 61 for every band; the modern one uses strip 60
            // with only the middle band lit.
            imageAt (g, classic ? art.at (61) : frame (60, 2, band == 1 ? 1 : 0), r);
        }
        imageAt (g, frame (100, 2, 1), B::expandButton);
        imageAt (g, frame (101, 2, 0), B::saveSize);
    }
    return out;
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i) args.add (argv[i]);
    // Returns the value that follows a flag, or an empty string when the flag is missing or comes
    // last.
    auto option = [&] (const char* name) { const int i = args.indexOf (name); return i >= 0 && i + 1 < args.size() ? args[i + 1] : juce::String(); };
    const auto outDir = option ("--out"), fontDir = option ("--fonts");
    if (outDir.isEmpty() || fontDir.isEmpty())
    {
        std::cerr << "usage: k340_artwork --fonts DIR --out DIR [--sheet FILE] [--preview FILE]\n";
        return 2;
    }
    const juce::File fonts (juce::File::getCurrentWorkingDirectory().getChildFile (fontDir));
    auto medium = loadFace (fonts.getChildFile ("InterDisplay-Medium.otf"));
    auto bold = loadFace (fonts.getChildFile ("InterDisplay-SemiBold.otf"));
    if (medium == nullptr || bold == nullptr)
    {
        std::cerr << "k340_artwork: cannot read Inter Display from " << fonts.getFullPathName() << " (install fonts-inter)\n";
        return 1;
    }
    // Must come before any drawing, so every paint::font call below uses these faces.
    paint::setFonts (medium, bold);

    const juce::File out (juce::File::getCurrentWorkingDirectory().getChildFile (outDir));
    out.createDirectory();
    // Both threads write to art, so writes take artLock; failed is atomic for the same reason.
    std::map<int, Image> art;
    std::mutex artLock;
    std::atomic<bool> failed { false };
    auto make = [&] (const Entry& e)
    {
        auto img = draw (e.number);
        // A picture of the wrong size is reported, not written and not stored; main returns 1
        // after both threads finish.
        if (img.getWidth() != e.width || img.getHeight() != e.height)
        {
            std::cerr << "k340_artwork: " << e.name << " is " << img.getWidth() << " x " << img.getHeight()
                      << ", expected " << e.width << " x " << e.height << "\n";
            failed = true;
            return;
        }
        // A write failure is reported, but the picture is still stored in art.
        if (! writePng (img, out.getChildFile (juce::String (e.name) + ".png")))
        {
            std::cerr << "k340_artwork: cannot write " << e.name << ".png\n";
            failed = true;
        }
        const std::lock_guard<std::mutex> l (artLock);
        art[e.number] = img;
    };
    // --only 80,83 redraws just those pictures (while working on the art).
    juce::StringArray only;
    only.addTokens (option ("--only"), ",", {});
    // When only is empty every entry is wanted; otherwise the entry's number must match one of the
    // listed tokens as text.
    auto wanted = [&] (const Entry& e) { return only.isEmpty() || only.contains (juce::String (e.number)); };
    // hasNoText splits the entries into two sets, so each picture is drawn once: textless ones on
    // the worker, the rest here. join must come before art or failed is read.
    std::thread worker ([&] { for (auto& e : entries) if (hasNoText (e.number) && wanted (e)) make (e); });
    for (auto& e : entries)
        if (! hasNoText (e.number) && wanted (e)) make (e);
    worker.join();
    if (failed)
        return 1;

    // After --only, art holds just some of the pictures, and the sheet and preview would look up
    // missing numbers, so they are skipped.
    if (only.size() > 0)
        return 0;
    if (const auto sheet = option ("--sheet"); sheet.isNotEmpty())
        if (! writePng (contactSheet (art), juce::File::getCurrentWorkingDirectory().getChildFile (sheet)))
            return 1;
    if (const auto file = option ("--preview"); file.isNotEmpty())
    {
        const auto base = juce::File::getCurrentWorkingDirectory().getChildFile (file);
        // The modern preview goes to the given file and the classic one to a sibling with
        // "-classic" added, so out/p.png also gives out/p-classic.png.
        if (! writePng (preview (art, false), base)
            || ! writePng (preview (art, true), base.getSiblingFile (base.getFileNameWithoutExtension() + "-classic.png")))
            return 1;
    }
    return 0;
}
