/*
 * Decodes multi-frame PNG strips on a pool of background threads and hands out shared FrameStrip
 * objects whose frames arrive one at a time. frames() keeps each strip in a map of weak pointers
 * keyed by picture and size, so a strip is shared while held and decoded anew once released; each
 * new strip queues a StripJob. The job decodes row by row with libpng, falling back to the
 * framework's decoder, resamples every frame to the requested size and publishes it into the
 * Decoding state it shares with the strip. Readers wait in frame() for that frame or for the end.
 */
#include "gui/PictureLibrary.h"

#include <png.h>

#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstring>

namespace
{
// Pixel bytes of every published frame still held, across all strips. publish adds to it and the
// Decoding destructor subtracts from it, on any thread.
std::atomic<size_t> stripBytes { 0 };

// Straight-alpha BGRA rows (the byte order of juce::PixelARGB on this platform) into a
// premultiplied frame image.
juce::Image frameFromRows (const unsigned char* rows, int width, int height)
{
    // The image is not cleared, since every row is overwritten below.
    juce::Image frame (juce::Image::ARGB, width, height, false);
    juce::Image::BitmapData out (frame, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < height; ++y)
    {
        auto* dest = reinterpret_cast<juce::PixelARGB*> (out.getLinePointer (y));
        // Rows are packed at width * 4 bytes, and each copied pixel is then premultiplied in
        // place.
        std::memcpy (dest, rows + (size_t) y * (size_t) width * 4, (size_t) width * 4);
        for (int x = 0; x < width; ++x)
            dest[x].premultiply();
    }
    return frame;
}

struct PngSource
{
    const unsigned char* data;
    size_t size, position;
};

void readFromMemory (png_structp png, png_bytep into, png_size_t length)
{
    auto* source = static_cast<PngSource*> (png_get_io_ptr (png));
    // A read past the end raises a libpng error, which failDecoding turns into a jump back to the
    // setjmp in decodeRowByRow.
    if (source->position + length > source->size)
        png_error (png, "truncated picture");
    std::memcpy (into, source->data + source->position, length);
    source->position += length;
}

void quietWarning (png_structp, png_const_charp) {}
// Warnings are dropped, and every error jumps back with value 1 instead of returning to libpng.
void failDecoding (png_structp png, png_const_charp) { png_longjmp (png, 1); }
} // namespace

//==============================================================================
struct FrameStrip::Decoding
{
    // The vector is sized once and never resized, so each slot stays in place while readers hold
    // it.
    explicit Decoding (int count) : frames ((size_t) count) {}
    ~Decoding()
    {
        // Removes this strip's share from stripBytes; empty slots count 0.
        for (auto& f : frames)
            stripBytes.fetch_sub (bytesOf (f));
    }

    void publish (int index, juce::Image image)
    {
        frames[(size_t) index] = std::move (image);
        stripBytes.fetch_add (bytesOf (frames[(size_t) index]));
        {
            std::lock_guard<std::mutex> guard (lock);
            // The frame is stored before ready moves past it. The release store pairs with the
            // readers' acquire loads, so a reader that sees ready above index also sees the image.
            // ready becomes index + 1, which relies on frames arriving in order from 0, as both
            // decoding paths do.
            ready.store (index + 1, std::memory_order_release);
        }
        changed.notify_all();
    }
    void finish()
    {
        {
            std::lock_guard<std::mutex> guard (lock);
            // done is set under the lock so a waiter cannot check its condition and then miss the
            // notification. Calling finish twice does no harm.
            done = true;
        }
        changed.notify_all();
    }
    static size_t bytesOf (const juce::Image& image)
    {
        // Four bytes per pixel, so a 100 x 50 frame counts 20000.
        return image.isValid() ? (size_t) image.getWidth() * (size_t) image.getHeight() * 4 : 0;
    }

    std::vector<juce::Image> frames;   // element i is written once, before ready passes i
    std::atomic<int> ready { 0 };
    std::atomic<bool> cancelled { false };
    // Read and written only under lock.
    bool done = false;
    mutable std::mutex lock;
    mutable std::condition_variable changed;
};

// Decoding is held through a shared pointer that frames() also hands to the job.
FrameStrip::FrameStrip (int count, juce::Point<int> size)
    : frameCount (count), shownSize (size), decoding (std::make_shared<Decoding> (count)) {}

// A decoder still running stops at its next frame; its pixels go with the last reference.
FrameStrip::~FrameStrip() { decoding->cancelled = true; }

// Returns an empty image outside 0 .. frameCount - 1. A frame already published is returned
// without locking; otherwise the calling thread blocks until the decoder publishes it or finishes.
juce::Image FrameStrip::frame (int index) const
{
    if (index < 0 || index >= frameCount)
        return {};
    if (index >= decoding->ready.load (std::memory_order_acquire))
    {
        std::unique_lock<std::mutex> guard (decoding->lock);
        decoding->changed.wait (guard, [&] { return decoding->done || index < decoding->ready.load(); });
        if (index >= decoding->ready.load())
            return {};   // the picture could not be decoded
    }
    return decoding->frames[(size_t) index];
}

// Waits only when nothing is published yet. Past the published frames it returns the newest one
// instead of blocking; for example, with 3 ready, index 7 gives frame 2.
juce::Image FrameStrip::frameOrLatest (int index) const
{
    const int ready = decoding->ready.load (std::memory_order_acquire);
    if (ready == 0 || index < ready)
        return frame (index);
    return decoding->frames[(size_t) (ready - 1)];
}

// A strip whose decoding failed or was cancelled never reports complete.
bool FrameStrip::isComplete() const noexcept { return decoding->ready.load() == frameCount; }

size_t FrameStrip::bytes() const noexcept
{
    size_t sum = 0;
    // Only published slots are read, since ready guards them.
    for (int i = 0; i < decoding->ready.load (std::memory_order_acquire); ++i)
        sum += Decoding::bytesOf (decoding->frames[(size_t) i]);
    return sum;
}

//==============================================================================
namespace
{
// Decodes the PNG strip row by row and publishes each frame once its rows are in. Returns false
// when libpng cannot read the picture row by row (it then publishes nothing).
bool decodeRowByRow (const Artwork::Entry& entry, juce::Point<int> size, FrameStrip::Decoding& out,
                     const std::function<bool()>& stop)
{
    // Errors go to failDecoding and warnings to quietWarning.
    png_structp png = png_create_read_struct (PNG_LIBPNG_VER_STRING, nullptr, failDecoding, quietWarning);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct (png);
    PngSource source { reinterpret_cast<const unsigned char*> (entry.data), (size_t) entry.size, 0 };
    // Only plain data lives across the jump: the row buffer is a raw allocation.
    unsigned char* volatile rows = nullptr;
    // volatile because it changes after setjmp and is read after a jump back. The error path
    // reports true once any frame is out, so the fallback never publishes frame 0 again.
    volatile int published = 0;

    // setjmp returns 0 when first called and nonzero when an error jumps back here; either way
    // this block frees the buffer and the libpng structures. When info is null the block runs
    // directly, without setjmp.
    if (info == nullptr || setjmp (png_jmpbuf (png)) != 0)
    {
        std::free (rows);
        png_destroy_read_struct (&png, info != nullptr ? &info : nullptr, nullptr);
        return published > 0;
    }

    png_set_read_fn (png, &source, readFromMemory);
    png_read_info (png, info);
    const int width = (int) png_get_image_width (png, info), height = (int) png_get_image_height (png, info);
    // Interlaced images, a zero width, or fewer rows than frames (which would give a frame height
    // of 0) are rejected through the error path.
    if (png_get_interlace_type (png, info) != PNG_INTERLACE_NONE || width <= 0 || height < entry.frames)
        png_longjmp (png, 1);
    // These transforms give 8-bit BGRA, adding an opaque alpha after the colour where none exists,
    // which is the layout frameFromRows expects.
    png_set_expand (png);
    png_set_strip_16 (png);
    png_set_gray_to_rgb (png);
    png_set_add_alpha (png, 0xff, PNG_FILLER_AFTER);
    png_set_bgr (png);
    png_read_update_info (png, info);

    // Integer division drops leftover rows: 1000 rows in 3 frames gives 333-row frames, and the
    // last row is never read.
    const int frameHeight = height / entry.frames;
    // One frame's worth of rows, reused for every frame.
    rows = static_cast<unsigned char*> (std::malloc ((size_t) width * (size_t) frameHeight * 4));
    if (rows == nullptr)
        png_longjmp (png, 1);
    for (int f = 0; f < entry.frames; ++f)
    {
        // The stop request is checked only between frames. Stopping leaves later frames
        // unpublished and still returns true.
        if (stop())
            break;
        for (int y = 0; y < frameHeight; ++y)
            png_read_row (png, rows + (size_t) y * (size_t) width * 4, nullptr);
        out.publish (f, PictureLibrary::resample (frameFromRows (rows, width, frameHeight), size));
        // Updated after publishing, so a jump during the next frame's rows reports exactly the
        // frames already published.
        published = f + 1;
    }
    std::free (rows);
    png_destroy_read_struct (&png, &info, nullptr);
    return true;
}

class StripJob : public juce::ThreadPoolJob
{
public:
    StripJob (Artwork::Picture p, juce::Point<int> s, std::shared_ptr<FrameStrip::Decoding> d)
        : juce::ThreadPoolJob ("picture strip"), picture (p), size (s), decoding (std::move (d)) {}
    // Calling finish in the destructor wakes waiters even when the pool deletes the job before it
    // runs.
    ~StripJob() override { decoding->finish(); }   // also when removed before it ran

    JobStatus runJob() override
    {
        const auto& entry = Artwork::entry (picture);
        // Stops when the pool asks the job to exit or when the strip has been destroyed.
        const auto stop = [this] { return shouldExit() || decoding->cancelled.load(); };
        // The fallback runs only when row decoding published nothing and no stop is requested.
        if (! decodeRowByRow (entry, size, *decoding, stop) && ! stop())
        {
            // The framework's decoder reads any PNG, all at once.
            const auto frames = Artwork::cutIntoFrames (juce::ImageFileFormat::loadFrom (entry.data, (size_t) entry.size), entry.frames);
            for (int f = 0; f < frames.size() && ! stop(); ++f)
                decoding->publish (f, PictureLibrary::resample (frames[f], size));
        }
        decoding->finish();
        return jobHasFinished;
    }

private:
    Artwork::Picture picture;
    juce::Point<int> size;
    std::shared_ptr<FrameStrip::Decoding> decoding;
};
} // namespace

// Several decoders, so the first frame of every strip an editor shows arrives at once.
PictureLibrary::PictureLibrary() : decoders (6) {}

PictureLibrary::~PictureLibrary()
{
    // Asks running jobs to exit and waits up to 10 seconds. Deleted jobs call finish, which wakes
    // any waiting reader.
    decoders.removeAllJobs (true, 10000);
}

std::shared_ptr<FrameStrip> PictureLibrary::frames (Artwork::Picture picture, juce::Point<int> frameSize)
{
    const auto& entry = Artwork::entry (picture);
    // A non-positive size means the natural frame size: the full width and the height divided by
    // the frame count, with jmax guarding against a count of 0.
    if (frameSize.x <= 0 || frameSize.y <= 0)
        frameSize = { entry.width, entry.height / juce::jmax (1, entry.frames) };

    std::lock_guard<std::mutex> guard (lock);
    // The size is part of the key, so one picture requested at two sizes is decoded twice.
    const auto key = std::make_tuple ((int) picture, frameSize.x, frameSize.y);
    // operator[] adds an empty entry for a new key. lock() returns a strip only while someone
    // still holds it, and expired entries are overwritten below.
    if (auto shared = strips[key].lock())
        return shared;

    std::shared_ptr<FrameStrip> strip (new FrameStrip (entry.frames, frameSize));
    strips[key] = strip;
    // The pool deletes the job when it finishes, and the job keeps the Decoding alive on its own.
    decoders.addJob (new StripJob (picture, frameSize, strip->decoding), true);
    return strip;
}

bool PictureLibrary::waitUntilDecoded (int timeoutMs)
{
    // Live strips are collected under the library lock and then waited on without it, so frames()
    // is not blocked meanwhile.
    std::vector<std::shared_ptr<FrameStrip>> alive;
    {
        std::lock_guard<std::mutex> guard (lock);
        for (auto& [key, weak] : strips)
            if (auto strip = weak.lock())
                alive.push_back (std::move (strip));
    }
    // One deadline for all strips bounds the total wait, and the first strip still unfinished at
    // the deadline returns false.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    for (const auto& strip : alive)
    {
        auto& d = *strip->decoding;
        std::unique_lock<std::mutex> guard (d.lock);
        if (! d.changed.wait_until (guard, deadline, [&] { return d.done || d.ready.load() == strip->size(); }))
            return false;
    }
    return true;
}

size_t PictureLibrary::liveStripBytes() noexcept { return stripBytes.load(); }

// Plain pixel arithmetic, no juce::Graphics: this runs on the decoder threads, and a graphics
// context would read the font cache the editor resets on the message thread.
juce::Image PictureLibrary::resample (const juce::Image& source, juce::Point<int> size)
{
    // The same size or an invalid source returns the source itself, and a non-positive target
    // gives an empty image.
    if (! source.isValid() || (source.getWidth() == size.x && source.getHeight() == size.y))
        return source;
    if (size.x <= 0 || size.y <= 0)
        return {};

    const juce::Image::BitmapData in (source, juce::Image::BitmapData::readOnly);
    juce::Image result (juce::Image::ARGB, size.x, size.y, false);
    juce::Image::BitmapData out (result, juce::Image::BitmapData::writeOnly);
    const int sw = source.getWidth(), sh = source.getHeight();
    const auto pixel = [&] (int x, int y) -> const juce::PixelARGB&
    {
        // Coordinates are clamped to the edge, so samples just outside the picture repeat the
        // border pixel.
        return reinterpret_cast<const juce::PixelARGB*> (in.getLinePointer (juce::jlimit (0, sh - 1, y)))[juce::jlimit (0, sw - 1, x)];
    };

    // This branch is also taken for odd sizes: 101 x 51 into 50 x 25 averages 2 x 2 blocks and
    // never reads the last row or column.
    if (sw / 2 == size.x && sh / 2 == size.y)
    {
        // Exactly half: each pixel is the mean of a 2 x 2 block (premultiplied, so edges stay clean).
        for (int y = 0; y < size.y; ++y)
        {
            auto* dest = reinterpret_cast<juce::PixelARGB*> (out.getLinePointer (y));
            for (int x = 0; x < size.x; ++x)
            {
                const auto& a = pixel (2 * x, 2 * y);
                const auto& b = pixel (2 * x + 1, 2 * y);
                const auto& c = pixel (2 * x, 2 * y + 1);
                const auto& d = pixel (2 * x + 1, 2 * y + 1);
                // The +2 rounds the mean: 10, 11, 11 and 12 sum to 44, and (44 + 2) / 4 gives 11.
                const auto mean = [] (int p, int q, int r, int s) { return (juce::uint8) ((p + q + r + s + 2) / 4); };
                dest[x].setARGB (mean (a.getAlpha(), b.getAlpha(), c.getAlpha(), d.getAlpha()),
                                 mean (a.getRed(), b.getRed(), c.getRed(), d.getRed()),
                                 mean (a.getGreen(), b.getGreen(), c.getGreen(), d.getGreen()),
                                 mean (a.getBlue(), b.getBlue(), c.getBlue(), d.getBlue()));
            }
        }
        return result;
    }

    // Any other size: bilinear samples, several per destination pixel when shrinking.
    const double sx = (double) sw / size.x, sy = (double) sh / size.y;
    // Samples per axis are the rounded-up ratio, at least 1. Shrinking 300 to 100 gives 3 samples
    // at u = 3x + i, exactly on the source pixel centres. Enlarging 100 to 300 gives 1 sample; for
    // x = 0, u is -1/3, and its left corner clamps to column 0.
    const int nx = juce::jmax (1, (int) std::ceil (sx)), ny = juce::jmax (1, (int) std::ceil (sy));
    for (int y = 0; y < size.y; ++y)
    {
        auto* dest = reinterpret_cast<juce::PixelARGB*> (out.getLinePointer (y));
        for (int x = 0; x < size.x; ++x)
        {
            double sum[4] = {};
            for (int j = 0; j < ny; ++j)
                for (int i = 0; i < nx; ++i)
                {
                    const double u = (x + (i + 0.5) / nx) * sx - 0.5, v = (y + (j + 0.5) / ny) * sy - 0.5;
                    const int x0 = (int) std::floor (u), y0 = (int) std::floor (v);
                    const double fx = u - x0, fy = v - y0;
                    const juce::PixelARGB* corners[4] = { &pixel (x0, y0), &pixel (x0 + 1, y0), &pixel (x0, y0 + 1), &pixel (x0 + 1, y0 + 1) };
                    // The bilinear weights sum to 1 for each sample, so dividing by nx * ny gives
                    // the average.
                    const double w[4] = { (1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy };
                    for (int k = 0; k < 4; ++k)
                    {
                        sum[0] += w[k] * corners[k]->getAlpha();
                        sum[1] += w[k] * corners[k]->getRed();
                        sum[2] += w[k] * corners[k]->getGreen();
                        sum[3] += w[k] * corners[k]->getBlue();
                    }
                }
            const double n = nx * ny;
            // Each channel is rounded and clamped to 0 .. 255.
            const auto channel = [n] (double v) { return (juce::uint8) juce::jlimit (0, 255, (int) std::lround (v / n)); };
            dest[x].setARGB (channel (sum[0]), channel (sum[1]), channel (sum[2]), channel (sum[3]));
        }
    }
    return result;
}
