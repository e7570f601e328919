#pragma once

#include <juce_graphics/juce_graphics.h>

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

// A strip of frames, each resampled the first time it is shown at a new size.
class ScaledFrames
{
public:
    void setSource (const juce::Array<juce::Image>& frames)
    {
        source = frames;
        scaled.clear();
        scaled.insertMultiple (0, {}, frames.size());
    }
    int size() const noexcept { return source.size(); }

    // Draws frame `index` (nothing when out of range) into the area.
    void draw (juce::Graphics& g, int index, juce::Rectangle<float> area)
    {
        const auto box = area.toNearestInt();
        if (index < 0 || index >= source.size() || box.isEmpty())
            return;
        if (box.getWidth() != width || box.getHeight() != height)
        {
            width = box.getWidth();
            height = box.getHeight();
            for (auto& image : scaled)
                image = {};
        }
        auto& image = scaled.getReference (index);
        if (! image.isValid())
            image = source.getReference (index).rescaled (width, height, juce::Graphics::highResamplingQuality);
        g.drawImageAt (image, box.getX(), box.getY());
    }

private:
    juce::Array<juce::Image> source, scaled;
    int width = 0, height = 0;
};
