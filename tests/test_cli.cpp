#include <gtest/gtest.h>

#include "cli/CommandLine.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
struct CommandLineTest : ::testing::Test
{
    juce::TemporaryFile folderHolder { ".dir" };
    juce::File folder;

    void SetUp() override
    {
        folder = folderHolder.getFile();
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    struct Result
    {
        int code;
        juce::String out, err;
    };

    Result run (juce::StringArray args)
    {
        juce::MemoryOutputStream out, err;
        const int code = k340cli::runCommandLine (args, out, err);
        return { code, out.toString(), err.toString() };
    }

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
        stream.release();
        writer->writeFromAudioSampleBuffer (b, 0, samples);
        return file;
    }

    static std::unique_ptr<juce::AudioFormatReader> open (const juce::File& f)
    {
        juce::AudioFormatManager m;
        m.registerBasicFormats();
        return std::unique_ptr<juce::AudioFormatReader> (m.createReaderFor (f));
    }
};
} // namespace

TEST_F (CommandLineTest, RenderWritesTheFormatItsExtensionNamesWithTail)
{
    const auto in = writeWav ("in.wav", 2, 48000.0, 4800);
    struct Case { const char* name; int bits; bool isFloat; };
    const Case cases[] = { { "out.wav", 24, false }, { "out.aiff", 24, false }, { "out.flac", 24, false } };
    for (const auto& c : cases)
    {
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
    ASSERT_TRUE (open (floatIn)->usesFloatingPointData);
    ASSERT_EQ (run ({ "render", floatIn.getFullPathName(), folder.getChildFile ("f.wav").getFullPathName() }).code, 0);
    auto reader = open (folder.getChildFile ("f.wav"));
    EXPECT_TRUE (reader->usesFloatingPointData);
    EXPECT_EQ (reader->numChannels, 1u);
}

TEST_F (CommandLineTest, BadInputGivesOneLineErrorAndLeavesNoOutput)
{
    const auto in = writeWav ("in.wav", 2, 44100.0, 1000);
    const auto surround = writeWav ("six.wav", 6, 44100.0, 1000);
    const auto notAudio = folder.getChildFile ("text.wav");
    notAudio.replaceWithText ("hello");
    const auto out = folder.getChildFile ("out.wav").getFullPathName();
    const auto inPath = in.getFullPathName();

    struct Case { juce::StringArray args; const char* message; };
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
    };
    for (const auto& c : cases)
    {
        const auto r = run (c.args);
        EXPECT_NE (r.code, 0) << c.args.joinIntoString (" ");
        EXPECT_TRUE (r.err.startsWith ("k340: ")) << r.err;
        EXPECT_TRUE (r.err.contains (c.message)) << c.args.joinIntoString (" ") << " -> " << r.err;
        EXPECT_EQ (r.err.trimEnd().indexOfChar ('\n'), -1) << r.err; // one line
        EXPECT_FALSE (folder.getChildFile ("out.wav").exists());
    }
    EXPECT_GT (in.getSize(), 0);
}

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
