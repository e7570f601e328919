/*
 * Tests the k340 command-line tool by calling runCommandLine in-process with argument lists and
 * catching its output and error text in memory. Each test then checks the exit code, the messages
 * and the audio files written. The fixture gives each test a fresh temporary folder, helpers that
 * synthesize WAV inputs, and a reader that opens any written file through the framework's basic
 * formats. The cases cover formats and bit depths, strict argument parsing, refusal of bad or
 * truncated input and of outputs that reach the input, help, oversampling latency, and block-wise
 * streaming. A derived fixture empties the preset folder to show that renders read the library and
 * machine-wide options but write nothing there.
 */
#include <gtest/gtest.h>

#include "cli/CommandLine.h"
#include "cli/Render.h"
#include "plugin/Globals.h"
#include "plugin/PluginProcessor.h"
#include "plugin/StateIO.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <map>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
struct CommandLineTest : ::testing::Test
{
    // Gives a unique path in the temporary folder; SetUp makes a directory there and TearDown
    // removes it with everything inside.
    juce::TemporaryFile folderHolder { ".dir" };
    juce::File folder;

    void SetUp() override
    {
        folder = folderHolder.getFile();
        // An assertion in SetUp stops the test before its body runs, so no case writes into a
        // folder that was never made.
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    // Exit code plus the full text the tool wrote to each stream.
    struct Result
    {
        int code;
        juce::String out, err;
    };

    // Both streams are memory streams, so nothing reaches the console and the whole text is read
    // back after the call returns.
    Result run (juce::StringArray args)
    {
        juce::MemoryOutputStream out, err;
        const int code = k340cli::runCommandLine (args, out, err);
        return { code, out.toString(), err.toString() };
    }

    // Fills channel ch with 0.25 * sin(0.05 i + ch): one radian of phase between channels, peak
    // 0.25. With bits = 32 the WAV writer stores floating point, which the render test checks.
    juce::File writeWav (const juce::String& name, int channels, double rate, int samples, int bits = 24)
    {
        auto file = folder.getChildFile (name);
        juce::AudioBuffer<float> b (channels, samples);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < samples; ++i)
                b.setSample (ch, i, 0.25f * (float) std::sin (0.05 * i + ch));
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, (unsigned) channels, bits, {}, 0));
        EXPECT_NE (writer, nullptr);
        // The writer now owns the stream and closes it when destroyed, so the std pointer gives it
        // up; the file is complete once the writer goes out of scope at return.
        stream.release();
        writer->writeFromAudioSampleBuffer (b, 0, samples);
        return file;
    }

    // Stereo, 48 kHz, 32-bit float, both channels amplitude * sin(0.03 i); the default 4800
    // samples is 0.1 s, and amplitude 0 gives pure silence.
    juce::File writeLoudWav (const juce::String& name, float amplitude, int samples = 4800)
    {
        auto file = folder.getChildFile (name);
        juce::AudioBuffer<float> b (2, samples);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < samples; ++i)
                b.setSample (ch, i, amplitude * (float) std::sin (0.03 * i));
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 48000.0, 2, 32, {}, 0));
        stream.release();
        writer->writeFromAudioSampleBuffer (b, 0, samples);
        return file;
    }

    // Fixture files come from the directory named by the K340_FIXTURES_DIR macro, under its
    // "audio" subfolder.
    static juce::File audioFixture (const juce::String& name)
    {
        return juce::File (K340_FIXTURES_DIR).getChildFile ("audio").getChildFile (name);
    }

    // Returns null when no registered format can read the file.
    static std::unique_ptr<juce::AudioFormatReader> open (const juce::File& f)
    {
        juce::AudioFormatManager m;
        m.registerBasicFormats();
        return std::unique_ptr<juce::AudioFormatReader> (m.createReaderFor (f));
    }
};
} // namespace

// The extension alone chooses WAV, AIFF or FLAC, and a 24-bit integer input keeps 24 bits. The
// output length is the input plus the tail: 4800 + 0.5 s * 48000 = 28800 samples.
TEST_F (CommandLineTest, RenderWritesTheFormatItsExtensionNamesWithTail)
{
    const auto in = writeWav ("in.wav", 2, 48000.0, 4800);
    struct Case { const char* name; int bits; bool isFloat; };
    const Case cases[] = { { "out.wav", 24, false }, { "out.aiff", 24, false }, { "out.flac", 24, false } };
    for (const auto& c : cases)
    {
        // A parameter can be named by its display name ("Tape SW") or by its id
        // ("sw_k340_output_sldr"). A block size of 300 divides 4800 into 16 blocks.
        const auto r = run ({ "render", in.getFullPathName(), folder.getChildFile (c.name).getFullPathName(),
                              "--set", "Tape SW=on", "--set", "sw_k340_output_sldr=-3", "--tail", "0.5", "--block-size", "300" });
        ASSERT_EQ (r.code, 0) << r.err;
        EXPECT_TRUE (r.out.contains ("input ") && r.out.contains ("output"));
        auto reader = open (folder.getChildFile (c.name));
        ASSERT_NE (reader, nullptr) << c.name;
        EXPECT_EQ ((int) reader->bitsPerSample, c.bits) << c.name;
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_EQ (reader->sampleRate, 48000.0);
        EXPECT_EQ (reader->lengthInSamples, 4800 + 24000);
    }

    // Floating-point input stays floating point; a mono file renders as mono.
    const auto floatIn = writeWav ("float.wav", 1, 44100.0, 2000, 32);
    // Confirms the helper really made float data, so the check on the output below means
    // something.
    ASSERT_TRUE (open (floatIn)->usesFloatingPointData);
    ASSERT_EQ (run ({ "render", floatIn.getFullPathName(), folder.getChildFile ("f.wav").getFullPathName() }).code, 0);
    auto reader = open (folder.getChildFile ("f.wav"));
    EXPECT_TRUE (reader->usesFloatingPointData);
    EXPECT_EQ (reader->numChannels, 1u);
}

// Each case must fail with a non-zero code and a single line starting "k340: " that holds the
// given text, and must leave no output file behind.
TEST_F (CommandLineTest, BadInputGivesOneLineErrorAndLeavesNoOutput)
{
    const auto in = writeWav ("in.wav", 2, 44100.0, 1000);
    const auto surround = writeWav ("six.wav", 6, 44100.0, 1000);
    const auto notAudio = folder.getChildFile ("text.wav");
    notAudio.replaceWithText ("hello");
    const auto out = folder.getChildFile ("out.wav").getFullPathName();
    const auto inPath = in.getFullPathName();

    struct Case { juce::StringArray args; const char* message; };
    // Argument order matters: render needs IN then OUT, and options follow. The "state dump" case
    // on a text file only checks the prefix and the single line, since its message is empty.
    const Case cases[] = {
        { { "render", folder.getChildFile ("missing.wav").getFullPathName(), out }, "not found" },
        { { "render", notAudio.getFullPathName(), out }, "cannot read" },
        { { "render", surround.getFullPathName(), out }, "channel count" },
        { { "render", inPath, out, "--set", "Warp=1" }, "unknown parameter" },
        { { "render", inPath, out, "--set", "Wow=101" }, "outside its range" },
        { { "render", inPath, out, "--set", "Bypass=maybe" }, "switch" },
        { { "render", inPath, out, "--set", "Wow=abc" }, "not a number" },
        { { "render", inPath, inPath }, "must not be the input" },
        { { "render", inPath, folder.getChildFile ("out.mp3").getFullPathName() }, "extension" },
        { { "render", inPath, out, "--block-size", "0" }, "--block-size" },
        { { "render", inPath, out, "--tail", "-1" }, "--tail" },
        { { "render", inPath }, "input and an output" },
        { { "render", inPath, out, "--frobnicate" }, "unknown option" },
        { { "warp" }, "unknown command" },
        { { "state", "dump", notAudio.getFullPathName() }, "" },
        // Numbers are read strictly, and the message names the argument.
        { { "render", inPath, out, "--set", "Input=e" }, "--set Input=e: value \"e\" for \"Input\" is not a number" },
        { { "render", inPath, out, "--set", "Input=." }, "--set Input=.:" },
        { { "render", inPath, out, "--set", "Input=-" }, "--set Input=-:" },
        { { "render", inPath, out, "--set", "Input=+-3" }, "--set Input=+-3:" },
        { { "render", inPath, out, "--set", "Input=1-2" }, "--set Input=1-2:" },
        { { "render", inPath, out, "--set", "Input=5e" }, "--set Input=5e:" },
        { { "render", inPath, out, "--set", "Input=" }, "--set Input=:" },
        { { "render", inPath, out, "--tail", "." }, "--tail" },
        { { "render", inPath, out, "--tail", "1.2.3" }, "--tail" },
        { { "render", inPath, out, "--block-size", "1e3" }, "--block-size" },
        { { "render", inPath, out, "--seed", "18446744073709551616" }, "--seed" },
        { { "render", inPath, out, "--seed", "-1" }, "--seed" },
        { { "render", inPath, out, "--bits", "20" }, "--bits" },
        { { "render", inPath, out, "--oversampling", "3" }, "--oversampling needs 1, 2 or 4, got \"3\"" },
        { { "render", inPath, out, "--oversampling", "4x" }, "--oversampling needs 1, 2 or 4" },
        { { "render", inPath, out, "--oversampling" }, "--oversampling needs a value" },
        { { "render", inPath, folder.getChildFile ("out.flac").getFullPathName(), "--bits", "32f" }, "--bits 32f needs a .wav" },
        // Headers that claim more audio than the file holds.
        { { "render", audioFixture ("truncated.wav").getFullPathName(), out }, "truncated: its header claims 48000 samples, the file holds 960" },
        { { "render", audioFixture ("claims-4gb.wav").getFullPathName(), out }, "the file holds 100" },
        { { "params", "extra" }, "no arguments" },
    };
    for (const auto& c : cases)
    {
        const auto r = run (c.args);
        EXPECT_NE (r.code, 0) << c.args.joinIntoString (" ");
        EXPECT_TRUE (r.err.startsWith ("k340: ")) << r.err;
        EXPECT_TRUE (r.err.contains (c.message)) << c.args.joinIntoString (" ") << " -> " << r.err;
        // trimEnd allows one trailing newline; any newline left after it means the message ran
        // over more than one line.
        EXPECT_EQ (r.err.trimEnd().indexOfChar ('\n'), -1) << r.err; // one line
        // Checked after every case, so even a failure found late in a render, such as a truncated
        // header, must not leave a partial file.
        EXPECT_FALSE (folder.getChildFile ("out.wav").exists());
    }
    // The case that names the input as its output must leave the input intact.
    EXPECT_GT (in.getSize(), 0);
}

// The framework's FLAC reader pads a file cut short with silence; the render must refuse it, as
// it refuses a truncated WAV, wherever the cut falls.
TEST_F (CommandLineTest, FlacCutShortIsRefusedWithWhatItHolds)
{
    // Twenty thousand samples of sine plus a little seeded noise, written as 16-bit FLAC at 48
    // kHz.
    const int samples = 20000;
    const auto whole = folder.getChildFile ("whole.flac");
    {
        juce::AudioBuffer<float> b (2, samples);
        juce::Random r (9);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < samples; ++i)
                b.setSample (ch, i, 0.2f * (float) std::sin (0.01 * i) + 0.01f * r.nextFloat());
        juce::FlacAudioFormat flac;
        std::unique_ptr<juce::OutputStream> stream (whole.createOutputStream().release());
        std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (stream.get(), 48000.0, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        writer->writeFromAudioSampleBuffer (b, 0, samples);
    }
    juce::MemoryBlock bytes;
    ASSERT_TRUE (whole.loadFileAsData (bytes));
    const auto out = folder.getChildFile ("out.wav");

    // The uncut file renders cleanly first, so any refusal below comes from the cut alone.
    const auto ok = run ({ "render", whole.getFullPathName(), out.getFullPathName() });
    ASSERT_EQ (ok.code, 0) << ok.err;
    // Deleted so the later check that no output exists tests only the truncated renders.
    ASSERT_TRUE (out.deleteFile());

    // One cut falls mid-stream, at half the bytes. The other drops only the last three bytes, so
    // nearly every frame is still there.
    for (const size_t kept : { bytes.getSize() / 2, bytes.getSize() - 3 })
    {
        const auto cut = folder.getChildFile ("cut.flac");
        ASSERT_TRUE (cut.replaceWithData (bytes.getData(), kept));
        const auto r = run ({ "render", cut.getFullPathName(), out.getFullPathName() });
        EXPECT_NE (r.code, 0) << kept;
        EXPECT_TRUE (r.err.contains ("cut.flac is truncated: its header claims 20000 samples, the file holds ")) << r.err;
        // What it holds is whole frames: fewer than claimed, more than nothing.
        const auto held = r.err.fromLastOccurrenceOf ("holds ", false, false).getLargeIntValue();
        EXPECT_GT (held, 0) << r.err;
        EXPECT_LT (held, samples) << r.err;
        EXPECT_FALSE (out.exists());
    }
}

// One line per parameter in table order, tab-separated: index, id, display name, range or
// "switch", default, then the default's display text in quotes. There are 35 lines in all.
TEST_F (CommandLineTest, ParamsListsEveryParameterInTableOrder)
{
    const auto r = run ({ "params" });
    ASSERT_EQ (r.code, 0);
    juce::StringArray lines;
    lines.addLines (r.out.trimEnd());
    ASSERT_EQ (lines.size(), 35);
    EXPECT_TRUE (lines[0].startsWith ("0\tsw_k340_infodump_btn\tInfoDump"));
    EXPECT_TRUE (lines[10].startsWith ("10\tsw_k340_decilp_sldr\tDLY LP\t500..21000\t21000\t\"21.0 kHz\""));
    EXPECT_TRUE (lines[34].startsWith ("34\tsw_k340_flange_btn\tFlange SW\tswitch\t0\t\"OFF\""));
}

// parseNumber takes an optional sign, digits with at most one point, and an optional exponent that
// has digits.
TEST_F (CommandLineTest, NumbersAndSwitchTextsParseStrictly)
{
    double v = 0.0;
    for (const auto* good : { "0", "-3", "+2.5", ".5", "5.", "1e3", "-1.5E-2" })
        EXPECT_TRUE (k340cli::parseNumber (good, v)) << good;
    // Also rejected: surrounding spaces, hex, nan, inf, and 1e1000, which overflows a double.
    for (const auto* bad : { "", "e", ".", "-", "+-3", "1-2", "5e", "1.2.3", "1e1000", "0x10", " 1", "1 ", "nan", "inf" })
        EXPECT_FALSE (k340cli::parseNumber (bad, v)) << bad;

    std::uint64_t seed = 0;
    // 2^64 - 1 is the largest accepted seed; one more, or any longer string, fails instead of
    // wrapping.
    EXPECT_TRUE (k340cli::parseUnsigned64 ("18446744073709551615", seed));
    EXPECT_EQ (seed, std::numeric_limits<std::uint64_t>::max());
    EXPECT_FALSE (k340cli::parseUnsigned64 ("18446744073709551616", seed));
    EXPECT_FALSE (k340cli::parseUnsigned64 ("99999999999999999999999", seed));

    // Switches take the texts "k340 params" shows; a switch's own text wins over on/off.
    struct Case { const char* param; const char* text; float value; } cases[] = {
        { "IPS SW", "30", 1.0f }, { "IPS SW", "15", 0.0f }, { "Formula SW", "456", 1.0f }, { "Formula SW", "900", 0.0f },
        { "Tape SW", "THRU", 1.0f }, { "Tape SW", "on", 0.0f }, { "Tape SW", "ON", 0.0f }, { "Tape SW", "1", 1.0f },
        { "Mod. Mode", "fast", 0.0f }, { "Mod. Mode", "Slow", 1.0f }, { "Bypass", "ON", 1.0f }, { "Bypass", "off", 0.0f },
        { "Flange SW", "0", 0.0f }, { "Input", "-3.5", -3.5f },
    };
    for (const auto& c : cases)
    {
        float value = -99.0f;
        // findParam looks a parameter up by its display name.
        const auto error = k340cli::parseValue (Globals::findParam (c.param), c.text, value);
        EXPECT_FALSE (error.has_value()) << c.param << "=" << c.text << ": " << error.value_or ("");
        EXPECT_EQ (value, c.value) << c.param << "=" << c.text;
    }
    float value = 0.0f;
    // A number that is not one of a switch's values is refused; the message lists the switch's
    // texts first, then 0, 1, on, off.
    const auto error = k340cli::parseValue (Globals::findParam ("IPS SW"), "7.5", value);
    ASSERT_TRUE (error.has_value());
    EXPECT_TRUE (error->contains ("15, 30, 0, 1, on, off")) << *error;
}

// Builds four different paths that all lead to the same file: through a symlinked folder, a hard
// link, a symlinked file, and a path with "..". Each must be recognised as the input. A directory
// named like an output must be refused rather than replaced.
TEST_F (CommandLineTest, RenderNeverReplacesItsInputOrAFolder)
{
    const auto real = folder.getChildFile ("real");
    ASSERT_TRUE (real.createDirectory().wasOk());
    const auto link = folder.getChildFile ("link");
    ASSERT_TRUE (real.createSymbolicLink (link, true));
    const auto source = writeWav ("real/a.wav", 2, 44100.0, 2000);
    const auto sourceBytes = [&] { juce::MemoryBlock m; source.loadFileAsData (m); return m; }();
    // A POSIX hard link shares the source's inode, so only a check on file identity, not on path
    // text, can catch it.
    ASSERT_EQ (::link (source.getFullPathName().toRawUTF8(), folder.getChildFile ("hard.wav").getFullPathName().toRawUTF8()), 0);
    ASSERT_TRUE (source.createSymbolicLink (folder.getChildFile ("alias.wav"), true));
    const auto emptyFolder = folder.getChildFile ("out.wav");
    ASSERT_TRUE (emptyFolder.createDirectory().wasOk());

    struct Case { juce::String out; const char* message; } cases[] = {
        { link.getChildFile ("a.wav").getFullPathName(), "must not be the input" },
        { folder.getChildFile ("hard.wav").getFullPathName(), "must not be the input" },
        { folder.getChildFile ("alias.wav").getFullPathName(), "must not be the input" },
        { real.getFullPathName() + "/../real/a.wav", "must not be the input" },
        { emptyFolder.getFullPathName(), "not a regular file" },
    };
    for (const auto& c : cases)
    {
        const auto r = run ({ "render", source.getFullPathName(), c.out });
        // A refused output gives exit code 1 exactly.
        EXPECT_EQ (r.code, 1) << c.out;
        EXPECT_TRUE (r.err.contains (c.message)) << c.out << " -> " << r.err;
    }

    juce::MemoryBlock after;
    source.loadFileAsData (after);
    // The source bytes match the copy taken before any render, so none of the refused cases
    // overwrote it.
    EXPECT_TRUE (after == sourceBytes);
    EXPECT_TRUE (emptyFolder.isDirectory());
    // real still holds only a.wav, and folder holds no dot-named file, so no temporary output was
    // left anywhere.
    EXPECT_EQ (real.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1) << "no temporary file left";
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, ".*"), 0) << "no temporary file left";
}

TEST_F (CommandLineTest, HelpForTheToolAndEachCommand)
{
    struct Case { juce::StringArray args; const char* heading; } cases[] = {
        { { "--help" }, "usage: k340 COMMAND" }, { { "help" }, "usage: k340 COMMAND" },
        { { "render", "--help" }, "usage: k340 render IN OUT" }, { { "render", "in.wav", "-h" }, "usage: k340 render IN OUT" },
        { { "demo", "--help" }, "usage: k340 demo" }, { { "analyze", "--help" }, "usage: k340 analyze" },
        { { "params", "--help" }, "usage: k340 params" }, { { "presets", "--help" }, "usage: k340 presets" },
        { { "state", "--help" }, "usage: k340 state dump FILE" }, { { "help", "render" }, "usage: k340 render IN OUT" },
    };
    // Help runs with the test folder as working directory, so a command that wrongly took "--help"
    // as an output path would create that file here, where the check below looks for it.
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    folder.setAsCurrentWorkingDirectory();
    for (const auto& c : cases)
    {
        const auto r = run (c.args);
        EXPECT_EQ (r.code, 0) << c.args.joinIntoString (" ");
        EXPECT_TRUE (r.out.startsWith (c.heading)) << c.args.joinIntoString (" ") << " -> " << r.out.substring (0, 60);
        EXPECT_TRUE (r.err.isEmpty());
    }
    EXPECT_FALSE (folder.getChildFile ("--help").exists()) << "demo --help wrote a file";
    // Restored after the loop; the loop only uses EXPECT, so this line is always reached.
    cwd.setAsCurrentWorkingDirectory();

    // Where a switch's text meets on/off, the help says which wins.
    EXPECT_TRUE (run ({ "render", "--help" }).out.contains ("\"Tape SW=on\" means its text ON"));
    EXPECT_TRUE (run ({ "render", "--help" }).out.contains ("--oversampling 1|2|4"));
}

// A 0.5 impulse at sample 1000 of a mono 48 kHz file. With Tape SW at THRU the output must be
// silent before 1000 + latency and reach 0.5 exactly there, with latency 52 at 1x and 172 at 4x.
TEST_F (CommandLineTest, OversamplingAppliesToTheRenderOnlyAndMovesItByItsLatency)
{
    // An impulse through THRU lands at the latency: 52 samples at 48 kHz, and 120 more at 4x.
    const auto in = folder.getChildFile ("impulse.wav");
    {
        juce::AudioBuffer<float> b (1, 4800);
        b.clear();
        b.setSample (0, 1000, 0.5f);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::OutputStream> stream (in.createOutputStream().release());
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 48000.0, 1, 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        writer->writeFromAudioSampleBuffer (b, 0, 4800);
    }
    // The machine-wide oversampling option is read before the renders and compared again after
    // them, so the --oversampling flag must not be stored.
    const auto machineSetting = PresetManager().getGlobalOption (Globals::pOversampling, "EXTRA");
    for (auto [factor, latency] : { std::pair { "1", 52 }, std::pair { "4", 172 } })
    {
        const auto out = folder.getChildFile (juce::String ("os") + factor + ".wav");
        const auto r = run ({ "render", in.getFullPathName(), out.getFullPathName(), "--set", "Tape SW=THRU", "--oversampling", factor });
        ASSERT_EQ (r.code, 0) << r.err;
        auto reader = open (out);
        juce::AudioBuffer<float> got (1, 4800);
        reader->read (&got, 0, 4800, 0, true, false);
        // The largest sample before the expected position must be exactly zero, so nothing arrives
        // early.
        EXPECT_EQ (got.findMinMax (0, 0, 1000 + latency).getEnd(), 0.0f) << factor;
        EXPECT_NEAR (got.getSample (0, 1000 + latency), 0.5f, 1.0e-6f) << factor;
    }
    EXPECT_EQ (PresetManager().getGlobalOption (Globals::pOversampling, "EXTRA"), machineSetting);
}

// An input peaking at 0.9 raised by 12 dB peaks near 20 log10(0.9) + 12 ≈ 11.1 dBFS. Integer
// outputs (16, 24, FLAC's default 24) clip and warn; float WAV output (32f, or the default for a
// float input) keeps the peak and stays silent.
TEST_F (CommandLineTest, BitsChooseTheFormatAndIntegerClippingIsReported)
{
    const auto loud = writeLoudWav ("loud.wav", 0.9f);
    struct Case { const char* out; const char* bits; int expectedBits; bool isFloat; bool warns; } cases[] = {
        { "o16.wav", "16", 16, false, true }, { "o24.aiff", "24", 24, false, true },
        { "o32.wav", "32f", 32, true, false }, { "odefault.wav", nullptr, 32, true, false }, // float input stays float
        { "odefault.flac", nullptr, 24, false, true },
    };
    for (const auto& c : cases)
    {
        juce::StringArray args { "render", loud.getFullPathName(), folder.getChildFile (c.out).getFullPathName(),
                                 "--set", "Output=12", "--set", "Tape SW=THRU" };
        if (c.bits != nullptr)
            args.addArray ({ "--bits", c.bits });
        const auto r = run (args);
        ASSERT_EQ (r.code, 0) << c.out << ": " << r.err;
        auto reader = open (folder.getChildFile (c.out));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ ((int) reader->bitsPerSample, c.expectedBits) << c.out;
        EXPECT_EQ (reader->usesFloatingPointData, c.isFloat) << c.out;

        // 0.9 raised by 12 dB peaks near +11 dBFS.
        EXPECT_EQ (r.err.contains ("warning: the output peaks at +"), c.warns) << c.out << ": " << r.err;
        if (c.warns)
        {
            // Parses the number after "peaks at +" and accepts it within 0.5 dB of the value
            // computed above.
            const auto peak = r.err.fromFirstOccurrenceOf ("peaks at +", false, false).getDoubleValue();
            EXPECT_NEAR (peak, 20.0 * std::log10 (0.9) + 12.0, 0.5) << r.err;
        }
    }

    // At amplitude 0.1 even 16-bit output has headroom, so the error text must be entirely empty.
    const auto quiet = run ({ "render", writeLoudWav ("quiet.wav", 0.1f).getFullPathName(),
                              folder.getChildFile ("q.wav").getFullPathName(), "--bits", "16" });
    EXPECT_EQ (quiet.code, 0);
    EXPECT_TRUE (quiet.err.isEmpty()) << quiet.err;
}

// Three seconds and 17 samples of 32-bit float audio, streamed in blocks of 300 with a 0.1 s tail.
// The result must match, bit for bit, k340cli::render run in-process on the whole input at once
// with the same seed, block size and tail.
TEST_F (CommandLineTest, LongInputsStreamThroughInBlocks)
{
    // Block-wise streaming gives the same samples as one buffer holding everything.
    const auto in = writeWav ("long.wav", 2, 48000.0, 48000 * 3 + 17, 32);
    const auto r = run ({ "render", in.getFullPathName(), folder.getChildFile ("long-out.wav").getFullPathName(), "--seed", "5",
                          "--block-size", "300", "--tail", "0.1" });
    ASSERT_EQ (r.code, 0) << r.err;

    auto inReader = open (in);
    juce::AudioBuffer<float> whole (2, (int) inReader->lengthInSamples);
    // The two trailing arguments fill the left and right channels from the file's channels.
    inReader->read (&whole, 0, whole.getNumSamples(), 0, true, true);
    k340cli::RenderSettings settings;
    settings.seed = 5;
    settings.blockSize = 300;
    settings.tailSeconds = 0.1;
    std::unique_ptr<juce::AudioBuffer<float>> expected;
    {
        // The read-only scope and the processor share this block, so both end before the
        // comparison.
        const PresetManager::ReadOnlyScope readOnly;
        PluginProcessor processor;
        expected = std::make_unique<juce::AudioBuffer<float>> (k340cli::render (processor, whole, 48000.0, settings));
    }

    auto outReader = open (folder.getChildFile ("long-out.wav"));
    // The tool's output length must equal the in-process render's length, which includes the tail.
    ASSERT_EQ (outReader->lengthInSamples, (juce::int64) expected->getNumSamples());
    juce::AudioBuffer<float> got (2, expected->getNumSamples());
    outReader->read (&got, 0, got.getNumSamples(), 0, true, true);
    float worst = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < got.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (got.getSample (ch, i) - expected->getSample (ch, i)));
    // Any difference at all fails the test, since both paths must give identical samples.
    EXPECT_EQ (worst, 0.0f);
}

//==============================================================================
// An offline render reads the preset library and the machine-wide options but writes nothing
// there, and every --set holds for that render only.
struct CommandLineLibraryTest : CommandLineTest
{
    // The real preset folder that Globals reports; SetUp deletes whatever it holds and recreates
    // it empty, and TearDown deletes it again.
    juce::File presets = Globals::getPresetsFolder();

    void SetUp() override
    {
        CommandLineTest::SetUp();
        presets.deleteRecursively();
        ASSERT_TRUE (presets.createDirectory().wasOk());
    }

    void TearDown() override
    {
        presets.deleteRecursively();
        CommandLineTest::TearDown();
    }

    // Writes Default.K340Preset holding the Hiss Dim parameter at 0, the preset name "Default",
    // and a machine-wide EXTRA entry for Hiss Dim set to hissDimOption.
    void writeDefault (double hissDimOption)
    {
        juce::XmlElement root ("K340");
        auto* p = root.createNewChildElement ("PARAM");
        p->setAttribute ("id", pHissDimBtn);
        p->setAttribute ("value", 0.0);
        auto* name = root.createNewChildElement ("EXTRA");
        name->setAttribute ("id", Globals::pPresetName);
        name->setAttribute ("value", "Default");
        auto* option = root.createNewChildElement ("EXTRA");
        option->setAttribute ("id", pHissDimBtn);
        option->setAttribute ("value", hissDimOption);
        juce::MemoryBlock data;
        StateIO::writeXml (root, data);
        presets.getChildFile ("Default.K340Preset").replaceWithData (data.getData(), data.getSize());
    }

    // Every file's bytes by name. Kept as strings: JUCE hands memcmp a null pointer when it
    // compares or copies empty memory blocks.
    std::map<juce::String, std::string> snapshot() const
    {
        // Maps each file name to its full contents, so comparing two snapshots catches any change,
        // addition or removal.
        std::map<juce::String, std::string> files;
        for (const auto& f : presets.findChildFiles (juce::File::findFiles, false, "*"))
        {
            juce::MemoryBlock m;
            StateIO::loadFile (f, m); // never blocks on a FIFO
            files[f.getFileName()] = m.isEmpty() ? std::string() : std::string (static_cast<const char*> (m.getData()), m.getSize());
        }
        return files;
    }

    // Output level of a silent input with hiss up; hiss is dimmed away while nothing plays.
    double hissLevel (const juce::File& silence, const juce::String& dim)
    {
        // Silence with Hiss at 100 and seed 1, so the noise is the same on every call; the
        // optional --set overrides Hiss Dim for this render only.
        juce::StringArray args { "render", silence.getFullPathName(), folder.getChildFile ("hiss.wav").getFullPathName(),
                                 "--set", "Hiss=100", "--seed", "1" };
        if (dim.isNotEmpty())
            args.addArray ({ "--set", "Hiss Dim=" + dim });
        const auto r = run (args);
        EXPECT_EQ (r.code, 0) << r.err;
        // Reads the number after "output: peak "; without that text the result is 0, which fails
        // the dimmed checks.
        return r.out.fromFirstOccurrenceOf ("output: peak ", false, false).getDoubleValue();
    }
};

TEST_F (CommandLineLibraryTest, HissDimHoldsForOneRenderAndNoFileChanges)
{
    const auto silence = writeLoudWav ("silence.wav", 0.0f, 9600);

    // With the machine option on, hiss on silence is dimmed to -100 dB or below; undimmed it stays
    // above -80 dB.
    writeDefault (1.0); // the machine dims hiss
    const auto dimmed = snapshot();
    EXPECT_LE (hissLevel (silence, {}), -100.0) << "the machine-wide option applies";
    EXPECT_GT (hissLevel (silence, "off"), -80.0) << "--set wins for this render";
    EXPECT_LE (hissLevel (silence, {}), -100.0) << "and only for this render";
    // Compared after all three renders, so neither the override nor an ordinary render left a
    // trace in the folder.
    EXPECT_TRUE (snapshot() == dimmed) << "no file changed or added, not even a lock file";

    // Option off: now "on" must dim and a plain render must not, again with no file changed.
    writeDefault (0.0);
    const auto plain = snapshot();
    EXPECT_LE (hissLevel (silence, "on"), -100.0);
    EXPECT_GT (hissLevel (silence, {}), -80.0);
    EXPECT_TRUE (snapshot() == plain);

    // Without a Default preset the tool runs from the parameter defaults and creates none.
    presets.deleteRecursively();
    // Runs after the preset folder has been deleted. The result must not be dimmed, and the folder
    // must still not exist afterwards.
    EXPECT_GT (hissLevel (silence, {}), -80.0);
    EXPECT_FALSE (presets.exists());
}

// The folder holds a valid Default, a truncated preset named Cut, a good preset named Warm, and a
// FIFO named Pipe. The listing numbers the presets; Cut and Pipe also appear under "Skipped 2
// files" with their reasons.
TEST_F (CommandLineLibraryTest, PresetsListsSkippedFilesAndTruncatedPresetsAreRefused)
{
    writeDefault (0.0);
    const auto fixtures = juce::File (K340_FIXTURES_DIR).getChildFile ("state");
    ASSERT_TRUE (fixtures.getChildFile ("truncated.K340Preset").copyFileTo (presets.getChildFile ("Cut.K340Preset")));
    ASSERT_TRUE (fixtures.getChildFile ("good.K340Preset").copyFileTo (presets.getChildFile ("Warm.K340Preset")));
    // A named pipe would block any ordinary read; snapshot and the tool must both get past it
    // without hanging.
    ASSERT_EQ (::mkfifo (presets.getChildFile ("Pipe.K340Preset").getFullPathName().toRawUTF8(), 0600), 0);
    const auto before = snapshot();

    const auto r = run ({ "presets" });
    ASSERT_EQ (r.code, 0) << r.err;
    EXPECT_TRUE (r.out.contains ("  0  Default\n  1  Cut\n  2  Warm\n")) << r.out;
    EXPECT_TRUE (r.out.contains ("Skipped 2 files:\n")) << r.out;
    EXPECT_TRUE (r.out.contains ("  Cut.K340Preset: the state is truncated: the length field promises 277 bytes of text, 42 are there\n")) << r.out;
    EXPECT_TRUE (r.out.contains ("  Pipe.K340Preset: not a regular file (a FIFO)\n")) << r.out;

    const auto in = writeWav ("in.wav", 2, 44100.0, 1000);
    // Rendering with the truncated preset fails with exit code 1 and writes no output.
    const auto refused = run ({ "render", in.getFullPathName(), folder.getChildFile ("o.wav").getFullPathName(), "--preset", "Cut" });
    EXPECT_EQ (refused.code, 1);
    EXPECT_TRUE (refused.err.contains ("Cut.K340Preset: the state is truncated")) << refused.err;
    EXPECT_FALSE (folder.getChildFile ("o.wav").exists());
    // "warm" finds Warm.K340Preset, so preset names are matched without case.
    EXPECT_EQ (run ({ "render", in.getFullPathName(), folder.getChildFile ("o.wav").getFullPathName(), "--preset", "warm" }).code, 0);

    // Listing and both renders must leave the preset folder byte for byte as it was.
    EXPECT_TRUE (snapshot() == before);
}
