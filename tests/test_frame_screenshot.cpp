/*
 * Tests the "screenshot" command, which paints the plugin editor into a PNG at a chosen size and
 * state. The tests check three things: the command sizes and paints the picture from its options,
 * it rejects bad arguments with a "k340: " message and writes no file, and it waits until every
 * artwork frame it shows has been decoded. The fixture gives each test a fresh "shots" folder
 * under a scoped data root. It runs the command with in-memory output and error streams.
 */
#include "PanelTestHelpers.h"

#include "cli/CommandLine.h"
#include "cli/Screenshot.h"
#include "gui/PictureLibrary.h"
#include "gui/PluginEditor.h"

using namespace panels_test;

namespace
{
struct ScreenshotTest : ::testing::Test
{
    ScopedDataRoot dataRoot;
    // The folder is built from dataRoot, so dataRoot must stay declared first, because members are
    // initialised in declaration order.
    juce::File folder = dataRoot.folder.getChildFile ("shots");

    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }

    // Prepends the command name so that callers pass only the command's own arguments, and returns
    // its exit code. The error text is copied out only when a destination is given.
    int run (juce::StringArray args, juce::String* errorText = nullptr)
    {
        juce::MemoryOutputStream out, err;
        args.insert (0, "screenshot");
        const int code = k340cli::runCommandLine (args, out, err);
        if (errorText != nullptr)
            *errorText = err.toString();
        return code;
    }
    juce::Image load (const juce::String& name)
    {
        return juce::ImageFileFormat::loadFrom (folder.getChildFile (name));
    }
};
} // namespace

TEST_F (ScreenshotTest, PaintsTheEditorAtTheRequestedStateAndSize)
{
    const auto path = [this] (const char* name) { return folder.getChildFile (name).getFullPathName(); };
    ASSERT_EQ (run ({ path ("default.png") }), 0);
    const auto standard = load ("default.png");
    ASSERT_TRUE (standard.isValid());
    EXPECT_EQ (standard.getWidth(), 784);
    EXPECT_EQ (standard.getHeight(), 630);
    // A mean brightness above 0.2 over the band below the top strip shows that the deck was drawn,
    // not left blank.
    EXPECT_GT (brightness (standard, { 0, 30, 784, 300 }), 0.2f) << "the deck is painted";

    ASSERT_EQ (run ({ path ("big.png"), "--width", "1000", "--fx", "on", "--bar", "on" }), 0);
    const auto big = load ("big.png");
    EXPECT_EQ (big.getWidth(), 1000);
    // With the effects and bar shown, a 1000-pixel width gives a 1003-pixel height.
    EXPECT_EQ (big.getHeight(), 1003);

    ASSERT_EQ (run ({ path ("small.png"), "--fx", "off", "--theme", "classic", "--set", "sw_k340_input_sldr=6" }), 0);
    const auto small = load ("small.png");
    // With effects hidden, only the height is checked, and it shrinks to 300.
    EXPECT_EQ (small.getHeight(), 300);

    // The global switch is cleared first, so the check after the run shows that the command's
    // colour-blind option did not leak into process-wide state.
    ProcessWideSwitches::shared().colourBlind.store (0.0f);
    ASSERT_EQ (run ({ path ("cb.png"), "--colour-blind" }), 0);
    EXPECT_EQ (ProcessWideSwitches::shared().colourBlind.load(), 0.0f) << "the process-wide value is left as it was";
    // Only the lamps differ between the normal and the colour-blind pictures.
    const auto cb = load ("cb.png");
    int differing = 0;
    // Every second pixel in each direction gives 392 × 315 = 123480 samples. The upper bound,
    // 784*630/4/5 = 24696, allows at most a fifth of them to change.
    for (int y = 0; y < 630; y += 2)
        for (int x = 0; x < 784; x += 2)
            differing += cb.getPixelAt (x, y) != standard.getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (differing, 20);
    EXPECT_LT (differing, 784 * 630 / 4 / 5);
    // The four pictures written above, and nothing else.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*").size(), 4) << "no temporary file is left";
}

TEST_F (ScreenshotTest, BadInputFailsWithAMessageAndWritesNothing)
{
    const auto out = folder.getChildFile ("x.png").getFullPathName();
    // Each case pairs the arguments with text that the error message must contain. A width of 500
    // is rejected even though it is a number.
    const std::vector<std::pair<juce::StringArray, const char*>> cases {
        { {}, "output file" },
        { { folder.getChildFile ("x.jpg").getFullPathName() }, "PNG" },
        { { out, "--width", "500" }, "--width" },
        { { out, "--width", "wide" }, "--width" },
        { { out, "--fx", "maybe" }, "--fx" },
        { { out, "--theme", "retro" }, "--theme" },
        { { out, "--set", "nonsense=1" }, "unknown parameter" },
        { { out, "--preset", "No Such Preset" }, "" },
        { { out, "--bar" }, "needs a value" },
        { { out, "--sharp" }, "unknown option" },
    };
    for (const auto& [args, expected] : cases)
    {
        juce::String err;
        EXPECT_EQ (run (args, &err), 1) << args.joinIntoString (" ");
        EXPECT_TRUE (err.startsWith ("k340: ")) << err;
        EXPECT_TRUE (err.contains (expected)) << err;
    }
    // No case, including the one naming a .jpg file, leaves a file behind.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 0);
}

// Needles far from rest live in frames the decoder reaches last. Once the editor has painted
// (the decoders then run on from the first frames), a picture must still show those frames,
// not the last one decoded so far standing in for them.
TEST_F (PanelTest, ScreenshotWaitsForEveryFrameItShows)
{
    auto editor = std::make_unique<PluginEditor> (*processor);
    // This first paint starts the decoders from the first frames. After it, the meters are forced
    // to the last needle frame, which is decoded last.
    editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    for (auto* meter : { &editor->container.mainPanel.leftMeter, &editor->container.mainPanel.rightMeter })
        meter->inputFrame = meter->outputFrame = Artwork::entry (Artwork::Picture::inputNeedle).frames - 1;

    // The picture is compared with one taken after the library reports that nothing is still
    // decoding. Any pixel that differs means the shot used an earlier frame in place of the
    // requested one.
    const auto shot = k340cli::snapshotWhenDecoded (*editor);
    juce::SharedResourcePointer<PictureLibrary> library;
    EXPECT_TRUE (library->waitUntilDecoded (0)) << "nothing is left decoding";
    const auto later = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    ASSERT_EQ (shot.getBounds(), later.getBounds());
    int differing = 0;
    for (int y = 0; y < shot.getHeight(); ++y)
        for (int x = 0; x < shot.getWidth(); ++x)
            differing += shot.getPixelAt (x, y) != later.getPixelAt (x, y) ? 1 : 0;
    EXPECT_EQ (differing, 0);
    // Tells the processor about the editor before unique_ptr destroys it at the end of the test.
    processor->editorBeingDeleted (editor.get());
}
