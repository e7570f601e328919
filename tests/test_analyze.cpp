/*
 * Tests the tape analysis code. It checks the harmonic distortion estimate on synthetic mixtures,
 * the transfer estimate against known IIR filters under added noise, and the logarithmic frequency
 * grid. Measurements then run on the whole processor with the tape switched out and in, followed
 * by a full analyze run, CSV formatting, file writing and command-line parsing with its error
 * reports. The helpers keep runs short, give a biquad's exact gain for comparison, and build a
 * fixed result so the formatting tests do not depend on any measurement.
 */
#include <gtest/gtest.h>

#include "cli/Analyze.h"
#include "cli/CommandLine.h"
#include "plugin/PluginProcessor.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <complex>

using namespace k340cli;

namespace
{
// Short runs: enough to settle the model and average a few segments, a second or so per test.
AnalyzeSettings quickSettings()
{
    // An FFT order of 13 means segments of 2^13 = 8192 samples, and only six of them are averaged.
    AnalyzeSettings s;
    s.fftOrder = 13;
    s.averagedSegments = 6;
    s.thdSettleSeconds = 0.3;
    s.threads = 1;
    return s;
}

// Evaluates H(z) = (c0 + c1 z^-1 + c2 z^-2) / (1 + c3 z^-1 + c4 z^-2) on the unit circle at w = 2
// pi f / fs. For example, 1 kHz at 48 kHz gives w of about 0.131 rad. It reads the processor's
// sample rate, so the processor must already be prepared.
double biquadGainDb (const PluginProcessor& p, const StereoBiquad& filter, double frequency)
{
    const auto c = filter.computeCoefficients (0);
    const double w = juce::MathConstants<double>::twoPi * frequency / p.getSampleRate();
    const std::complex<double> z1 = std::polar (1.0, -w), z2 = std::polar (1.0, -2.0 * w);
    const auto h = (c[0] + c[1] * z1 + c[2] * z2) / (1.0 + c[3] * z1 + c[4] * z2);
    return 20.0 * std::log10 (std::abs (h));
}

// The trailing newline is trimmed first, so it does not count as an empty last line.
int countLines (const juce::String& text) { return juce::StringArray::fromLines (text.trimEnd()).size(); }

// A folder with a name not yet in use; it is deleted with its contents when the object goes out of
// scope.
struct TempFolder
{
    juce::File dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("k340-analyze-test", "", false);
    TempFolder() { dir.createDirectory(); }
    ~TempFolder() { dir.deleteRecursively(); }
};

// Each curve's 2000 Hz gain is a tenth of its level (-4 VU gives -0.4), so any CSV row shows which
// level it came from. Each tape also gets one THD entry with three points; its last point (0 dBFS
// in, 1.5 %, -2.5 dBFS out) is the row the CSV test checks.
AnalysisResult syntheticResult()
{
    AnalysisResult r;
    for (TapeSetting t : { TapeSetting { 900, 30 }, TapeSetting { 456, 15 } })
    {
        for (int vu : referenceLevelsVu)
        {
            ResponseCurve c;
            c.tape = t;
            c.levelVu = vu;
            c.frequencies = { 20.0, 200.0, 2000.0, 20000.0 };
            c.gainsDb = { -1.25, 0.5, vu * 0.1, -3.0 };
            r.responses.push_back (c);
        }
        r.thd.push_back ({ t, { -20.0, -10.0, 0.0 }, { 0.01, 0.1, 1.5 }, { -20.0, -10.25, -2.5 }, -15.0 });
    }
    return r;
}
} // namespace

//==============================================================================
TEST (AnalyzeTest, HarmonicDistortionOfKnownMixtures)
{
    constexpr double rate = 48000.0, f0 = 1000.0;
    struct Case
    {
        const char* name;
        std::vector<std::pair<int, double>> harmonics; // number and amplitude relative to the fundamental
        int length;
        double expectedPercent;
    };
    // Expected values are 100 times the root-sum-square of the relative harmonic amplitudes. For
    // the 2nd and 3rd: sqrt(0.0001 + 0.000025) = 1.118 %. For the 5th and 10th: sqrt(0.000009 +
    // 0.000016) = 0.5 %. At 48 kHz one period of 1 kHz is 48 samples, so 4800 samples are exactly
    // 100 periods and 4831 are not.
    const Case cases[] {
        { "pure sine", {}, 4800, 0.0 },
        { "2nd and 3rd", { { 2, 0.01 }, { 3, 0.005 } }, 4800, 100.0 * std::sqrt (0.01 * 0.01 + 0.005 * 0.005) },
        { "window not a whole number of periods", { { 3, 0.02 } }, 4831, 2.0 },
        { "11th lies outside 2..10", { { 11, 0.05 } }, 4800, 0.0 },
        { "5th and 10th", { { 5, 0.003 }, { 10, 0.004 } }, 4800, 0.5 },
    };
    for (const auto& c : cases)
    {
        std::vector<double> x ((size_t) c.length);
        for (int i = 0; i < c.length; ++i)
        {
            const double t = juce::MathConstants<double>::twoPi * f0 * i / rate;
            // The fundamental and each harmonic get different phase offsets, so the estimate
            // cannot rely on the harmonics being aligned with the fundamental.
            x[(size_t) i] = 0.7 * std::sin (t + 0.3);
            for (const auto& [k, a] : c.harmonics)
                x[(size_t) i] += 0.7 * a * std::sin (k * t + 0.1 * k);
        }
        // The tolerance is 0.002 percentage points, on both the zero and the non-zero cases.
        EXPECT_NEAR (harmonicDistortionPercent (x.data(), c.length, f0, rate), c.expectedPercent, 0.002) << c.name;
    }
}

TEST (AnalyzeTest, TransferEstimateMatchesAKnownFilterDespiteUncorrelatedNoise)
{
    constexpr double rate = 48000.0;
    // This gives 2^18 = 262144 samples of pink noise from a fixed seed.
    const auto input = makePinkNoise (1 << 18, rate, 7);
    // A broad bell and a shelf: shapes at both ends of the band.
    juce::dsp::IIR::Filter<double> bell, shelf;
    // A gain factor of 2 is a +6 dB bell at 80 Hz; the shelf factor of 0.5 is -6 dB above 6 kHz.
    bell.coefficients = juce::dsp::IIR::Coefficients<double>::makePeakFilter (rate, 80.0, 1.5, 2.0);
    shelf.coefficients = juce::dsp::IIR::Coefficients<double>::makeHighShelf (rate, 6000.0, 0.7, 0.5);
    juce::Random noise (3);
    std::vector<double> output (input.size());
    for (size_t i = 0; i < input.size(); ++i)
        output[i] = shelf.processSample (bell.processSample (input[i])) + 0.01 * (2.0 * noise.nextDouble() - 1.0);

    const TransferEstimate estimate (input, output, 14, rate);
    // Order 14 means 16384-sample segments; 31 is what segments advancing by 8192 give over this
    // input: (262144 - 16384) / 8192 + 1.
    EXPECT_EQ (estimate.getSegmentCount(), 31);
    for (double f : analysisFrequencies (6))
    {
        const double expected = juce::Decibels::gainToDecibels (bell.coefficients->getMagnitudeForFrequency (f, rate)
                                                                * shelf.coefficients->getMagnitudeForFrequency (f, rate));
        // Below 200 Hz a 1/12-octave band spans only a few 2.9 Hz bins, which blunts the bell a little.
        EXPECT_NEAR (estimate.gainDbAt (f, 1.0 / 12.0), expected, f < 200.0 ? 0.2 : 0.05) << f << " Hz";
    }
}

TEST (AnalyzeTest, FrequencyGridRunsFrom20HzTo20kHzAtTheRequestedDensity)
{
    const auto f = analysisFrequencies (12);
    // There are 120 equal steps of ratio 1000^(1/120), which together span exactly the factor 1000
    // from 20 Hz to 20 kHz, so the grid has 121 points. Each step is a shade under a twelfth of an
    // octave.
    ASSERT_EQ (f.size(), 121u); // 9.97 octaves
    EXPECT_DOUBLE_EQ (f.front(), 20.0);
    EXPECT_NEAR (f.back(), 20000.0, 1e-9);
    EXPECT_NEAR (f[1] / f[0], std::pow (1000.0, 1.0 / 120.0), 1e-12);
}

//==============================================================================
// The whole processor with the tape stages switched out: only near-transparent stages remain.
TEST (AnalyzeTest, ThruProcessorMeasuresFlatAndClean)
{
    const auto settings = quickSettings();
    const auto noise = makePinkNoise (1 << 17, settings.sampleRate, 1);
    const auto frequencies = analysisFrequencies (3);
    PluginProcessor processor;

    // TapeSW at 1 switches the tape stages out, per the note above.
    prepareForMeasurement (processor, { 900, 15 }, settings, { { Globals::TapeSW, 1.0f } });
    const auto curve = measureResponse (processor, noise, -30.0, std::nullopt, frequencies, settings);
    ASSERT_EQ (curve.gainsDb.size(), frequencies.size());
    for (size_t i = 0; i < frequencies.size(); ++i)
        EXPECT_NEAR (curve.gainsDb[i], 0.0, 0.05) << frequencies[i] << " Hz";
    // The reported input level is exactly the requested -30 dBFS, not a measured estimate.
    EXPECT_DOUBLE_EQ (curve.inputRmsDbfs, -30.0);

    // Prepared again so the THD sweep starts from a freshly prepared processor rather than the
    // state the noise run left.
    prepareForMeasurement (processor, { 900, 15 }, settings, { { Globals::TapeSW, 1.0f } });
    for (double thd : measureThdSweep (processor, { -30.0, -6.0 }, settings))
        EXPECT_LT (thd, 0.01);
}

TEST (AnalyzeTest, UserShelvesMeasureAsTheirFilterResponse)
{
    const auto settings = quickSettings();
    const auto noise = makePinkNoise (1 << 17, settings.sampleRate, 1);
    const auto frequencies = analysisFrequencies (3);
    PluginProcessor processor;
    prepareForMeasurement (processor, { 456, 30 }, settings,
                           { { Globals::TapeSW, 1.0f }, { Globals::LSGain, 10.0f }, { Globals::HSGain, -10.0f } });
    const auto curve = measureResponse (processor, noise, -30.0, std::nullopt, frequencies, settings);

    auto& modules = processor.getChain();
    for (size_t i = 0; i < frequencies.size(); ++i)
    {
        // The expected gain sums the two shelves' exact biquad gains in dB at each grid point,
        // within 0.1 dB.
        const double expected = biquadGainDb (processor, modules.userLowShelf, frequencies[i])
                                + biquadGainDb (processor, modules.userHighShelf, frequencies[i]);
        EXPECT_NEAR (curve.gainsDb[i], expected, 0.1) << frequencies[i] << " Hz";
    }
    // The shelves' full +6 dB and -6.9 dB are approached at the ends of the band.
    EXPECT_GT (curve.gainsDb.front(), 3.0);
    EXPECT_NEAR (curve.gainsDb.back(), -6.9, 0.5);
}

//==============================================================================
TEST (AnalyzeTest, OneCombinationSettlesOnEachReferenceLevelAndFillsTheTables)
{
    const auto settings = quickSettings();
    const auto result = analyze ({ { 900, 15 } }, settings);

    // One tape combination yields one curve per reference level, in the order of
    // referenceLevelsVu.
    ASSERT_EQ (result.responses.size(), 4u);
    for (int level = 0; level < 4; ++level)
    {
        const auto& c = result.responses[(size_t) level];
        SCOPED_TRACE (c.levelVu);
        EXPECT_EQ (c.levelVu, referenceLevelsVu[level]);
        EXPECT_EQ (c.tape.formula, 900);
        EXPECT_EQ (c.tape.ips, 15);
        EXPECT_NEAR (c.modelLevelDb, modelTargetFor ({ 900, 15 }, level), 0.3);
        // Each level is fed as far from 0 VU as its name says, so the model sits where that
        // level falls between the thresholds (-50, -22.6, -18.9, -12.9 dB): -26.6 dB is 85 %
        // of the way from -4 VU to 0 VU, -13.6 dB 88 % from +4 VU to +9 VU.
        const double expectedPosition[] { 0.854, 1.0, 2.05, 2.88 };
        // The model position must stay within 0.25 of the expected value for the whole run,
        // checked at both its lowest and highest point.
        EXPECT_GE (c.lowestPosition, expectedPosition[level] - 0.25);
        EXPECT_LE (c.highestPosition, expectedPosition[level] + 0.25);
        for (double g : c.gainsDb)
            EXPECT_TRUE (std::isfinite (g) && std::abs (g) < 12.0) << g;
    }
    // 0 VU of 900 at 15 ips is at -22.6 dB: -4 VU is fed 4 dB below it, +9 VU 9 dB above.
    EXPECT_NEAR (result.responses[0].modelLevelDb, -26.6, 0.3);
    EXPECT_NEAR (result.responses[3].modelLevelDb, -13.6, 0.3);
    // Hotter programme needs more input: the levels come out in order.
    for (size_t i = 1; i < 4; ++i)
        EXPECT_GT (result.responses[i].inputRmsDbfs, result.responses[i - 1].inputRmsDbfs + 2.0);

    ASSERT_EQ (result.thd.size(), 1u);
    const auto& thd = result.thd[0];
    EXPECT_EQ (thd.inputDbfs.size(), 30u); // drive -40 to +18 dB in 2 dB steps: the top of "Input"
    EXPECT_DOUBLE_EQ (thd.inputDbfs.front(), -40.0);
    EXPECT_DOUBLE_EQ (thd.inputDbfs.back(), 18.0);
    ASSERT_EQ (thd.outputDbfs.size(), 30u);
    for (double t : thd.thdPercent)
        EXPECT_TRUE (t >= 0.0 && t < 60.0) << t;
    // Quiet steps come out at their own level; the 0 VU drive is the 0 VU sine peak
    // (-22.6 dB RMS + 3 dB) before the -4.5 dB trim of 900 at 15 ips.
    EXPECT_NEAR (thd.outputDbfs.front(), -40.0, 1.5);
    EXPECT_NEAR (thd.zeroVuDrive, -22.6 + 3.01 + 4.5, 1.0);

    // There is one header line plus one row per level and frequency. The 121 matches the
    // twelfth-octave grid tested above, so analyze uses that density.
    EXPECT_EQ (countLines (formatResponseCsv (result)), 1 + 4 * 121);
    EXPECT_EQ (countLines (formatThdCsv (result)), 1 + 30);
}

TEST (AnalyzeTest, TapeMeasurementRepeatsExactly)
{
    const auto settings = quickSettings();
    auto run = [&]
    {
        PluginProcessor processor;
        prepareForMeasurement (processor, { 456, 15 }, settings);
        return measureThdSweep (processor, { -12.0, 0.0 }, settings);
    };
    // Two separately built processors with the same settings must give bit-identical THD vectors,
    // because EXPECT_EQ compares the doubles exactly.
    const auto first = run();
    EXPECT_EQ (first, run());
    EXPECT_GT (first[1], first[0]); // the tape distorts more when driven harder
}

//==============================================================================
TEST (AnalyzeTest, CsvTablesHaveTheirColumnsAndOneRowPerPoint)
{
    const auto result = syntheticResult();
    const auto response = juce::StringArray::fromLines (formatResponseCsv (result).trimEnd());
    // Rows are ordered by tape, then level, then frequency: 2 tapes x 4 levels x 4 frequencies
    // after the header.
    ASSERT_EQ (response.size(), 1 + 2 * 4 * 4);
    EXPECT_EQ (response[0], "formula,ips,level_vu,frequency_hz,gain_db");
    // Frequencies are written with two decimals and gains with three.
    EXPECT_EQ (response[1], "900,30,-4,20.00,-1.250");
    // Row 16 is the last row of the first tape: level 9 VU at 20 kHz.
    EXPECT_EQ (response[16], "900,30,9,20000.00,-3.000");
    // The second tape's rows start at 17, so row 19 is -4 VU at its third frequency, 2000 Hz,
    // whose gain is -4 x 0.1.
    EXPECT_EQ (response[19], "456,15,-4,2000.00,-0.400");

    const auto thd = juce::StringArray::fromLines (formatThdCsv (result).trimEnd());
    ASSERT_EQ (thd.size(), 1 + 2 * 3);
    EXPECT_EQ (thd[0], "formula,ips,input_dbfs,thd_percent,output_dbfs");
    // The last row is the second tape's third point. Input is written with one decimal, THD with
    // five, output with two.
    EXPECT_EQ (thd[6], "456,15,0.0,1.50000,-2.50");
}

TEST (AnalyzeTest, WritesPngAndBothTablesBesideIt)
{
    TempFolder temp;
    const auto png = temp.dir.getChildFile ("tape.png");
    const auto result = syntheticResult();
    writeAnalysisFiles (result, png);

    // Both table names come from the PNG's name: the same stem with .csv, and with -thd.csv.
    EXPECT_EQ (responseCsvFileFor (png).getFileName(), "tape.csv");
    EXPECT_EQ (thdCsvFileFor (png).getFileName(), "tape-thd.csv");
    EXPECT_EQ (responseCsvFileFor (png).loadFileAsString(), formatResponseCsv (result));
    EXPECT_EQ (thdCsvFileFor (png).loadFileAsString(), formatThdCsv (result));
    const auto image = juce::ImageFileFormat::loadFrom (png);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 1600);
    // Nothing but the three results: the temporary files are gone.
    EXPECT_EQ (temp.dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 3);
    // The count is also taken without ignoreHiddenFiles, so no hidden temporary file is left
    // behind either.
    EXPECT_EQ (temp.dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 3);
}

TEST (AnalyzeTest, ArgumentsSelectCombinations)
{
    const auto cwd = juce::File::getSpecialLocation (juce::File::tempDirectory);
    struct Case
    {
        juce::StringArray args;
        size_t combinations;
        int firstFormula, firstIps;
        const char* output;
    };
    // With no options, all four combinations are chosen, the first being 900 at 15 ips. Each
    // option narrows the set to the matching ones. Options may come before or after the file, and
    // the .png check ignores case, as c.PNG passes. Relative outputs are resolved against cwd.
    const Case cases[] {
        { { "analyze", "a.png" }, 4, 900, 15, "a.png" },
        { { "analyze", "--formula", "456", "a.png" }, 2, 456, 15, "a.png" },
        { { "analyze", "b.png", "--ips", "30" }, 2, 900, 30, "b.png" },
        { { "analyze", "--ips", "30", "--formula", "456", "c.PNG" }, 1, 456, 30, "c.PNG" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto parsed = parseAnalyzeArguments (c.args, cwd);
        ASSERT_EQ (parsed.tapes.size(), c.combinations);
        EXPECT_EQ (parsed.tapes[0].formula, c.firstFormula);
        EXPECT_EQ (parsed.tapes[0].ips, c.firstIps);
        EXPECT_EQ (parsed.output, cwd.getChildFile (c.output));
    }
}

TEST (AnalyzeTest, BadArgumentsFailWithOneLineAndWriteNothing)
{
    TempFolder temp;
    const auto inTemp = [&] (const char* name) { return temp.dir.getChildFile (name).getFullPathName(); };
    struct Case
    {
        juce::StringArray args;
        const char* expected;
    };
    const Case cases[] {
        { { "analyze" }, "needs an output file" },
        { { "analyze", "--formula", "123", inTemp ("a.png") }, "--formula must be 456 or 900" },
        { { "analyze", "--ips", "7.5", inTemp ("a.png") }, "--ips must be 15 or 30" },
        { { "analyze", inTemp ("a.png"), "--ips" }, "--ips needs a value" },
        { { "analyze", "--formula", "456", "--formula", "900", inTemp ("a.png") }, "given twice" },
        { { "analyze", "--speed", "15", inTemp ("a.png") }, "unknown option \"--speed\"" },
        { { "analyze", inTemp ("a.jpg") }, "must end in .png" },
        { { "analyze", inTemp ("a.png"), inTemp ("b.png") }, "one output file" },
        { { "analyze", inTemp ("missing/a.png") }, "output folder does not exist" },
        { { "analyze", inTemp ("folder.png") }, "is a folder" },
    };
    // Made before the cases run, so that one case meets an existing folder named like a PNG.
    temp.dir.getChildFile ("folder.png").createDirectory();
    for (const auto& c : cases)
    {
        juce::MemoryOutputStream out, err;
        // Each case must give a non-zero result, exactly one line on the error stream beginning
        // "k340: ", and nothing on the output stream.
        EXPECT_NE (runCommandLine (c.args, out, err), 0) << c.expected;
        const auto message = err.toString();
        EXPECT_TRUE (message.startsWith ("k340: ") && message.contains (c.expected)) << message;
        EXPECT_EQ (countLines (message), 1) << message;
        EXPECT_TRUE (out.toString().isEmpty());
    }
    EXPECT_EQ (temp.dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1); // folder.png

    // A folder that disappears before writing: nothing appears, not even a partial file.
    const auto gone = temp.dir.getChildFile ("gone");
    // When the target folder is missing, writeAnalysisFiles throws AnalyzeError and does not
    // create the folder.
    EXPECT_THROW (writeAnalysisFiles (syntheticResult(), gone.getChildFile ("x.png")), AnalyzeError);
    EXPECT_FALSE (gone.exists());
}
