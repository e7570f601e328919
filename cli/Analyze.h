#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

class PluginProcessor;

// `k340 analyze`: frequency response and harmonic distortion of the whole processor for each tape
// formulation and speed, with the tape model held on each of its four reference levels.
namespace k340cli
{
// Bad arguments or an output that cannot be written; the message is one line.
struct AnalyzeError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// A formulation/speed combination as the user names it: formula 456 or 900, ips 15 or 30.
struct TapeSetting
{
    int formula = 900;
    int ips = 15;
};

// The four reference levels of the model, lowest first, in VU.
inline constexpr int referenceLevelsVu[4] { -4, 0, 4, 9 };

// The analysed band, in Hz.
inline constexpr double lowestFrequency = 20.0;
inline constexpr double highestFrequency = 20000.0;

// "900 at 15 ips", "+4 VU": as the plot and the report name them.
inline juce::String tapeTitle (const TapeSetting& t) { return juce::String (t.formula) + " at " + juce::String (t.ips) + " ips"; }
inline juce::String levelText (int vu) { return (vu > 0 ? "+" : "") + juce::String (vu) + " VU"; }

struct AnalyzeSettings
{
    double sampleRate = 48000.0;
    int blockSize = 512;

    // Response: pink noise, Welch cross-spectrum with 50 % overlapping Hann segments. 16384-point
    // segments resolve 2.9 Hz, enough for the narrow bands under the head bump.
    int fftOrder = 14;
    int averagedSegments = 24;
    int pointsPerOctave = 12;

    // Level regulation: each round runs this long (several model history lengths and the band
    // time constants), then corrects the input level by the remaining error.
    double regulationRoundSeconds = 0.75;
    int maxRegulationRounds = 8;
    double regulationToleranceDb = 0.1;

    // Distortion: a 1 kHz sine stepped up through these drive levels, settling at each step.
    // Up to 0 dB the sine's peak is the drive; above it the sine stays at 0 dBFS and "Input"
    // adds the rest, up to the top of its range.
    double thdLowestDbfs = -40.0;
    double thdHighestDbfs = 18.0;
    double thdStepDb = 2.0;
    double thdSettleSeconds = 0.5;
    double thdMeasureSeconds = 0.1;

    std::uint64_t seed = 340;
    int threads = 0; // 0: one per core, at most one per combination
};

// One measured frequency response: the processor at one formulation, speed and reference level.
struct ResponseCurve
{
    TapeSetting tape;
    int levelVu = 0;
    double targetModelDb = 0.0;      // model level aimed at
    double inputRmsDbfs = 0.0;       // RMS of the noise that was measured
    double modelLevelDb = 0.0;       // model's averaged level, mean over the measurement
    double lowestPosition = 0.0;     // model position during the measurement: snapshot index
    double highestPosition = 0.0;    // plus the fraction towards the next one (0 = -4 VU ... 3 = +9 VU)
    std::vector<double> frequencies; // Hz
    std::vector<double> gainsDb;     // output over input
};

struct ThdCurve
{
    TapeSetting tape;
    std::vector<double> inputDbfs;  // drive: peak level of the 1 kHz sine plus "Input"
    std::vector<double> thdPercent;
    std::vector<double> outputDbfs; // peak level of the 1 kHz fundamental at the output
    double zeroVuDrive = std::numeric_limits<double>::quiet_NaN(); // drive that puts the model at 0 VU
};

struct AnalysisResult
{
    double sampleRate = 48000.0;
    std::vector<ResponseCurve> responses;
    std::vector<ThdCurve> thd;
};

//==============================================================================
// Measurement core.

// Log-spaced points from 20 Hz to 20 kHz, both ends included.
std::vector<double> analysisFrequencies (int pointsPerOctave);

// Pink noise band-limited above 20 Hz, normalised to an RMS of 1, from a fixed seed.
std::vector<double> makePinkNoise (int length, double sampleRate, std::uint64_t seed);

// Welch cross-spectrum of an input and an output stream. Uncorrelated output (distortion,
// noise) averages out of the cross term, so the gain is that of the best linear fit.
class TransferEstimate
{
public:
    TransferEstimate (const std::vector<double>& input, const std::vector<double>& output, int fftOrder, double sampleRate);

    // Gain in dB at a frequency, averaged over the bins within +-widthOctaves/2 (interpolated
    // between the two nearest bins when none falls inside).
    double gainDbAt (double frequency, double widthOctaves) const;
    int getSegmentCount() const noexcept { return segments; }

private:
    double binGain (int bin) const;

    int fftSize;
    double sampleRate;
    int segments = 0;
    std::vector<double> crossMagnitude, inputPower;
};

// THD in percent from harmonics 2..highestHarmonic (those below Nyquist), Hann-windowed DFT.
double harmonicDistortionPercent (const double* samples, int numSamples, double fundamentalHz, double sampleRate,
                                  int highestHarmonic = 10);

// Puts the processor into a known state for measuring: every parameter at its table default,
// wow/flutter, hiss and echo off (so neither pitch wobble, noise nor repeats enter the result),
// the given formulation and speed, then `overrides`; stereo, offline, seeded, prepared.
void prepareForMeasurement (PluginProcessor& processor, TapeSetting tape, const AnalyzeSettings& settings,
                            const std::vector<std::pair<int, float>>& overrides = {});

// Model level (after the bands, dB) of a reference level: the model's 0 VU threshold plus the
// level in VU, so each curve is fed as hot as its name says.
double modelTargetFor (TapeSetting tape, int levelIndex);

// Frequency response of a prepared processor driven by `noise` (same signal on both channels).
// With a target, the input level starts at inputRmsDbfs and is corrected until the model's
// averaged level sits at the target.
ResponseCurve measureResponse (PluginProcessor& processor, const std::vector<double>& noise, double inputRmsDbfs,
                               std::optional<double> modelTargetDb, const std::vector<double>& frequencies,
                               const AnalyzeSettings& settings);

// THD of a prepared processor for a 1 kHz sine stepped up through the given drive levels (see
// AnalyzeSettings). With `curve`, also the output level of each step and the 0 VU drive.
std::vector<double> measureThdSweep (PluginProcessor& processor, const std::vector<double>& inputDbfs,
                                     const AnalyzeSettings& settings, ThdCurve* curve = nullptr);

// Everything for the given combinations (one processor each).
AnalysisResult analyze (const std::vector<TapeSetting>& tapes, const AnalyzeSettings& settings);

//==============================================================================
// Output.

juce::String formatResponseCsv (const AnalysisResult& result);
juce::String formatThdCsv (const AnalysisResult& result);
juce::Image drawAnalysis (const AnalysisResult& result); // in AnalyzePlot.cpp

// OUT.png -> OUT.csv and OUT-thd.csv beside it.
juce::File responseCsvFileFor (const juce::File& png);
juce::File thdCsvFileFor (const juce::File& png);

// Writes all three files, each to a temporary file first; the targets are replaced only once
// every one of them has been written completely.
void writeAnalysisFiles (const AnalysisResult& result, const juce::File& png);

//==============================================================================
struct AnalyzeArguments
{
    std::vector<TapeSetting> tapes;
    juce::File output;
};

// args[0] is "analyze". Throws AnalyzeError for anything it cannot use.
AnalyzeArguments parseAnalyzeArguments (const juce::StringArray& args, const juce::File& workingDirectory);

int commandAnalyze (const juce::StringArray& args, juce::OutputStream& out);
} // namespace k340cli
