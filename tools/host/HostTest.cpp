#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <pluginterfaces/vst/ivstaudioprocessor.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>

#include <X11/Xlib.h>

namespace juce
{
// The framework's message-loop step on Linux: lets the test run timers and posted messages.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
juce::String vst3Bundle, lv2Folder;

struct Expected
{
    const char* name;
    float defaultValue;
};

// What every host must see: the 35 parameters by name, in order, with their defaults.
const Expected expectedParams[] = {
    { "InfoDump", 0 }, { "Bypass", 0 }, { "Polarity Flip", 0 }, { "Stage Focus", 2 }, { "Center SW", 0 },
    { "DLY SW", 0 }, { "DLY Ips", 0 }, { "DLY FB", 0 }, { "DLY Offset", 0 }, { "DLY Blend", 50 },
    { "DLY LP", 21000 }, { "DLY HP", 1 }, { "Input", 0 }, { "Output", 0 }, { "Hiss", 0 },
    { "Hiss Dim", 0 }, { "SHLF Pos SW", 0 }, { "LS SW", 1 }, { "LS Gain", 0 }, { "HS SW", 1 },
    { "HS Gain", 0 }, { "IPS SW", 0 }, { "Formula SW", 0 }, { "Tape SW", 0 }, { "Lo-fi SW", 0 },
    { "Lo-fi Range", 0 }, { "Bias LO SW", 1 }, { "Bias LO Range", 0 }, { "Bias HI SW", 1 },
    { "Bias HI Range", 0 }, { "Modulation SW", 1 }, { "Mod. Mode", 1 }, { "Wow", 10 }, { "Flutter", 10 },
    { "Flange SW", 0 },
};

std::unique_ptr<juce::AudioPluginInstance> load (juce::AudioPluginFormat& format, const juce::String& identifier)
{
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, identifier);
    if (types.isEmpty())
        return nullptr;
    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], 44100.0, 512, error);
    if (instance == nullptr)
        ADD_FAILURE() << "cannot create " << identifier << ": " << error;
    return instance;
}

// VST3 keeps the parameter order; LV2 hosts list patch parameters in their own order (JUCE's
// sorts them by identifier), so there each expected parameter is found by name.
void checkParameters (juce::AudioPluginInstance& plugin, bool ordered)
{
    const auto& params = plugin.getParameters();
    ASSERT_GE (params.size(), 35);
    for (int i = 0; i < 35; ++i)
    {
        juce::AudioProcessorParameter* p = nullptr;
        if (ordered)
        {
            p = params[i];
            EXPECT_EQ (p->getName (100), juce::String (expectedParams[i].name)) << i;
        }
        else
        {
            for (auto* candidate : params)
                if (candidate->getName (100) == expectedParams[i].name)
                    p = candidate;
            ASSERT_NE (p, nullptr) << expectedParams[i].name;
        }
        // Hosts see normalised values; compare the texts of the default and the current value.
        EXPECT_EQ (p->getText (p->getDefaultValue(), 100), p->getText (p->getValue(), 100)) << expectedParams[i].name;
    }
}

juce::AudioBuffer<float> noise (int length)
{
    juce::Random r (7);
    juce::AudioBuffer<float> b (2, length);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            b.setSample (ch, i, 0.4f * (2.0f * r.nextFloat() - 1.0f));
    return b;
}

juce::AudioProcessorParameter* findParam (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (100) == name)
            return p;
    return nullptr;
}

void checkRendering (juce::AudioPluginInstance& plugin)
{
    plugin.enableAllBuses();
    plugin.prepareToPlay (44100.0, 512);

    auto* bypass = findParam (plugin, "Bypass");
    ASSERT_NE (bypass, nullptr);
    juce::MidiBuffer midi;

    // Bypass on: the input comes back delayed by exactly the reported latency.
    bypass->setValueNotifyingHost (1.0f);
    const auto input = noise (4096);
    auto bypassed = input;
    for (int start = 0; start < 4096; start += 512)
    {
        juce::AudioBuffer<float> chunk (bypassed.getArrayOfWritePointers(), 2, start, 512);
        plugin.processBlock (chunk, midi);
    }
    // LV2 hosts read the latency port after a run, so ask once audio has flowed.
    EXPECT_EQ (plugin.getLatencySamples(), 48);
    for (int i = 48; i < 4096; ++i)
        ASSERT_NEAR (bypassed.getSample (0, i), input.getSample (0, i - 48), 1.0e-6f) << i;

    // LV2 hosts show their "enabled" port as a bypass of their own: the plug-in's "Bypass"
    // beside it must work too (the wrapper used to force it off before every block).
    if (plugin.getBypassParameter() != nullptr)
        for (auto* own : plugin.getParameters())
            if (own != plugin.getBypassParameter() && own->getName (100) == "Bypass")
            {
                plugin.getBypassParameter()->setValueNotifyingHost (0.0f);
                own->setValueNotifyingHost (1.0f);
                auto ownBypassed = input;
                for (int start = 0; start < 4096; start += 512)
                {
                    juce::AudioBuffer<float> chunk (ownBypassed.getArrayOfWritePointers(), 2, start, 512);
                    plugin.processBlock (chunk, midi);
                }
                // The first block carries the change to the plug-in.
                for (int i = 512 + 48; i < 4096; ++i)
                    ASSERT_NEAR (ownBypassed.getSample (0, i), input.getSample (0, i - 48), 1.0e-6f) << i;
                own->setValueNotifyingHost (0.0f);
            }

    // Bypass off: processed audio, finite and not silent.
    bypass->setValueNotifyingHost (0.0f);
    auto processed = input;
    for (int start = 0; start < 4096; start += 512)
    {
        juce::AudioBuffer<float> chunk (processed.getArrayOfWritePointers(), 2, start, 512);
        plugin.processBlock (chunk, midi);
    }
    double energy = 0.0;
    for (int i = 0; i < 4096; ++i)
    {
        ASSERT_TRUE (std::isfinite (processed.getSample (1, i)));
        energy += processed.getSample (1, i) * processed.getSample (1, i);
    }
    EXPECT_GT (energy, 1.0);
    plugin.releaseResources();
}
// Each JUCE copy in the process (this host's and the plug-in's) swaps the process-wide X error
// handler in and out, so after a plug-in comes and goes Xlib's fatal default can be back. On a
// display without a window manager JUCE asks for the window manager's WM_STATE atom, which does
// not exist there; a real host keeps a handler of its own that only logs, and so does this one.
int xErrors = 0;
int logXError (Display*, XErrorEvent* e)
{
    if (++xErrors <= 3)
        std::fprintf (stderr, "X error %d (request %d)\n", (int) e->error_code, (int) e->request_code);
    return 0;
}

void runMessageLoopFor (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
}

// Opens and closes the editor again and again while an audio thread keeps processing, as a
// host does when a user clicks the plug-in window open and shut during playback. With a
// display the editor sits in a real window (that is when a VST3 or LV2 editor is attached);
// without one it is only created and destroyed.
void openAndCloseEditorWhileProcessing (juce::AudioPluginInstance& plugin, int times)
{
    plugin.enableAllBuses();
    plugin.prepareToPlay (44100.0, 512);
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 }, badSamples { 0 };
    std::thread audio ([&]
    {
        auto buffer = noise (512);
        juce::MidiBuffer midi;
        while (running.load())
        {
            auto block = buffer;
            plugin.processBlock (block, midi);
            for (int ch = 0; ch < block.getNumChannels(); ++ch)
                for (int i = 0; i < block.getNumSamples(); ++i)
                    if (! std::isfinite (block.getSample (ch, i)))
                        badSamples.fetch_add (1);
            blocks.fetch_add (1);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    });

    const bool withWindow = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();
    for (int i = 0; i < times; ++i)
    {
        if (withWindow)
            XSetErrorHandler (logXError);
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr) << "open " << i;
        std::unique_ptr<juce::DocumentWindow> window;
        if (withWindow)
        {
            window = std::make_unique<juce::DocumentWindow> ("host", juce::Colours::black, 0, true);
            window->setContentNonOwned (editor.get(), true);
            window->setVisible (true);
        }
        runMessageLoopFor (250);   // timers run: meters, reels, the preset browser's watch
        EXPECT_GT (editor->getWidth(), 100) << "open " << i;
        window.reset();
        plugin.editorBeingDeleted (editor.get());
        editor.reset();
        runMessageLoopFor (20);
    }

    running = false;
    audio.join();
    plugin.releaseResources();
    EXPECT_GT (blocks.load(), times);   // audio really flowed while the editors came and went
    EXPECT_EQ (badSamples.load(), 0);
}
} // namespace

TEST (HostTest, LoadsTheVst3Bundle)
{
    ASSERT_TRUE (juce::File (vst3Bundle).exists()) << vst3Bundle;
    juce::VST3PluginFormat format;
    auto plugin = load (format, vst3Bundle);
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "K340 Vela Tape");
    checkParameters (*plugin, true);

    // What the plug-in answers a host that asks before the first prepare: 1.1 ms at 44.1 kHz.
    // (JUCE's own host only asks once it prepares, so ask the plug-in's interface directly.)
    struct LatencyQuery : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override
        {
            Steinberg::Vst::IAudioProcessor* audio = nullptr;
            if (auto* component = client.getIComponentPtr())
                component->queryInterface (Steinberg::Vst::IAudioProcessor::iid, (void**) &audio);
            if (audio == nullptr)
                return;
            latency = (int) audio->getLatencySamples();
            audio->release();
        }
        int latency = -1;
    } query;
    plugin->getExtensions (query);
    EXPECT_EQ (query.latency, 48);

    checkRendering (*plugin);
}

TEST (HostTest, LoadsTheLv2FromAFolderOfBundles)
{
    ASSERT_TRUE (juce::File (lv2Folder).isDirectory()) << lv2Folder;
    juce::LV2PluginFormat format;
    const auto ids = format.searchPathsForPlugins (juce::FileSearchPath (lv2Folder), true);
    juce::String uri;
    for (const auto& id : ids)
        if (id.contains ("k340"))
            uri = id;
    ASSERT_TRUE (uri.isNotEmpty()) << ids.joinIntoString (", ").toStdString();
    auto plugin = load (format, uri);
    ASSERT_NE (plugin, nullptr);
    checkParameters (*plugin, false);
    checkRendering (*plugin);
}

TEST (HostTest, Vst3EditorOpensAndClosesWhileProcessing)
{
    juce::VST3PluginFormat format;
    auto plugin = load (format, vst3Bundle);
    ASSERT_NE (plugin, nullptr);
    openAndCloseEditorWhileProcessing (*plugin, 20);
}

TEST (HostTest, Lv2EditorOpensAndClosesWhileProcessing)
{
    // JUCE's LV2 host embeds the plug-in's X11 window and crashes without a display.
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "the LV2 editor needs a display: run under xvfb-run";
    juce::LV2PluginFormat format;
    juce::String uri;
    for (const auto& id : format.searchPathsForPlugins (juce::FileSearchPath (lv2Folder), true))
        if (id.contains ("k340"))
            uri = id;
    ASSERT_TRUE (uri.isNotEmpty());
    auto plugin = load (format, uri);
    ASSERT_NE (plugin, nullptr);
    openAndCloseEditorWhileProcessing (*plugin, 20);
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    if (argc < 3)
    {
        std::fprintf (stderr, "usage: k340_host_test VST3_BUNDLE LV2_BUNDLE_OR_FOLDER\n");
        return 2;
    }
    // Each argument is a bundle or any file inside one (the built library): the VST3 is loaded
    // by its bundle, the LV2 by searching the folder that holds its bundle.
    auto bundleOf = [] (const char* arg, const char* extension)
    {
        auto f = juce::File (juce::String::fromUTF8 (arg));
        for (auto g = f; g != g.getParentDirectory(); g = g.getParentDirectory())
            if (g.getFileExtension() == extension)
                return g;
        return f;
    };
    vst3Bundle = bundleOf (argv[1], ".vst3").getFullPathName();
    auto lv2 = bundleOf (argv[2], ".lv2");
    lv2Folder = (lv2.getFileExtension() == ".lv2" ? lv2.getParentDirectory() : lv2).getFullPathName();
    setenv ("LV2_PATH", lv2Folder.toRawUTF8(), 1);

    // The loaded plug-ins keep their presets in a fresh data root, like a first start.
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("k340-host-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    root.createDirectory();
    setenv ("XDG_DATA_HOME", root.getFullPathName().toRawUTF8(), 1);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceInit;
        result = RUN_ALL_TESTS();
    }
    root.deleteRecursively();
    return result;
}
