#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "gui/Artwork.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

// The frames of one picture strip, resampled to the size they are shown at. A background
// thread decodes the strip row by row and publishes each frame as soon as it is done, so the
// first frame is ready in milliseconds while the rest follows; the full-size pixels never
// stay in memory.
class FrameStrip
{
public:
    ~FrameStrip();

    int size() const noexcept { return frameCount; }
    juce::Point<int> frameSize() const noexcept { return shownSize; }
    // Frame `index`, waiting for the decoder if it has not got that far yet.
    juce::Image frame (int index) const;
    // Frame `index` when decoded, else the last frame decoded so far; waits only for the first.
    juce::Image frameOrLatest (int index) const;
    bool isComplete() const noexcept;
    size_t bytes() const noexcept;

    struct Decoding;

private:
    friend class PictureLibrary;
    FrameStrip (int frameCount, juce::Point<int> shownSize);

    int frameCount;
    juce::Point<int> shownSize;
    std::shared_ptr<Decoding> decoding;
};

// Decoded strips shared by every editor of the process. Each panel holds the library through
// a juce::SharedResourcePointer, so it lives while an editor is open and its pictures go with
// the last one; a strip itself lives while someone shows it.
class PictureLibrary
{
public:
    PictureLibrary();
    ~PictureLibrary();

    // The strip's frames at the given size in pixels (whole frames of the picture when empty).
    std::shared_ptr<FrameStrip> frames (Artwork::Picture, juce::Point<int> frameSize);

    // Waits until every strip alive in this library has all its frames (or has given up on a
    // picture it cannot read). False when that takes longer than timeoutMs.
    bool waitUntilDecoded (int timeoutMs);

    // Pixel memory of the strips alive in this process.
    static size_t liveStripBytes() noexcept;

    // Halves a frame by averaging 2 x 2 pixels when that is the size wanted, else resamples it.
    static juce::Image resample (const juce::Image& source, juce::Point<int> size);

private:
    juce::ThreadPool decoders;
    std::mutex lock;
    std::map<std::tuple<int, int, int>, std::weak_ptr<FrameStrip>> strips;

    JUCE_DECLARE_NON_COPYABLE (PictureLibrary)
};
