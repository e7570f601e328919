#include "cli/CommandLine.h"

#include "cli/Analyze.h"
#include "cli/Render.h"
#include "cli/Screenshot.h"
#include "plugin/PluginProcessor.h"
#include "plugin/StateIO.h"
#include "presets/PresetManager.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace k340cli
{
namespace
{
struct CommandError
{
    juce::String message;
};

const char* usageText =
    "usage:\n"
    "  k340 render IN OUT [--preset NAME|FILE] [--set ID=VALUE]... [--block-size N] [--tail SECONDS] [--seed N]\n"
    "  k340 demo [OUT.wav]\n"
    "  k340 analyze [--formula 456|900] [--ips 15|30] OUT.png\n"
    "  k340 screenshot OUT.png [--preset NAME|FILE] [--set ID=VALUE]... [--width N] [--fx on|off] [--bar on|off]\n"
    "                  [--theme modern|classic] [--colour-blind]\n"
    "  k340 params\n"
    "  k340 presets\n"
    "  k340 state dump FILE\n"
    "  k340 --help | --version\n";

std::unique_ptr<juce::AudioFormat> formatForExtension (const juce::File& f)
{
    const auto ext = f.getFileExtension().toLowerCase();
    if (ext == ".wav")
        return std::make_unique<juce::WavAudioFormat>();
    if (ext == ".aif" || ext == ".aiff")
        return std::make_unique<juce::AiffAudioFormat>();
    if (ext == ".flac")
        return std::make_unique<juce::FlacAudioFormat>();
    return nullptr;
}

struct LoadedAudio
{
    juce::AudioBuffer<float> buffer;
    double sampleRate = 44100.0;
    bool isFloat = false;
};

LoadedAudio readAudio (const juce::File& file)
{
    if (! file.existsAsFile())
        throw CommandError { "input file not found: " + file.getFullPathName() };

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        throw CommandError { "cannot read " + file.getFullPathName() + ": not a WAV, AIFF or FLAC file, or damaged" };
    if (reader->numChannels < 1 || reader->numChannels > 2)
        throw CommandError { "unsupported channel count " + juce::String (reader->numChannels) + " in "
                             + file.getFileName() + ": only mono and stereo are supported" };
    if (reader->sampleRate < 8000.0 || reader->sampleRate > 384000.0)
        throw CommandError { "unsupported sample rate " + juce::String (reader->sampleRate) + " in " + file.getFileName() };
    if (reader->lengthInSamples > (juce::int64) std::numeric_limits<int>::max() / 2)
        throw CommandError { file.getFileName() + " is too long to render in one pass" };

    LoadedAudio a;
    a.sampleRate = reader->sampleRate;
    a.isFloat = reader->usesFloatingPointData;
    a.buffer.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    if (! reader->read (&a.buffer, 0, (int) reader->lengthInSamples, 0, true, true))
        throw CommandError { "reading " + file.getFullPathName() + " failed" };
    return a;
}

// The result appears under its final name only once it is complete.
void writeAudio (const juce::File& out, const juce::AudioBuffer<float>& buffer, double sampleRate, bool asFloat)
{
    auto format = formatForExtension (out);
    if (format == nullptr)
        throw CommandError { "unsupported output extension \"" + out.getFileExtension() + "\": use .wav, .aif, .aiff or .flac" };
    if (! out.getParentDirectory().isDirectory())
        throw CommandError { "output folder does not exist: " + out.getParentDirectory().getFullPathName() };

    const bool floatOut = asFloat && dynamic_cast<juce::FlacAudioFormat*> (format.get()) == nullptr;
    const int bits = floatOut ? 32 : 24;

    juce::TemporaryFile temp (out, juce::TemporaryFile::useHiddenFile);
    {
        std::unique_ptr<juce::OutputStream> stream (temp.getFile().createOutputStream().release());
        if (stream == nullptr)
            throw CommandError { "cannot write to " + out.getParentDirectory().getFullPathName() };
        std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (
            stream.get(), sampleRate, (unsigned int) buffer.getNumChannels(), bits, {}, 0));
        if (writer == nullptr)
            throw CommandError { "the " + format->getFormatName() + " writer does not support " + juce::String (sampleRate) + " Hz" };
        stream.release(); // owned by the writer now
        if (! writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()))
            throw CommandError { "writing " + out.getFullPathName() + " failed" };
    }
    if (! temp.overwriteTargetFileWithTemporary())
        throw CommandError { "cannot replace " + out.getFullPathName() };
}

juce::String describeLevels (const char* label, const Levels& l)
{
    return juce::String (label) + ": peak " + juce::String (l.peakDb, 2) + " dBFS, RMS " + juce::String (l.rmsDb, 2) + " dBFS";
}

int parseInt (const juce::String& text, const juce::String& option, int minimum, int maximum)
{
    if (text.isEmpty() || ! text.containsOnly ("0123456789"))
        throw CommandError { option + " needs a whole number, got \"" + text + "\"" };
    const auto v = text.getLargeIntValue();
    if (v < minimum || v > maximum)
        throw CommandError { option + " must be between " + juce::String (minimum) + " and " + juce::String (maximum) };
    return (int) v;
}

int commandParams (juce::OutputStream& out)
{
    const auto& table = Globals::paramTable();
    for (int i = 0; i < (int) table.size(); ++i)
    {
        const auto& p = table[(size_t) i];
        juce::String range = p.isSwitch ? juce::String ("switch") : juce::String (p.minimum) + ".." + juce::String (p.maximum);
        out << juce::String (i) << "\t" << *p.id << "\t" << p.name << "\t" << range << "\t"
            << juce::String (p.defaultValue) << "\t\"" << Globals::valueToText (p.text, p.defaultValue) << "\"\n";
    }
    return 0;
}

RenderSettings parseRenderOptions (const juce::StringArray& args, int first)
{
    RenderSettings settings;
    for (int i = first; i < args.size(); ++i)
    {
        const auto& a = args[i];
        auto next = [&]() -> juce::String
        {
            if (i + 1 >= args.size())
                throw CommandError { a + " needs a value" };
            return args[++i];
        };

        if (a == "--set")
        {
            const auto assignment = next();
            if (! assignment.containsChar ('='))
                throw CommandError { "--set expects ID=VALUE, got \"" + assignment + "\"" };
            const auto key = assignment.upToLastOccurrenceOf ("=", false, false).trim();
            const auto valueText = assignment.fromLastOccurrenceOf ("=", false, false);
            const int index = Globals::findParam (key);
            if (index < 0)
                throw CommandError { "unknown parameter \"" + key + "\" (see k340 params)" };
            float value = 0.0f;
            if (auto error = parseValue (index, valueText, value))
                throw CommandError { *error };
            settings.parameters.emplace_back (index, value);
        }
        else if (a == "--preset")
        {
            const auto name = next();
            PresetManager presets;
            juce::File file;
            if (auto r = presets.resolvePreset (name, file); r.failed())
                throw CommandError { r.getErrorMessage() };
            juce::MemoryBlock data;
            const auto status = StateIO::loadFile (file, data);
            if (status != StateIO::ReadStatus::ok || ! StateIO::readState (data).isValid())
                throw CommandError { "cannot use preset " + file.getFullPathName() + ": "
                                     + StateIO::describe (status == StateIO::ReadStatus::ok ? StateIO::readXml (data).status : status) };
            settings.preset = data;
        }
        else if (a == "--block-size")
            settings.blockSize = parseInt (next(), a, 1, 65536);
        else if (a == "--tail")
        {
            const auto t = next();
            if (t.isEmpty() || ! t.containsOnly ("0123456789.") || t.getDoubleValue() > 600.0)
                throw CommandError { "--tail needs a number of seconds between 0 and 600, got \"" + t + "\"" };
            settings.tailSeconds = t.getDoubleValue();
        }
        else if (a == "--seed")
        {
            const auto t = next();
            if (t.isEmpty() || ! t.containsOnly ("0123456789") || t.length() > 19)
                throw CommandError { "--seed needs a non-negative whole number, got \"" + t + "\"" };
            settings.seed = (std::uint64_t) t.getLargeIntValue();
        }
        else
            throw CommandError { "unknown option \"" + a + "\"" };
    }
    return settings;
}

int commandPresets (juce::OutputStream& out)
{
    PluginProcessor instance; // builds the library as a new instance does, Default included
    auto& presets = instance.getPresetManager();
    out << PresetManager::formatPresetList (presets.listPresets());
    return 0;
}

int commandState (const juce::StringArray& args, juce::OutputStream& out)
{
    if (args.size() != 3 || args[1] != "dump")
        throw CommandError { "usage: k340 state dump FILE" };
    juce::String text;
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (args[2]);
    if (auto r = StateIO::formatDump (file, text); r.failed())
        throw CommandError { r.getErrorMessage() };
    out << text;
    return 0;
}

int commandRender (const juce::StringArray& args, juce::OutputStream& out)
{
    if (args.size() < 3 || args[1].startsWith ("--") || args[2].startsWith ("--"))
        throw CommandError { "render needs an input and an output file" };

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto in = cwd.getChildFile (args[1]);
    const auto outFile = cwd.getChildFile (args[2]);
    PluginProcessor processor; // a new instance: the preset library exists before options are read
    const auto settings = parseRenderOptions (args, 3);

    auto resolved = [] (const juce::File& f) { return f.isSymbolicLink() ? f.getLinkedTarget() : f; };
    if (resolved (in) == resolved (outFile))
        throw CommandError { "the output file must not be the input file" };
    if (formatForExtension (outFile) == nullptr)
        throw CommandError { "unsupported output extension \"" + outFile.getFileExtension() + "\": use .wav, .aif, .aiff or .flac" };

    const auto audio = readAudio (in);
    const auto rendered = render (processor, audio.buffer, audio.sampleRate, settings);
    writeAudio (outFile, rendered, audio.sampleRate, audio.isFloat);

    out << describeLevels ("input ", measure (audio.buffer)) << "\n"
        << describeLevels ("output", measure (rendered)) << "\n"
        << "wrote " << outFile.getFullPathName() << "\n";
    return 0;
}

int commandDemo (const juce::StringArray& args, juce::OutputStream& out)
{
    if (args.size() > 2)
        throw CommandError { "demo takes at most one output file" };
    const auto outFile = juce::File::getCurrentWorkingDirectory().getChildFile (args.size() > 1 ? args[1] : "k340-demo.wav");
    constexpr double rate = 48000.0;
    const auto input = makeDemoSignal (rate, 6.0);

    PluginProcessor processor;
    RenderSettings settings;
    settings.tailSeconds = 0.5;
    const auto rendered = render (processor, input, rate, settings);
    writeAudio (outFile, rendered, rate, false);

    out << "K340 Vela Tape demo: 6 s generated signal at 48 kHz through the default settings\n"
        << describeLevels ("input ", measure (input)) << "\n"
        << describeLevels ("output", measure (rendered)) << "\n"
        << "latency " << juce::String (processor.getLatencySamples()) << " samples\n"
        << "wrote " << outFile.getFullPathName() << "\n";
    return 0;
}
} // namespace

int runCommandLine (const juce::StringArray& args, juce::OutputStream& out, juce::OutputStream& err)
{
    try
    {
        if (args.isEmpty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help")
        {
            (args.isEmpty() ? err : out) << usageText;
            return args.isEmpty() ? 2 : 0;
        }
        if (args[0] == "--version")
        {
            out << Globals::ProjectName << " " << K340_VERSION_STRING << "\n";
            return 0;
        }
        if (args[0] == "params")
            return commandParams (out);
        if (args[0] == "render")
            return commandRender (args, out);
        if (args[0] == "demo")
            return commandDemo (args, out);
        if (args[0] == "analyze")
            return commandAnalyze (args, out);
        if (args[0] == "screenshot")
            return commandScreenshot (args, out);
        if (args[0] == "presets")
            return commandPresets (out);
        if (args[0] == "state")
            return commandState (args, out);
        throw CommandError { "unknown command \"" + args[0] + "\" (see k340 --help)" };
    }
    catch (const CommandError& e)
    {
        err << "k340: " << e.message << "\n";
        return 1;
    }
    catch (const std::exception& e)
    {
        err << "k340: " << e.what() << "\n";
        return 1;
    }
}
} // namespace k340cli
