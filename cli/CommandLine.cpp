/*
 * Runs the k340 command-line tool. runCommandLine holds a read-only preset scope, answers help and
 * version requests, and routes each command to its function. It turns a thrown CommandError or
 * std::exception into one message on err and exit status 1. A render parses its options, checks
 * the output place, validates and opens the input, and picks a bit depth. It then streams blocks
 * through a new PluginProcessor into an OutputFile, which writes a hidden temporary file and
 * renames it into place only on commit. CheckedFileStream shares a failure flag with OutputFile,
 * because the audio writer owns and deletes the stream itself.
 */
#include "cli/CommandLine.h"

#include "cli/Analyze.h"
#include "cli/FlacLength.h"
#include "cli/Render.h"
#include "cli/Screenshot.h"
#include "plugin/PluginProcessor.h"
#include "plugin/StateIO.h"
#include "presets/FactoryPresets.h"
#include "presets/PresetManager.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include <sys/stat.h>

namespace k340cli
{
namespace
{
// Carries the message for every user-facing error. runCommandLine catches it, prints it after
// "k340: " and returns 1.
struct CommandError
{
    juce::String message;
};

// Printed to err with status 2 when there are no arguments, and to out for --help or help.
const char* toolUsage =
    "usage: k340 COMMAND [ARGUMENTS]\n"
    "\n"
    "Commands:\n"
    "  render IN OUT [OPTIONS]    process an audio file offline\n"
    "  demo [OUT.wav]             render a built-in demo signal (default k340-demo.wav)\n"
    "  analyze [OPTIONS] OUT.png  plot the tape model's response and distortion\n"
    "  screenshot OUT.png [OPTIONS]  paint the plug-in window into a PNG, no display needed\n"
    "  params                     list the parameters: index, id, name, range, default, its text\n"
    "  presets                    list the preset library, and the files it skips and why\n"
    "  presets --restore-factory [--force]  bring back deleted (and changed) factory presets\n"
    "  state dump FILE            print a saved state or preset file in readable form\n"
    "  --version                  print the version\n"
    "  --help                     this text; \"k340 COMMAND --help\" explains one command\n"
    "\n"
    "The tool reads the preset library and the machine-wide options but never writes them,\n"
    "except when asked to restore the factory presets.\n";

const char* renderUsage =
    "usage: k340 render IN OUT [--preset NAME|FILE] [--set PARAM=VALUE]... [--bits 16|24|32f]\n"
    "                          [--oversampling 1|2|4] [--block-size N] [--tail SECONDS] [--seed N]\n"
    "\n"
    "Reads IN (WAV, AIFF or FLAC, mono or stereo), runs it through a new instance that starts\n"
    "from the Default preset, and writes OUT in the format its extension names (.wav, .aif or\n"
    ".aiff, .flac). OUT appears only once it is complete; it is never the input file (under any\n"
    "name or link) and never replaces a folder. The audio streams through in blocks.\n"
    "\n"
    "  --preset NAME|FILE  start from a preset of the library (by name) or from a preset file\n"
    "  --set PARAM=VALUE   set a parameter; PARAM is an id or a name from \"k340 params\".\n"
    "                      Numbers are plain decimals inside the parameter's range: 2, -3.5, 1e3.\n"
    "                      Switches take the texts \"k340 params\" shows (\"15\"/\"30\" for IPS SW,\n"
    "                      \"900\"/\"456\" for Formula SW, \"ON\"/\"THRU\" for Tape SW, \"Fast\"/\"Slow\"\n"
    "                      for Mod. Mode, ...), or 0, 1, on, off. Where a switch's own text is\n"
    "                      ON or OFF, its text wins: \"Tape SW=on\" means its text ON, the tape in\n"
    "                      the path (value 0); THRU or 1 takes the tape out.\n"
    "                      Every --set holds for this render only, machine-wide options such as\n"
    "                      \"Hiss Dim\" included.\n"
    "  --bits 16|24|32f    output samples: 16- or 24-bit integer, or 32-bit float (.wav only).\n"
    "                      Default: 32f for floating-point input written as .wav, else 24.\n"
    "                      Integer output that would clip gives a warning with its peak.\n"
    "  --oversampling 1|2|4  run the saturating stages at 1 (off), 2 or 4 times the file's rate:\n"
    "                      fewer aliases when the tape is driven, more CPU time. Default: the\n"
    "                      machine's setting for new instances (off unless changed in the\n"
    "                      plug-in's settings menu); this render never changes that setting.\n"
    "  --block-size N      samples per processing block, 1 to 65536 (default 512)\n"
    "  --tail SECONDS      silence appended so echoes ring out, 0 to 600 (default 0)\n"
    "  --seed N            seed of every random source (0 to 18446744073709551615), so that\n"
    "                      renders repeat exactly\n";

const char* demoUsage =
    "usage: k340 demo [OUT.wav]\n"
    "\n"
    "Renders six seconds of a generated signal (bass, chord, sweep and drums) at 48 kHz through\n"
    "the default settings into OUT, 24-bit, in the format its extension names (default\n"
    "k340-demo.wav in the current folder).\n";

const char* analyzeUsage =
    "usage: k340 analyze [--formula 456|900] [--ips 15|30] OUT.png\n"
    "\n"
    "Measures the tape model's frequency response at the four reference levels and its\n"
    "distortion against level, and writes a plot to OUT.png with the numbers beside it as\n"
    "OUT-response.csv and OUT-thd.csv. Without --formula and --ips every tape is measured.\n";

const char* paramsUsage =
    "usage: k340 params\n"
    "\n"
    "Lists every parameter, one line each, tab-separated: index, id, name, range (or \"switch\"),\n"
    "default value and the text the plug-in shows for it. Ids and names both work with --set.\n";

const char* presetsUsage =
    "usage: k340 presets\n"
    "       k340 presets --restore-factory [--force]\n"
    "\n"
    "Lists the presets of the library folder in library order with their index, then every\n"
    "file named like a preset that is skipped (not a regular file, or not a readable state)\n"
    "and why. Nothing in the folder is changed.\n"
    "\n"
    "The factory presets are installed when the plug-in first starts; one you delete stays\n"
    "deleted. --restore-factory writes every missing factory preset again. A factory preset\n"
    "whose settings you changed and saved is kept and named; add --force to replace it with\n"
    "the factory settings too. Your own presets are never touched.\n";

const char* stateUsage =
    "usage: k340 state dump FILE\n"
    "\n"
    "Prints the parameters and EXTRA entries of a saved state or preset file, or says why\n"
    "the file is not a readable state.\n";

const char* screenshotUsage =
    "usage: k340 screenshot OUT.png [--preset NAME|FILE] [--set PARAM=VALUE]... [--width N]\n"
    "                       [--fx on|off] [--bar on|off] [--theme modern|classic] [--colour-blind]\n"
    "\n"
    "Paints the plug-in window of a new instance at that state into OUT.png, without a display.\n"
    "  --width N       window width in pixels, 784 to 4000 (the height follows the aspect ratio)\n"
    "  --fx on|off     show or hide the tape deck\n"
    "  --bar on|off    show or hide the bottom bar\n"
    "  --theme         meter faces, modern or classic\n"
    "  --colour-blind  lamps in the colour-blind colours\n";

// Doubles as the list of known commands: runCommandLine rejects any name that gets nullptr here. A
// name listed here but not dispatched in runCommandLine would fall through to commandState.
const char* usageFor (const juce::String& command)
{
    if (command == "screenshot") return screenshotUsage;
    if (command == "render")  return renderUsage;
    if (command == "demo")    return demoUsage;
    if (command == "analyze") return analyzeUsage;
    if (command == "params")  return paramsUsage;
    if (command == "presets") return presetsUsage;
    if (command == "state")   return stateUsage;
    return nullptr;
}

// The word "help" is accepted only as the first argument, and that check is made in
// runCommandLine.
bool isHelp (const juce::String& a) { return a == "--help" || a == "-h"; }

// Matches the extension case-insensitively and returns nullptr for anything else. Commands use it
// to reject an output early, and OutputFile uses it to build the writer.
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

//==============================================================================
struct InputAudio
{
    // Stays open after openInput so that commandRender can read the file block by block. openInput
    // overwrites the other fields' defaults with the reader's values.
    std::unique_ptr<juce::AudioFormatReader> reader;
    double sampleRate = 44100.0;
    int channels = 2;
    juce::int64 length = 0;
    bool isFloat = false;
};

// Samples the file really holds after its header, where the format allows a look at the bytes.
std::optional<juce::int64> samplesPresent (const juce::File& file, juce::AudioFormat& format)
{
    // Formats without a memory-mapped reader, and files that claim no samples, give nullopt, and
    // the caller then skips this check.
    std::unique_ptr<juce::MemoryMappedAudioFormatReader> mapped (format.createMemoryMappedReader (file));
    if (mapped == nullptr || mapped->lengthInSamples <= 0)
        return std::nullopt;
    // The mapping is clipped to the file's real size, however much the header claims.
    mapped->mapEntireFile();
    // The end of the mapped section is a sample count, so it compares directly with
    // lengthInSamples.
    return mapped->getMappedSection().getEnd();
}

// Checks run in this order: the file exists, it is a regular file, a reader opens it, it has one
// or two channels, its rate is from 8 kHz to 384 kHz, its length is not negative, and it is not
// truncated. The first failed check throws.
InputAudio openInput (const juce::File& file)
{
    if (! file.exists())
        throw CommandError { "input file not found: " + file.getFullPathName() };
    struct stat st {};
    // stat follows links, so a link to a regular file is accepted. Folders, devices and pipes are
    // rejected before any reader opens them.
    if (::stat (file.getFullPathName().toRawUTF8(), &st) != 0 || ! S_ISREG (st.st_mode))
        throw CommandError { "input is not a regular file: " + file.getFullPathName() };

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    InputAudio a;
    a.reader.reset (formats.createReaderFor (file));
    auto* r = a.reader.get();
    if (r == nullptr)
        throw CommandError { "cannot read " + file.getFullPathName() + ": not a WAV, AIFF or FLAC file, or damaged" };
    if (r->numChannels < 1 || r->numChannels > 2)
        throw CommandError { "unsupported channel count " + juce::String (r->numChannels) + " in "
                             + file.getFileName() + ": only mono and stereo are supported" };
    // Written as a negation so that a NaN rate is rejected too.
    if (! (r->sampleRate >= 8000.0 && r->sampleRate <= 384000.0))
        throw CommandError { "unsupported sample rate " + juce::String (r->sampleRate) + " in " + file.getFileName() };
    if (r->lengthInSamples < 0)
        throw CommandError { file.getFileName() + " has a damaged header (negative length)" };

    // Example: a header that claims 480000 samples over data holding 240000 is reported as
    // truncated rather than read short.
    if (auto* format = formats.findFormatForFileExtension (file.getFileExtension()))
        if (const auto present = samplesPresent (file, *format); present && *present < r->lengthInSamples)
            throw CommandError { file.getFileName() + " is truncated: its header claims " + juce::String (r->lengthInSamples)
                                 + " samples, the file holds " + juce::String (*present) };
    // FLAC is checked through flacSamplesMissingFrom, and the value it returns is reported as the
    // count the file holds.
    if (r->getFormatName() == juce::FlacAudioFormat().getFormatName())
        if (const auto present = flacSamplesMissingFrom (file, r->lengthInSamples))
            throw CommandError { file.getFileName() + " is truncated: its header claims " + juce::String (r->lengthInSamples)
                                 + " samples, the file holds " + juce::String (*present) };

    a.sampleRate = r->sampleRate;
    a.channels = (int) r->numChannels;
    a.length = r->lengthInSamples;
    a.isFloat = r->usesFloatingPointData;
    return a;
}

// What the output's bit depth is, from --bits or the input.
struct OutputFormat
{
    int bits = 24;
    bool isFloat = false;
};

// Without --bits, a floating-point input written as .wav stays 32-bit float and every other case
// gets 24-bit integers. Example: a float WAV rendered to .flac becomes 24-bit. --bits 32f with any
// extension other than .wav throws.
OutputFormat chooseOutputFormat (const juce::File& out, const juce::String& bitsOption, bool inputIsFloat)
{
    const bool isWav = out.getFileExtension().equalsIgnoreCase (".wav");
    if (bitsOption.isEmpty())
        return inputIsFloat && isWav ? OutputFormat { 32, true } : OutputFormat { 24, false };
    if (bitsOption == "16")
        return { 16, false };
    if (bitsOption == "24")
        return { 24, false };
    if (bitsOption == "32f")
    {
        if (! isWav)
            throw CommandError { "--bits 32f needs a .wav output: AIFF and FLAC are written as integers" };
        return { 32, true };
    }
    throw CommandError { "--bits must be 16, 24 or 32f, got \"" + bitsOption + "\"" };
}

// Two paths name the same file exactly when both their device and inode match, which also covers
// hard links and symbolic links.
struct FileIdentity
{
    dev_t device;
    ino_t inode;
    bool operator== (const FileIdentity& o) const { return device == o.device && inode == o.inode; }
};

// The file itself, whatever path or link leads to it; nothing when there is no such file.
std::optional<FileIdentity> identityOf (const juce::File& f)
{
    struct stat st {};
    if (::stat (f.getFullPathName().toRawUTF8(), &st) != 0)
        return std::nullopt;
    return FileIdentity { st.st_dev, st.st_ino };
}

// Called once before rendering and again in commit just before the rename. A missing output is
// accepted. An existing one must be a regular file and must not be the input itself.
void checkOutputPlace (const juce::File& in, const juce::File& out)
{
    const auto inId = identityOf (in);
    if (const auto outId = identityOf (out))
    {
        // inId is empty when the input cannot be stat'ed, for example the empty File that
        // commandDemo passes, and then only the regular-file check applies.
        if (inId && *inId == *outId)
            throw CommandError { "the output file must not be the input file: " + out.getFullPathName() + " is "
                                 + in.getFullPathName() };
        struct stat st {};
        if (::stat (out.getFullPathName().toRawUTF8(), &st) == 0 && ! S_ISREG (st.st_mode))
            throw CommandError { "the output " + out.getFullPathName() + " exists and is not a regular file (a folder?)" };
    }
    // The tool never creates folders, so the output's parent must already exist.
    if (! out.getParentDirectory().isDirectory())
        throw CommandError { "output folder does not exist: " + out.getParentDirectory().getFullPathName() };
}

// The writers own their stream and delete it when they finish the header; this one tells the
// caller afterwards whether every byte reached the file.
struct CheckedFileStream final : juce::OutputStream
{
    // A failure to open is recorded in the shared flag at once, so the OutputFile constructor can
    // check it before creating a writer.
    CheckedFileStream (const juce::File& f, std::shared_ptr<bool> failedFlag) : file (f), failed (std::move (failedFlag))
    {
        if (! file.openedOk())
            *failed = true;
    }
    // The writer deletes this stream after it writes the final header. The last flush happens
    // here, so header-write failures surface only through the flag.
    ~CheckedFileStream() override
    {
        file.flush();
        if (file.getStatus().failed())
            *failed = true;
    }
    void flush() override { file.flush(); }
    bool setPosition (juce::int64 p) override { return file.setPosition (p); }
    juce::int64 getPosition() override { return file.getPosition(); }
    bool write (const void* data, size_t n) override
    {
        // A failure is recorded when the write returns false and also when the stream's status
        // reports an error.
        const bool ok = file.write (data, n) && file.getStatus().wasOk();
        if (! ok)
            *failed = true;
        return ok;
    }

    juce::FileOutputStream file;
    // Shared with OutputFile, so the flag can still be read after the writer has destroyed this
    // stream.
    std::shared_ptr<bool> failed;
};

// Writes the output under a hidden temporary name beside it; commit() renames it into place.
class OutputFile
{
public:
    // Checks the extension, reserves a free temporary name, opens the stream and then creates the
    // writer. Each failure throws, and the ones after the file is opened remove the temporary file
    // first.
    OutputFile (const juce::File& target, const juce::File& input, double sampleRate, int channels, OutputFormat f)
        : out (target), in (input), format (f)
    {
        auto audioFormat = formatForExtension (out);
        if (audioFormat == nullptr)
            throw CommandError { "unsupported output extension \"" + out.getFileExtension() + "\": use .wav, .aif, .aiff or .flac" };

        // The hidden temporary name keeps the output's extension and sits in the same folder, so
        // the later rename moves the file within one folder.
        temporary = out.getParentDirectory().getNonexistentChildFile ("." + out.getFileNameWithoutExtension() + ".k340-part",
                                                                      out.getFileExtension(), false);
        // If a file already exists under the chosen name, the constructor gives up rather than
        // write over it.
        if (identityOf (temporary))
            throw CommandError { "cannot find a free temporary name beside " + out.getFullPathName() };

        auto stream = std::make_unique<CheckedFileStream> (temporary, failed);
        if (*failed)
        {
            stream.reset();
            temporary.deleteFile();
            throw CommandError { "cannot write to " + out.getParentDirectory().getFullPathName() };
        }
        // JUCE's writer takes ownership of the stream only when it is created successfully. Until
        // then the unique_ptr here still owns the stream and deletes it on failure.
        writer.reset (audioFormat->createWriterFor (stream.get(), sampleRate, (unsigned int) channels, f.bits, {}, 0));
        if (writer == nullptr)
        {
            stream.reset();
            temporary.deleteFile();
            throw CommandError { "the " + audioFormat->getFormatName() + " writer does not support " + juce::String (sampleRate)
                                 + " Hz at " + juce::String (f.bits) + (f.isFloat ? "-bit float" : "-bit") };
        }
        // Released only after the writer exists, so the stream is deleted exactly once.
        stream.release(); // owned by the writer now
    }

    // The writer is destroyed first so that the stream is closed before the temporary file is
    // deleted. An uncommitted render, through an error or an exception, therefore leaves no
    // partial output behind.
    ~OutputFile()
    {
        writer.reset();
        if (! committed)
            temporary.deleteFile();
    }

    // Returns the writer's result. A stream error is also recorded in the shared flag, which
    // commit checks.
    bool write (const juce::AudioBuffer<float>& block, int numSamples)
    {
        return writer->writeFromAudioSampleBuffer (block, 0, numSamples);
    }

    // The order matters: destroying the writer writes the header and destroys the stream, whose
    // destructor sets the failure flag. Only then can the flag be trusted. committed is set after
    // the rename, so if any step throws, the destructor removes the temporary file.
    void commit()
    {
        writer.reset(); // completes the header
        if (*failed)
            throw CommandError { "writing " + out.getFullPathName() + " failed (disk full?)" };

        // Checked again just before the rename: the place may have changed while rendering.
        checkOutputPlace (in, out);
        // rename() replaces a file in one step and never a folder.
        if (std::rename (temporary.getFullPathName().toRawUTF8(), out.getFullPathName().toRawUTF8()) != 0)
            throw CommandError { "cannot replace " + out.getFullPathName() + ": " + juce::String (std::strerror (errno)) };
        committed = true;
    }

private:
    juce::File out, in, temporary;
    OutputFormat format;
    std::shared_ptr<bool> failed = std::make_shared<bool> (false);
    std::unique_ptr<juce::AudioFormatWriter> writer;
    bool committed = false;
};

juce::String describeLevels (const char* label, const Levels& l)
{
    // Prints both levels with two decimals.
    return juce::String (label) + ": peak " + juce::String (l.peakDb, 2) + " dBFS, RMS " + juce::String (l.rmsDb, 2) + " dBFS";
}

// Only integer outputs can clip: a linear peak above 1.0 is above 0 dBFS. Float output keeps such
// peaks, so no warning is given for it.
void warnIfClipped (juce::OutputStream& err, const Levels& l, const OutputFormat& f)
{
    if (! f.isFloat && l.peak > 1.0f)
        err << "k340: warning: the output peaks at +" << juce::String (l.peakDb, 2) << " dBFS and is clipped in the "
            << f.bits << "-bit file; lower \"Output\" or use --bits 32f\n";
}

// Uses the unsigned parser, so a minus sign fails as "not a whole number", and a minimum below
// zero is treated as zero. Example: "--block-size 0" gives "must be between 1 and 65536, got 0".
int parseInt (const juce::String& text, const juce::String& option, int minimum, int maximum)
{
    std::uint64_t v = 0;
    if (! parseUnsigned64 (text, v))
        throw CommandError { option + " needs a whole number, got \"" + text + "\"" };
    if (v < (std::uint64_t) juce::jmax (0, minimum) || v > (std::uint64_t) maximum)
        throw CommandError { option + " must be between " + juce::String (minimum) + " and " + juce::String (maximum)
                             + ", got " + text };
    return (int) v;
}

// Prints one tab-separated line per entry of paramTable. The printed index is the position that
// findParam returns.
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

struct RenderOptions
{
    RenderSettings settings;
    juce::String bits;
};

// Reads the options from args[first] onwards, in any order. Each --set is appended in turn, so a
// later --set of the same parameter follows the earlier one, while a repeated --preset or --bits
// replaces the earlier value.
RenderOptions parseRenderOptions (const juce::StringArray& args, int first)
{
    RenderOptions options;
    auto& settings = options.settings;
    for (int i = first; i < args.size(); ++i)
    {
        const auto& a = args[i];
        // Moves i past the value it returns so the loop does not read that value as an option, and
        // throws when the option is the last argument.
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
                throw CommandError { "--set expects PARAM=VALUE, got \"" + assignment + "\"" };
            // Splits at the last '=': the key is trimmed, and the value text reaches parseValue
            // untrimmed.
            const auto key = assignment.upToLastOccurrenceOf ("=", false, false).trim();
            const auto valueText = assignment.fromLastOccurrenceOf ("=", false, false);
            const int index = Globals::findParam (key);
            if (index < 0)
                throw CommandError { "--set " + assignment + ": unknown parameter \"" + key + "\" (see k340 params)" };
            float value = 0.0f;
            if (auto error = parseValue (index, valueText, value))
                throw CommandError { "--set " + assignment + ": " + *error };
            settings.parameters.emplace_back (index, value);
        }
        else if (a == "--preset")
        {
            const auto name = next();
            // The preset is loaded and its XML parsed here, so a bad preset fails before any audio
            // file is opened. Only the raw data is kept.
            PresetManager presets;
            juce::File file;
            if (auto r = presets.resolvePreset (name, file); r.failed())
                throw CommandError { "--preset: " + r.getErrorMessage() };
            juce::MemoryBlock data;
            const auto status = StateIO::loadFile (file, data);
            if (status != StateIO::ReadStatus::ok)
                throw CommandError { "cannot use preset " + file.getFullPathName() + ": " + StateIO::describe (status) };
            if (const auto read = StateIO::readXml (data); read.status != StateIO::ReadStatus::ok)
                throw CommandError { "cannot use preset " + file.getFullPathName() + ": " + read.explain() };
            settings.preset = data;
        }
        else if (a == "--block-size")
            settings.blockSize = parseInt (next(), a, 1, 65536);
        else if (a == "--tail")
        {
            const auto t = next();
            double seconds = 0.0;
            if (! parseNumber (t, seconds) || seconds < 0.0 || seconds > 600.0)
                throw CommandError { "--tail needs a number of seconds between 0 and 600, got \"" + t + "\"" };
            settings.tailSeconds = seconds;
        }
        else if (a == "--seed")
        {
            const auto t = next();
            std::uint64_t seed = 0;
            if (! parseUnsigned64 (t, seed))
                throw CommandError { "--seed needs a whole number from 0 to 18446744073709551615 (64 bits), got \"" + t + "\"" };
            settings.seed = seed;
        }
        else if (a == "--bits")
            options.bits = next();
        else if (a == "--oversampling")
        {
            const auto t = next();
            if (t != "1" && t != "2" && t != "4")
                throw CommandError { "--oversampling needs 1, 2 or 4, got \"" + t + "\"" };
            // getIntValue is used only after the text has been checked against exactly "1", "2" or
            // "4".
            settings.oversampling = t.getIntValue();
        }
        else
            throw CommandError { "unknown option \"" + a + "\" (see k340 render --help)" };
    }
    return options;
}

// Prints the restore report first and throws afterwards if any preset could not be written, so the
// successes are still listed.
int restoreFactoryPresets (bool force, juce::OutputStream& out)
{
    // The one command that writes the library, because the user asked for exactly that.
    PresetManager presets;
    // Only this PresetManager is made writable, so that FactoryPresets::restore can write into the
    // library.
    presets.setReadOnly (false);
    const auto report = FactoryPresets::restore (presets, force);

    auto say = [&out] (const char* what, const juce::StringArray& names)
    {
        for (const auto& name : names)
            out << what << name << "\n";
    };
    say ("restored     ", report.restored);
    say ("replaced     ", report.overwritten);
    say ("kept changed ", report.keptChanged);
    if (! report.keptChanged.isEmpty())
        out << "(changed factory presets are kept; --force replaces them with the factory settings)\n";
    // "Nothing to restore" can appear alongside listed kept-changed presets, since those do not
    // count as restored.
    if (report.restored.isEmpty() && report.overwritten.isEmpty() && report.failed.isEmpty())
        out << "Nothing to restore: the factory presets in " << presets.presetsFolder.getFullPathName() << " are complete.\n";

    if (! report.failed.isEmpty())
        throw CommandError { "could not write " + report.failed.joinIntoString (", ") + " into " + presets.presetsFolder.getFullPathName() };
    return 0;
}

// Any extra argument selects restore mode. --force without --restore-factory is rejected, and
// repeated flags are accepted.
int commandPresets (const juce::StringArray& args, juce::OutputStream& out)
{
    if (args.size() > 1)
    {
        bool restore = false, force = false;
        for (int i = 1; i < args.size(); ++i)
        {
            if (args[i] == "--restore-factory") restore = true;
            else if (args[i] == "--force") force = true;
            else throw CommandError { "unknown option \"" + args[i] + "\" (see k340 presets --help)" };
        }
        if (! restore)
            throw CommandError { "--force goes with --restore-factory (see k340 presets --help)" };
        return restoreFactoryPresets (force, out);
    }

    PresetManager presets;
    const auto list = presets.listPresets();
    const auto skipped = presets.findSkippedFiles();

    out << "Presets in " << presets.presetsFolder.getFullPathName() << ":\n";
    if (list.isEmpty())
        out << "  (none)\n";
    out << PresetManager::formatPresetList (list);

    if (! skipped.empty())
    {
        out << "Skipped " << (int) skipped.size() << (skipped.size() == 1 ? " file" : " files") << ":\n";
        for (const auto& s : skipped)
            out << "  " << s.file.getFileName() << ": " << s.reason << "\n";
    }
    return 0;
}

// Takes exactly "state dump FILE", and the path is resolved against the current folder.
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

// Arguments, the output extension and the output place are checked before the input is opened, so
// those errors come before any file is read. renderStream then pulls input blocks through the
// first lambda and pushes processed blocks through the second.
int commandRender (const juce::StringArray& args, juce::OutputStream& out, juce::OutputStream& err)
{
    // The two files must come first, at positions 1 and 2, with every option after them.
    if (args.size() < 3 || args[1].startsWith ("--") || args[2].startsWith ("--"))
        throw CommandError { "render needs an input and an output file (see k340 render --help)" };

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto in = cwd.getChildFile (args[1]);
    const auto outFile = cwd.getChildFile (args[2]);
    const auto options = parseRenderOptions (args, 3);

    if (formatForExtension (outFile) == nullptr)
        throw CommandError { "unsupported output extension \"" + outFile.getFileExtension() + "\": use .wav, .aif, .aiff or .flac" };
    checkOutputPlace (in, outFile);

    auto input = openInput (in);
    const auto format = chooseOutputFormat (outFile, options.bits, input.isFloat);

    PluginProcessor processor; // a new instance starts from the Default preset, read-only here
    OutputFile output (outFile, in, input.sampleRate, input.channels, format);
    LevelMeter inputLevels, outputLevels;
    juce::int64 position = 0;

    const bool ok = renderStream (
        processor, input.channels, input.sampleRate, input.length, options.settings,
        [&] (juce::AudioBuffer<float>& block, int n)
        {
            // Reads n samples at the running position. A failed read stops renderStream, and the
            // render then reports an error.
            if (! input.reader->read (&block, 0, n, position, true, true))
                return false;
            position += n;
            inputLevels.add (block, n);
            return true;
        },
        [&] (const juce::AudioBuffer<float>& block, int n)
        {
            outputLevels.add (block, n);
            return output.write (block, n);
        });
    // When the render fails, the output is never committed and its destructor deletes the
    // temporary file.
    if (! ok)
        throw CommandError { "rendering " + in.getFileName() + " into " + outFile.getFullPathName() + " failed (read or write error)" };
    output.commit();

    // The clipping warning comes after commit, so the file is written even when it clips.
    warnIfClipped (err, outputLevels.result(), format);
    out << describeLevels ("input ", inputLevels.result()) << "\n"
        << describeLevels ("output", outputLevels.result()) << "\n"
        << "wrote " << outFile.getFullPathName() << "\n";
    return 0;
}

// Takes at most one argument. Unlike render, it produces the whole result in memory with render
// before it writes anything.
int commandDemo (const juce::StringArray& args, juce::OutputStream& out, juce::OutputStream& err)
{
    if (args.size() > 2)
        throw CommandError { "demo takes at most one output file (see k340 demo --help)" };
    if (args.size() > 1 && args[1].startsWith ("-"))
        throw CommandError { "unknown option \"" + args[1] + "\" (see k340 demo --help)" };
    const auto outFile = juce::File::getCurrentWorkingDirectory().getChildFile (args.size() > 1 ? args[1] : "k340-demo.wav");
    if (formatForExtension (outFile) == nullptr)
        throw CommandError { "unsupported output extension \"" + outFile.getFileExtension() + "\": use .wav, .aif, .aiff or .flac" };
    constexpr double rate = 48000.0;
    const auto input = makeDemoSignal (rate, 6.0);
    // An empty input File means only the output's own type and folder are checked.
    checkOutputPlace ({}, outFile);

    PluginProcessor processor;
    RenderSettings settings;
    // Half a second of tail lets echoes ring out past the generated signal.
    settings.tailSeconds = 0.5;
    const auto rendered = render (processor, input, rate, settings);
    const OutputFormat format { 24, false };
    // The channel count comes from the rendered buffer, not the generated input.
    OutputFile output (outFile, {}, rate, rendered.getNumChannels(), format);
    if (! output.write (rendered, rendered.getNumSamples()))
        throw CommandError { "writing " + outFile.getFullPathName() + " failed" };
    output.commit();

    const auto levels = measure (rendered);
    warnIfClipped (err, levels, format);
    out << "K340 Vela Tape demo: 6 s generated signal at 48 kHz through the default settings\n"
        << describeLevels ("input ", measure (input)) << "\n"
        << describeLevels ("output", levels) << "\n"
        << "latency " << juce::String (processor.getLatencySamples()) << " samples\n"
        << "wrote " << outFile.getFullPathName() << "\n";
    return 0;
}
} // namespace

// Exit status is 0 on success, 1 for any reported error and 2 when there are no arguments. The
// ReadOnlyScope lasts for the whole call, including the error handlers.
int runCommandLine (const juce::StringArray& args, juce::OutputStream& out, juce::OutputStream& err)
{
    // Offline work never changes the machine's presets or options: every processor and library
    // made during a command reads them and keeps its own changes to itself.
    const PresetManager::ReadOnlyScope readOnlyLibrary;

    try
    {
        if (args.isEmpty())
        {
            err << toolUsage;
            return 2;
        }
        if (isHelp (args[0]) || args[0] == "help")
        {
            // "k340 help" alone prints the tool usage, and "k340 help render" prints that
            // command's usage.
            const auto* text = args.size() > 1 ? usageFor (args[1]) : toolUsage;
            if (text == nullptr)
                throw CommandError { "unknown command \"" + args[1] + "\" (see k340 --help)" };
            out << text;
            return 0;
        }
        if (args[0] == "--version")
        {
            out << Globals::ProjectName << " " << K340_VERSION_STRING << "\n";
            return 0;
        }

        const auto* usage = usageFor (args[0]);
        if (usage == nullptr)
            throw CommandError { "unknown command \"" + args[0] + "\" (see k340 --help)" };
        // A --help or -h anywhere after a known command prints its usage before any other argument
        // is checked, so "k340 render a b --help" renders nothing.
        for (int i = 1; i < args.size(); ++i)
        {
            if (isHelp (args[i]))
            {
                out << usage;
                return 0;
            }
        }

        if (args[0] == "params")
        {
            if (args.size() > 1)
                throw CommandError { "params takes no arguments (see k340 params --help)" };
            return commandParams (out);
        }
        if (args[0] == "render")
            return commandRender (args, out, err);
        if (args[0] == "demo")
            return commandDemo (args, out, err);
        if (args[0] == "analyze")
            return commandAnalyze (args, out);
        if (args[0] == "screenshot")
            return commandScreenshot (args, out);
        if (args[0] == "presets")
            return commandPresets (args, out);
        // Only "state" can reach this line, since usageFor accepted the name and every other known
        // command returned above.
        return commandState (args, out);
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
