/*
 * Runs the screenshot command, which turns command-line options into a PNG picture of the plugin
 * editor. It builds a fresh processor, reads and checks every option first, and then applies them
 * in a fixed order: the preset's state, each --set value, and then the window extras. It sets the
 * process-wide colour-blind switch for the snapshot, and a guard object puts the old value back on
 * the way out. It builds the editor, takes the snapshot once the pictures are decoded, writes a
 * temporary file and then swaps it in. Every error is thrown as std::runtime_error through fail,
 * so the command only ever returns 0.
 */
#include "cli/Screenshot.h"

#include "cli/Render.h"
#include "gui/PictureLibrary.h"
#include "gui/PluginEditor.h"
#include "plugin/PluginProcessor.h"
#include "plugin/StateIO.h"
#include "presets/PresetManager.h"

#include <stdexcept>

namespace k340cli
{
namespace
{
// Every error in this file passes through here, so callers see failures only as exceptions and
// never as a return code.
[[noreturn]] void fail (const juce::String& message) { throw std::runtime_error (message.toStdString()); }

// Only the exact lowercase words count: "On", "1" and an empty string all throw, with the option
// named in the message.
bool parseOnOff (const juce::String& option, const juce::String& text)
{
    if (text == "on")
        return true;
    if (text == "off")
        return false;
    fail (option + " takes on or off, got \"" + text + "\"");
}

// Restores the process-wide colour-blind value, which the screenshot may change.
struct ColourBlindRestorer
{
    float saved = ProcessWideSwitches::shared().colourBlind.load();
    ~ColourBlindRestorer() { ProcessWideSwitches::shared().colourBlind.store (saved); }
};
} // namespace

juce::Image snapshotWhenDecoded (juce::Component& component, int timeoutMs)
{
    juce::SharedResourcePointer<PictureLibrary> library;
    // The image from this first pass is thrown away. The painting matters because it makes the
    // component ask for its pictures before the wait below.
    component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    if (! library->waitUntilDecoded (timeoutMs))
        fail ("the interface pictures took longer than " + juce::String (timeoutMs / 1000) + " s to decode");
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

int commandScreenshot (const juce::StringArray& args, juce::OutputStream& out)
{
    // args[0] is the command word. "k340 screenshot --width 900" fails here instead of writing a
    // file named "--width".
    if (args.size() < 2 || args[1].startsWith ("--"))
        fail ("screenshot needs an output file: k340 screenshot OUT.png [options]");
    const auto outFile = juce::File::getCurrentWorkingDirectory().getChildFile (args[1]);
    if (! outFile.hasFileExtension ("png"))
        fail ("the screenshot is written as PNG: give a file ending in .png");

    PluginProcessor processor;   // a new instance: the preset library exists before options are read
    juce::MemoryBlock preset;
    std::vector<std::pair<int, float>> parameters;
    int width = PluginEditor::designWidth;
    std::optional<bool> fx, bar, classic;
    bool colourBlind = false;

    // Options are read left to right. A repeated --width, --fx, --bar or --theme keeps its last
    // value, a repeated --preset replaces the earlier one, and each --set adds another assignment.
    for (int i = 2; i < args.size(); ++i)
    {
        const auto& a = args[i];
        // Advancing i here makes the loop skip over the value it has just consumed. An option
        // given last on the line throws.
        auto next = [&]() -> juce::String
        {
            if (i + 1 >= args.size())
                fail (a + " needs a value");
            return args[++i];
        };
        if (a == "--preset")
        {
            juce::File file;
            if (auto r = processor.getPresetManager().resolvePreset (next(), file); r.failed())
                fail (r.getErrorMessage());
            // The preset is only loaded and checked now. It is applied after every option has been
            // read.
            const auto status = StateIO::loadFile (file, preset);
            if (status != StateIO::ReadStatus::ok || ! StateIO::readState (preset).isValid())
                fail ("cannot use preset " + file.getFullPathName());
        }
        else if (a == "--set")
        {
            const auto assignment = next();
            if (! assignment.containsChar ('='))
                fail ("--set expects ID=VALUE, got \"" + assignment + "\"");
            // The split is at the last '=', so "a=b=3" gives the key "a=b" and the value "3". Only
            // the key is trimmed.
            const auto key = assignment.upToLastOccurrenceOf ("=", false, false).trim();
            const int index = Globals::findParam (key);
            if (index < 0)
                fail ("unknown parameter \"" + key + "\" (see k340 params)");
            float value = 0.0f;
            if (auto error = parseValue (index, assignment.fromLastOccurrenceOf ("=", false, false), value))
                fail (*error);
            parameters.emplace_back (index, value);
        }
        else if (a == "--width")
        {
            const auto t = next();
            // Allowing only digits and at most five characters rejects "+900", "-1" and very long
            // numbers before getIntValue could misread them. The range check then keeps 784..4000.
            if (t.isEmpty() || ! t.containsOnly ("0123456789") || t.length() > 5 || t.getIntValue() < 784 || t.getIntValue() > 4000)
                fail ("--width needs a whole number of pixels between 784 and 4000, got \"" + t + "\"");
            width = t.getIntValue();
        }
        else if (a == "--fx")
            fx = parseOnOff (a, next());
        else if (a == "--bar")
            bar = parseOnOff (a, next());
        else if (a == "--theme")
        {
            const auto t = next();
            if (t != "modern" && t != "classic")
                fail ("--theme takes modern or classic, got \"" + t + "\"");
            classic = t == "classic";
        }
        else if (a == "--colour-blind")
            colourBlind = true;
        else
            fail ("unknown option \"" + a + "\"");
    }

    // The preset goes first so that --set values land on top of it, and the extras are set after
    // both.
    if (preset.getSize() > 0)
        processor.setStateInformation (preset.getData(), (int) preset.getSize());
    for (const auto& [index, value] : parameters)
        setParameter (processor, index, value);
    const auto setExtra = [&] (const juce::var& v, const juce::String& key) { processor.setExtra (v, key); };
    // The width is always written, and it falls back to PluginEditor::designWidth. The switches
    // are stored as 2 for on and 1 for off; a switch that was not given keeps whatever the preset
    // left.
    setExtra (width, Globals::pWindowWidth);
    if (fx)
        setExtra (*fx ? 2 : 1, Globals::pExpandFXBtn);
    if (bar)
        setExtra (*bar ? 2 : 1, Globals::pExpandLowBarBtn);
    if (classic)
        setExtra (*classic ? 2 : 1, Globals::pMeterThemeBtn);

    // The value is saved when the guard is built, so it has to come before the store below. Its
    // destructor also restores the value when a later fail throws.
    ColourBlindRestorer restorer;
    ProcessWideSwitches::shared().colourBlind.store (colourBlind ? 1.0f : 0.0f);

    juce::Image image;
    {
        // The editor lives only in this block, so it is destroyed before the file is written,
        // while the processor it was built on outlives it.
        PluginEditor editor (processor);
        editor.timerCallback (PluginEditor::presetTimer);   // colour-blind looks
        image = snapshotWhenDecoded (editor);
    }

    // The picture appears under its final name only once it is complete.
    juce::TemporaryFile temp (outFile);
    {
        juce::FileOutputStream stream (temp.getFile());
        if (! stream.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, stream))
            fail ("cannot write " + outFile.getFullPathName());
        stream.flush();
        // The status is checked after the flush, so a write that fails only when buffered data
        // reaches the disk still throws.
        if (stream.getStatus().failed())
            fail ("cannot write " + outFile.getFullPathName());
    }
    // The target file is replaced only by a complete picture. On any earlier fail, the
    // TemporaryFile deletes its file when it goes out of scope.
    if (! temp.overwriteTargetFileWithTemporary())
        fail ("cannot replace " + outFile.getFullPathName());

    // Prints, for example, "wrote /tmp/out.png (900 x 600)", using the size of the image actually
    // captured.
    out << "wrote " << outFile.getFullPathName() << " (" << juce::String (image.getWidth()) << " x "
        << juce::String (image.getHeight()) << ")\n";
    return 0;
}
} // namespace k340cli
