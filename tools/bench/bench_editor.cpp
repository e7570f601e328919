#include <benchmark/benchmark.h>

#include "gui/PictureLibrary.h"
#include "plugin/PluginProcessor.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <unistd.h>

// Time from creating an editor to its first finished paint, and the decoded pictures it keeps.
// Cold: no other editor is open, so every picture is decoded again. Warm: a second editor opens
// beside one already open and shares its pictures.
namespace
{
// Lives only for one benchmark: a framework kept until the static destructors run would
// free its glyph cache after the fonts it refers to.
struct EditorBench
{
    EditorBench()
    {
        // The processor writes its Default preset: keep that out of the user's data folder.
        const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("k340-bench-editor");
        root.createDirectory();
        setenv ("XDG_DATA_HOME", root.getFullPathName().toRawUTF8(), 1);
    }
    juce::ScopedJuceInitialiser_GUI gui;
};

struct OpenEditor
{
    explicit OpenEditor (PluginProcessor& p) : processor (p), editor (p.createEditorIfNeeded())
    {
        snapshot = editor->createComponentSnapshot (editor->getLocalBounds(), false, 1.0f);
    }
    ~OpenEditor() { processor.editorBeingDeleted (editor.get()); }
    PluginProcessor& processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::Image snapshot;
};

// Resident memory of the process, in bytes.
double residentBytes()
{
    const auto fields = juce::StringArray::fromTokens (juce::File ("/proc/self/statm").loadFileAsString(), false);
    return fields.size() > 1 ? fields[1].getDoubleValue() * (double) sysconf (_SC_PAGESIZE) : 0.0;
}

double seconds (std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - since).count();
}
} // namespace

static void BM_Editor_FirstPaintCold (benchmark::State& state)
{
    EditorBench bench;
    PluginProcessor processor;
    double decoded = 0, rssOpen = 0;
    for (auto _ : state)
    {
        juce::ImageCache::releaseUnusedImages();
        const auto start = std::chrono::steady_clock::now();
        OpenEditor open (processor);
        state.SetIterationTime (seconds (start));
        juce::Thread::sleep (1500);   // the strips finish decoding behind the first paint
        decoded = (double) PictureLibrary::liveStripBytes();
        rssOpen = residentBytes();
    }
    state.counters["strips_MiB"] = decoded / (1024.0 * 1024.0);
    state.counters["rss_open_MiB"] = rssOpen / (1024.0 * 1024.0);
}
BENCHMARK (BM_Editor_FirstPaintCold)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (3);

static void BM_Editor_FirstPaintWarm (benchmark::State& state)
{
    EditorBench bench;
    PluginProcessor first, second;
    OpenEditor alreadyOpen (first);
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        OpenEditor open (second);
        state.SetIterationTime (seconds (start));
    }
    state.counters["strips_MiB"] = (double) PictureLibrary::liveStripBytes() / (1024.0 * 1024.0);
}
BENCHMARK (BM_Editor_FirstPaintWarm)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (3);
