#include <benchmark/benchmark.h>

#include "gui/Artwork.h"

// Memory the decoded pictures take and how long decoding them takes the first time the editor
// opens (the image cache keeps them afterwards, so later editors decode nothing).

static void BM_Artwork_DecodeEveryPicture (benchmark::State& state)
{
    double bytes = 0, pngBytes = 0;
    for (auto _ : state)
    {
        bytes = pngBytes = 0;
        for (auto& e : Artwork::table())
        {
            // A fresh decode, bypassing the cache, as on the first editor of a session.
            auto image = juce::ImageFileFormat::loadFrom (e.data, (size_t) e.size);
            benchmark::DoNotOptimize (image.getPixelData());
            bytes += (double) image.getWidth() * image.getHeight() * 4.0;
            pngBytes += e.size;
        }
    }
    state.counters["decoded_MiB"] = bytes / (1024.0 * 1024.0);
    state.counters["png_MiB"] = pngBytes / (1024.0 * 1024.0);
}
BENCHMARK (BM_Artwork_DecodeEveryPicture)->Unit (benchmark::kMillisecond)->Iterations (3);

static void BM_Artwork_DecodeLeftReel (benchmark::State& state)
{
    const auto& e = Artwork::entry (Artwork::Picture::leftReelBlue);
    for (auto _ : state)
    {
        auto image = juce::ImageFileFormat::loadFrom (e.data, (size_t) e.size);
        benchmark::DoNotOptimize (image.getPixelData());
    }
    state.counters["decoded_MiB"] = e.width * (double) e.height * 4.0 / (1024.0 * 1024.0);
}
BENCHMARK (BM_Artwork_DecodeLeftReel)->Unit (benchmark::kMillisecond)->Iterations (5);

// What a look pays once the strip is cached: cutting the frames shares the decoded pixels.
static void BM_Artwork_CutCachedKnobStrip (benchmark::State& state)
{
    (void) Artwork::image (Artwork::Picture::inputKnob);   // warm the cache
    for (auto _ : state)
    {
        auto frames = Artwork::frames (Artwork::Picture::inputKnob);
        benchmark::DoNotOptimize (frames.getRawDataPointer());
    }
}
BENCHMARK (BM_Artwork_CutCachedKnobStrip)->Unit (benchmark::kMicrosecond);
