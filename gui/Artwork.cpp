/*
 * Builds a lookup table of embedded PNG data from the picture list, then serves decoded images,
 * frame strips and the embedded font. The enum, the table and the compiled resources are all
 * expanded from one list macro, so a renumbered row fails the static_asserts. A missing resource
 * fails the compile. Lookups scan the static table, and decoding goes through juce::ImageCache.
 */
#include "gui/Artwork.h"

#include "gui/ArtworkList.h"

#include <BinaryData.h>

namespace Artwork
{
// For each list row, this checks at compile time that the enumerator's value equals the row's
// number.
#define K340_CHECK_NUMBER(num, name, w, h, f, use) \
    static_assert ((int) Picture::name == num, "picture " #name " must keep resource number " #num);
K340_ARTWORK_LIST (K340_CHECK_NUMBER)
#undef K340_CHECK_NUMBER

const std::vector<Entry>& table()
{
    // The table is built once, on the first call. Each brace's field order must match Entry:
    // picture, name, use, width, height, frames, data, size.
    static const std::vector<Entry> entries {
#define K340_ENTRY(num, name, w, h, f, use) { Picture::name, #name, use, w, h, f, BinaryData::name##_png, BinaryData::name##_pngSize },
        K340_ARTWORK_LIST (K340_ENTRY)
#undef K340_ENTRY
    };
    return entries;
}

const Entry& entry (Picture picture)
{
    for (auto& e : table())
        if (e.picture == picture)
            return e;
    jassertfalse;   // every enumerator is in the list (checked above)
    // In release builds an unknown picture falls back to the first entry.
    return table().front();
}

juce::Image image (Picture picture)
{
    const auto& e = entry (picture);
    return juce::ImageCache::getFromMemory (e.data, e.size);
}

juce::Array<juce::Image> cutIntoFrames (const juce::Image& strip, int frameCount)
{
    juce::Array<juce::Image> frames;
    if (! strip.isValid() || frameCount <= 0)
        return frames;
    // Integer division sets the frame height: 2430 rows over 81 frames gives 30 each. Any leftover
    // rows at the bottom are dropped.
    const int h = strip.getHeight() / frameCount;
    frames.ensureStorageAllocated (frameCount);
    for (int i = 0; i < frameCount; ++i)
        frames.add (strip.getClippedImage ({ 0, i * h, strip.getWidth(), h }));
    return frames;
}

juce::Array<juce::Image> frames (Picture picture)
{
    return cutIntoFrames (image (picture), entry (picture).frames);
}

const void* fontData() { return BinaryData::InterDisplayMedium_otf; }
int fontSize() { return BinaryData::InterDisplayMedium_otfSize; }

juce::Typeface::Ptr typeface()
{
    // The typeface is created on the first call and kept; every later call returns the same face.
    static juce::Typeface::Ptr face = juce::Typeface::createSystemTypefaceFor (fontData(), (size_t) fontSize());
    return face;
}

void useInterfaceFont (juce::LookAndFeel& lookAndFeel)
{
    lookAndFeel.setDefaultSansSerifTypeface (typeface());
}
} // namespace Artwork
