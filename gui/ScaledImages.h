#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "gui/PictureLibrary.h"

#include <memory>
#include <optional>

// Pictures resampled once to the size they are shown at. Drawing a picture at its own size
// is a plain copy; drawing it scaled resamples every pixel on every repaint, which is what
// the turning reels and moving needles would otherwise cost many times a second.
class ScaledImage
{
public:
    void setSource (const juce::Image& image) { source = image; scaled = {}; }

    // Draws the picture into the area (rounded to whole pixels) with the context's opacity.
    void draw (juce::Graphics& g, juce::Rectangle<float> area)
    {
        const auto box = area.toNearestInt();
        if (box.isEmpty() || ! source.isValid())
            return;
        if (scaled.getWidth() != box.getWidth() || scaled.getHeight() != box.getHeight())
            scaled = source.rescaled (box.getWidth(), box.getHeight(), juce::Graphics::highResamplingQuality);
        g.drawImageAt (scaled, box.getX(), box.getY());
    }

private:
    juce::Image source, scaled;
};

// A strip of frames from the shared picture library, decoded at the size it is shown at (in
// physical pixels) the first time it is drawn, and dropped again by release().
class ScaledFrames
{
public:
    void setSource (Artwork::Picture p) { picture = p; strip.reset(); }
    void release() { strip.reset(); }
    bool isLoaded() const noexcept { return strip != nullptr; }
    int size() const noexcept { return picture ? Artwork::entry (*picture).frames : 0; }

    // Draws frame `index` (nothing when out of range) into the area. A frame the decoder has
    // not reached yet is stood in for by the last one decoded.
    void draw (juce::Graphics& g, int index, juce::Rectangle<float> area)
    {
        const auto box = area.toNearestInt();
        if (! picture || index < 0 || index >= size() || box.isEmpty())
            return;
        const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
        const juce::Point<int> pixels { juce::roundToInt ((float) box.getWidth() * scale), juce::roundToInt ((float) box.getHeight() * scale) };
        if (strip == nullptr || strip->frameSize() != pixels)
            strip = library->frames (*picture, pixels);
        const auto image = strip->frameOrLatest (index);
        if (pixels.x == box.getWidth() && pixels.y == box.getHeight())
            g.drawImageAt (image, box.getX(), box.getY());
        else
            g.drawImage (image, box.toFloat());
    }

private:
    juce::SharedResourcePointer<PictureLibrary> library;
    std::optional<Artwork::Picture> picture;
    std::shared_ptr<FrameStrip> strip;
};
