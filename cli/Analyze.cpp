/*
 * Measures the whole processor for each requested tape formulation and speed, then writes a PNG
 * plot and two CSV files and prints a one-line summary per curve. commandAnalyze parses the
 * arguments, and analyze builds one processor per combination and hands the combinations to worker
 * threads through an atomic counter. Each job re-prepares its processor before each of the four
 * reference levels. measureResponse regulates the pink-noise level until the model's averaged
 * level sits on target, then estimates the transfer function. A THD sweep on a freshly prepared
 * processor follows. Each job writes only its own pre-sized result slots, so no lock guards the
 * results.
 */
#include "cli/Analyze.h"

#include "cli/Render.h"
#include "plugin/PluginProcessor.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

namespace k340cli
{
namespace
{
// Frequency of the THD sine. It is also the bin read by fundamentalAmplitude and the frequency of
// the gain printed in the summary.
constexpr double thdFundamental = 1000.0;

// Linear amplitude from decibels, e.g. -6 dB gives about 0.501.
double dbToGain (double db) { return std::pow (10.0, db / 20.0); }

// Rounded to the nearest sample and never below one, e.g. 0.75 s at 48000 Hz gives 36000 samples,
// so a zero duration still runs a single sample.
int secondsToSamples (double seconds, double sampleRate)
{
    return juce::jmax (1, (int) std::lround (seconds * sampleRate));
}

// Runs stereo blocks with the same signal on both channels. The sink gets each block's input and
// the mid of its output, right after the processor has run it, so it may also read the model.
class Runner
{
public:
    // The two-channel buffer is allocated once at the clamped block size and reused for every
    // block of every run.
    Runner (PluginProcessor& p, int size)
        : processor (p), blockSize (juce::jmax (1, size)), block (2, blockSize),
          input ((size_t) blockSize), mid ((size_t) blockSize)
    {
    }

    // Pulls `total` samples from `next` in chunks of at most blockSize, so only the last chunk is
    // short: 36000 samples in 512-sample blocks makes 70 full blocks and one of 160.
    template <typename Source, typename Sink>
    void run (int total, Source&& next, Sink&& sink)
    {
        for (int done = 0; done < total;)
        {
            const int n = juce::jmin (blockSize, total - done);
            // A view over the first n samples of the preallocated buffer, so processBlock sees
            // exactly n samples without any allocation per block.
            juce::AudioBuffer<double> view (block.getArrayOfWritePointers(), 2, 0, n);
            double* left = view.getWritePointer (0);
            double* right = view.getWritePointer (1);
            for (int i = 0; i < n; ++i)
            {
                // The input is kept aside because processBlock overwrites the buffer in place.
                input[(size_t) i] = next();
                left[i] = right[i] = input[(size_t) i];
            }
            processor.processBlock (view, midi);
            for (int i = 0; i < n; ++i)
                mid[(size_t) i] = 0.5 * (left[i] + right[i]);
            // Called after every block, so a sink that reads the tape model sees the state left by
            // this block.
            sink (input.data(), mid.data(), n);
            done += n;
        }
    }

    template <typename Source>
    void run (int total, Source&& next)
    {
        // For settling runs whose output is not needed.
        run (total, std::forward<Source> (next), [] (const double*, const double*, int) {});
    }

private:
    PluginProcessor& processor;
    const int blockSize;
    juce::AudioBuffer<double> block;
    // Stays empty; the same buffer is passed to every processBlock call.
    juce::MidiBuffer midi;
    std::vector<double> input, mid;
};

// Peak amplitude of the 1 kHz fundamental, Hann-windowed DFT.
double fundamentalAmplitude (const std::vector<double>& x, double sampleRate)
{
    // Correlates the windowed signal with a complex exponential at the fundamental. Dividing by
    // the window sum and doubling turns the result into peak amplitude: a sine of amplitude A at
    // that frequency gives |sum| ≈ A·weight/2, hence A.
    std::complex<double> sum;
    double weight = 0.0;
    const double w = juce::MathConstants<double>::twoPi * thdFundamental / sampleRate;
    for (size_t i = 0; i < x.size(); ++i)
    {
        // Periodic Hann form (divides by the length, not length-1).
        const double window = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * (double) i / (double) x.size());
        sum += x[i] * window * std::polar (1.0, -w * (double) i);
        weight += window;
    }
    // An empty signal has zero window weight and reads as 0.
    return weight > 0.0 ? 2.0 * std::abs (sum) / weight : 0.0;
}

double modelPosition (const TapeModel::Segment& s)
{
    // Snapshot index plus the fraction towards the next one, e.g. lower 1, upper 2, fraction 0.25
    // gives 1.25. When both ends are the same snapshot, the fraction is ignored.
    return s.lower + (s.upper != s.lower ? (double) s.fraction : 0.0);
}

// The formulation number as CSV text.
juce::String formulaText (const TapeSetting& t) { return juce::String (t.formula); }

// Picks the point nearest on a log scale, using |ln(fi/f)|, so 500 Hz and 2 kHz are equally far
// from 1 kHz. An empty curve returns NaN.
double gainNear (const ResponseCurve& c, double frequency)
{
    double best = std::numeric_limits<double>::quiet_NaN(), distance = 1e9;
    for (size_t i = 0; i < c.frequencies.size() && i < c.gainsDb.size(); ++i)
        if (const double d = std::abs (std::log (c.frequencies[i] / frequency)); d < distance)
        {
            distance = d;
            best = c.gainsDb[i];
        }
    return best;
}

// Encodes into memory, so a failure throws before any file on disk is touched.
juce::MemoryBlock encodePng (const juce::Image& image)
{
    juce::MemoryOutputStream stream;
    juce::PNGImageFormat png;
    if (! png.writeImageToStream (image, stream))
        throw AnalyzeError ("encoding the PNG image failed");
    return stream.getMemoryBlock();
}

// The error names the target's folder, because the temporary lies beside the target.
void writeTemporary (const juce::TemporaryFile& temp, const void* data, size_t size, const juce::File& target)
{
    if (! temp.getFile().replaceWithData (data, size))
        throw AnalyzeError ("cannot write to " + target.getParentDirectory().getFullPathName().toStdString());
}

// Exact text match against the two allowed numbers, so "030" or "30.0" is rejected.
int parseChoice (const juce::String& option, const juce::String& text, int a, int b)
{
    if (text == juce::String (a))
        return a;
    if (text == juce::String (b))
        return b;
    throw AnalyzeError ((option + " must be " + juce::String (a) + " or " + juce::String (b) + ", got \"" + text + "\"").toStdString());
}
} // namespace

//==============================================================================
void prepareForMeasurement (PluginProcessor& processor, TapeSetting tape, const AnalyzeSettings& settings,
                            const std::vector<std::pair<int, float>>& overrides)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    if (! processor.setBusesLayout (layout))
        throw AnalyzeError ("the processor does not accept a stereo layout");
    // Offline processing and a fixed seed from the settings, so every run is seeded identically.
    processor.setNonRealtime (true);
    processor.setRandomSeed (settings.seed);

    // Table defaults rather than the machine's Default preset, so every machine measures the
    // same. "Hiss Dim" is shared by every instance in the process; with hiss off it has no effect.
    const auto& table = Globals::paramTable();
    for (int i = 0; i < Globals::NumParams; ++i)
        if (i != Globals::HissDim)
            setParameter (processor, i, table[(size_t) i].defaultValue);

    // Wow/flutter would smear the response (and its delay line adds latency), hiss would add
    // noise and the echo repeats; none of them is part of the tape's response.
    setParameter (processor, Globals::ModulationSW, 0.0f);
    setParameter (processor, Globals::HissLevel, 0.0f);
    setParameter (processor, Globals::DlySW, 0.0f);
    setParameter (processor, Globals::Bypass, 0.0f);
    setParameter (processor, Globals::TapeSW, 0.0f);
    // User-facing numbers become switch values: formula 456 gives 1 and anything else 0; 30 ips
    // gives 1 and anything else 0. modelTargetFor uses the same mapping.
    setParameter (processor, Globals::FormulaSW, tape.formula == 456 ? 1.0f : 0.0f);
    setParameter (processor, Globals::IpsSW, tape.ips == 30 ? 1.0f : 0.0f);
    // Applied last, so an override wins over the table defaults and the switches forced above.
    for (const auto& [index, value] : overrides)
        setParameter (processor, index, value);

    // The rate and block size are set before prepareToPlay, which receives the same values.
    processor.setRateAndBufferSizeDetails (settings.sampleRate, settings.blockSize);
    processor.prepareToPlay (settings.sampleRate, settings.blockSize);
}

double modelTargetFor (TapeSetting tape, int levelIndex)
{
    // Formulation and speed are mapped to indices as in prepareForMeasurement. The level index is
    // clamped, so index 3 gives t2 + 9 and any higher index does too.
    const auto t = TapeModel::getThresholds (tape.formula == 456 ? 1 : 0, tape.ips == 30 ? 1 : 0);
    return t.t2 + referenceLevelsVu[juce::jlimit (0, 3, levelIndex)];
}

ResponseCurve measureResponse (PluginProcessor& processor, const std::vector<double>& noise, double inputRmsDbfs,
                               std::optional<double> modelTargetDb, const std::vector<double>& frequencies,
                               const AnalyzeSettings& settings)
{
    // An empty signal would make the wrap-around below take a modulo of zero.
    if (noise.empty())
        throw AnalyzeError ("no measurement signal");

    ResponseCurve curve;
    curve.frequencies = frequencies;
    // Without a target, the curve reports 0 as its target.
    curve.targetModelDb = modelTargetDb.value_or (0.0);

    Runner runner (processor, settings.blockSize);
    const auto& model = processor.getChain().tapeModel;
    size_t position = 0;
    double levelDb = inputRmsDbfs;
    // Returns a sample generator at a fixed gain. Every generator shares `position`, so each run
    // continues the noise where the previous run stopped, wrapping at the end; each call starts at
    // sample 0.
    auto noiseAt = [&] (double gain)
    {
        return [&, gain]
        {
            const double v = gain * noise[position];
            position = (position + 1) % noise.size();
            return v;
        };
    };

    // Each round ends on a run at the level it reports, so the last correction has settled. The
    // averaged level still wanders with the noise, so it is read as a mean over the round's
    // second half (the first half lets the last correction pass through the history).
    const int round = secondsToSamples (settings.regulationRoundSeconds, settings.sampleRate);
    // Without a target only one round runs. Otherwise the input moves by the remaining error,
    // clamped to ±24 dB per round, e.g. target -10 dB and measured -13 dB raise the level by 3 dB.
    // The loop stops on a non-finite error, within tolerance, or after maxRegulationRounds.
    for (int r = 0;; ++r)
    {
        double sum = 0.0;
        int count = 0, done = 0;
        runner.run (round, noiseAt (dbToGain (levelDb)), [&] (const double*, const double*, int n)
        {
            done += n;
            // Only blocks that end past the round's midpoint are averaged; with a 36000-sample
            // round, those are blocks ending after sample 18000.
            if (2 * done > round)
            {
                sum += model.getAveragedLevel();
                ++count;
            }
        });
        if (! modelTargetDb)
            break;
        // If no block was counted, the current averaged level is read instead.
        const double error = *modelTargetDb - (count > 0 ? sum / count : (double) model.getAveragedLevel());
        if (! std::isfinite (error) || std::abs (error) < settings.regulationToleranceDb || r + 1 >= settings.maxRegulationRounds)
            break;
        levelDb += juce::jlimit (-24.0, 24.0, error);
    }

    const int fftSize = 1 << settings.fftOrder;
    // Exactly enough samples for the segment count with 50 % overlap: order 14 and 24 segments
    // give 25 × 8192 = 204800 samples.
    const int total = (juce::jmax (1, settings.averagedSegments) + 1) * fftSize / 2;
    std::vector<double> in, out;
    in.reserve ((size_t) total);
    out.reserve ((size_t) total);
    double levelSum = 0.0;
    int blocks = 0;
    // Starts inverted at the ends of the 0..3 position range, so the first block sets both bounds.
    curve.lowestPosition = 3.0;
    curve.highestPosition = 0.0;
    runner.run (total, noiseAt (dbToGain (levelDb)), [&] (const double* x, const double* y, int n)
    {
        in.insert (in.end(), x, x + n);
        out.insert (out.end(), y, y + n);
        // Read once per block, so the short last block counts as much as a full one.
        levelSum += model.getAveragedLevel();
        ++blocks;
        const double p = modelPosition (model.getLastSegment());
        curve.lowestPosition = std::min (curve.lowestPosition, p);
        curve.highestPosition = std::max (curve.highestPosition, p);
    });

    // Reports the level actually measured, not the first guess.
    curve.inputRmsDbfs = levelDb;
    curve.modelLevelDb = blocks > 0 ? levelSum / blocks : 0.0;

    const TransferEstimate estimate (in, out, settings.fftOrder, settings.sampleRate);
    // Each point averages one point-spacing of bins, e.g. 12 points per octave gives a 1/12-octave
    // width; the clamp guards against zero.
    const double width = 1.0 / juce::jmax (1, settings.pointsPerOctave);
    curve.gainsDb.reserve (frequencies.size());
    for (double f : frequencies)
        curve.gainsDb.push_back (estimate.gainDbAt (f, width));
    return curve;
}

std::vector<double> measureThdSweep (PluginProcessor& processor, const std::vector<double>& inputDbfs,
                                     const AnalyzeSettings& settings, ThdCurve* curve)
{
    Runner runner (processor, settings.blockSize);
    // Phase step per sample. `phase` is shared by the settle and measure runs and by every step,
    // so the sine never jumps.
    const double increment = juce::MathConstants<double>::twoPi * thdFundamental / settings.sampleRate;
    double phase = 0.0;
    auto sineAt = [&] (double amplitude)
    {
        return [&, amplitude]
        {
            const double v = amplitude * std::sin (phase);
            // Wrapping keeps the phase small, so sin keeps its precision over long sweeps.
            phase = std::fmod (phase + increment, juce::MathConstants<double>::twoPi);
            return v;
        };
    };

    const int settle = secondsToSamples (settings.thdSettleSeconds, settings.sampleRate);
    const int measureLength = secondsToSamples (settings.thdMeasureSeconds, settings.sampleRate);
    std::vector<double> captured;
    captured.reserve ((size_t) measureLength);
    const auto& model = processor.getChain().tapeModel;
    // The 0 VU threshold for the formulation and speed that prepareForMeasurement selected.
    const auto zeroVu = (double) TapeModel::getThresholds (processor.getFormulation(), processor.getSpeed()).t2;
    std::vector<double> result;
    double previousDrive = 0.0, previousModel = 0.0;
    for (size_t step = 0; step < inputDbfs.size(); ++step)
    {
        const double level = inputDbfs[step];
        // The sine peak is capped at 0 dBFS and Input carries the remainder, clamped to 0..18. At
        // -10 dB the amplitude is 0.316 with Input 0; at +6 dB the amplitude is 1 with Input 6.
        const double amplitude = dbToGain (juce::jmin (0.0, level));
        setParameter (processor, Globals::Input, (float) juce::jlimit (0.0, 18.0, level));
        // Output is discarded until the step has settled.
        runner.run (settle, sineAt (amplitude));
        captured.clear();
        double modelSum = 0.0;
        int blocks = 0;
        runner.run (measureLength, sineAt (amplitude), [&] (const double*, const double* y, int n)
        {
            captured.insert (captured.end(), y, y + n);
            modelSum += model.getAveragedLevel();
            ++blocks;
        });
        // THD of the mid output over the measurement window only.
        result.push_back (harmonicDistortionPercent (captured.data(), (int) captured.size(), thdFundamental, settings.sampleRate));
        if (curve == nullptr)
            continue;

        curve->outputDbfs.push_back (Globals::gainToDb (fundamentalAmplitude (captured, settings.sampleRate)));
        const double modelLevel = blocks > 0 ? modelSum / blocks : (double) model.getAveragedLevel();
        // Interpolates linearly at the first step where the averaged model level crosses 0 VU from
        // below. With drive -10 at model -2 and drive -8 at model +2, and 0 VU at 0, the result is
        // -10 + 2·2/4 = -9. Later crossings are ignored once the value is set.
        if (step > 0 && std::isnan (curve->zeroVuDrive) && previousModel < zeroVu && modelLevel >= zeroVu)
            curve->zeroVuDrive = previousDrive + (level - previousDrive) * (zeroVu - previousModel) / (modelLevel - previousModel);
        previousDrive = level;
        previousModel = modelLevel;
    }
    // Input is returned to 0 so the processor is left without extra drive.
    setParameter (processor, Globals::Input, 0.0f);
    return result;
}

AnalysisResult analyze (const std::vector<TapeSetting>& tapes, const AnalyzeSettings& settings)
{
    // Computed once and read by every job.
    const auto frequencies = analysisFrequencies (settings.pointsPerOctave);
    const int fftSize = 1 << settings.fftOrder;
    // Long enough that no run wraps around within a measurement.
    const int noiseLength = (settings.averagedSegments + 2) * fftSize / 2
                            + settings.maxRegulationRounds * secondsToSamples (settings.regulationRoundSeconds, settings.sampleRate);
    // One noise signal shared read-only by all threads.
    const auto noise = makePinkNoise (noiseLength, settings.sampleRate, settings.seed);

    std::vector<double> levels;
    // Inclusive range; the 1e-9 absorbs accumulated rounding, and the step is never below 0.1 dB.
    // The defaults, -40 to 18 in 2 dB steps, give 30 levels.
    for (double l = settings.thdLowestDbfs; l <= settings.thdHighestDbfs + 1e-9; l += juce::jmax (0.1, settings.thdStepDb))
        levels.push_back (l);

    AnalysisResult result;
    result.sampleRate = settings.sampleRate;
    // Pre-sized so job i writes only slots i*4 .. i*4+3 and thd[i], without locking.
    result.responses.resize (tapes.size() * 4);
    result.thd.resize (tapes.size());

    // One processor per combination, built here: construction touches the shared preset folder.
    std::vector<std::unique_ptr<PluginProcessor>> processors;
    for (size_t i = 0; i < tapes.size(); ++i)
        processors.push_back (std::make_unique<PluginProcessor>());

    auto job = [&] (size_t i)
    {
        auto& processor = *processors[i];
        const auto tape = tapes[i];
        // Each level starts from a fresh state, so no curve depends on the one before it.
        double offset = 0.0; // input RMS minus model level, carried over as the next first guess
        for (int level = 0; level < 4; ++level)
        {
            prepareForMeasurement (processor, tape, settings);
            const double target = modelTargetFor (tape, level);
            auto curve = measureResponse (processor, noise, target + offset, target, frequencies, settings);
            curve.tape = tape;
            curve.levelVu = referenceLevelsVu[level];
            offset = curve.inputRmsDbfs - curve.modelLevelDb;
            result.responses[i * 4 + (size_t) level] = std::move (curve);
        }

        // A fresh state again, so the sweep does not inherit the +9 VU response run.
        prepareForMeasurement (processor, tape, settings);
        auto& thd = result.thd[i];
        thd.tape = tape;
        thd.inputDbfs = levels;
        // Passing &thd also fills outputDbfs and zeroVuDrive.
        thd.thdPercent = measureThdSweep (processor, levels, settings, &thd);
    };

    // hardware_concurrency may report 0, which counts as one core here.
    const int cores = juce::jmax (1, (int) std::thread::hardware_concurrency());
    // Between one thread and one per combination: 8 cores and 4 combinations give 4 threads, and
    // no combinations still give 1.
    const int threads = juce::jlimit (1, juce::jmax (1, (int) tapes.size()), settings.threads > 0 ? settings.threads : cores);
    std::atomic<size_t> next { 0 };
    std::exception_ptr failure;
    std::mutex failureLock;
    auto worker = [&]
    {
        // fetch_add hands each index to exactly one worker, and a worker stops once the counter
        // passes the last combination.
        for (size_t i; (i = next.fetch_add (1)) < tapes.size();)
        {
            try
            {
                job (i);
            }
            catch (...)
            {
                // Only the first exception is kept; the other jobs still run to completion.
                const std::lock_guard<std::mutex> guard (failureLock);
                if (! failure)
                    failure = std::current_exception();
            }
        }
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t)
        pool.emplace_back (worker);
    // The calling thread works too, so only threads-1 extra threads are started.
    worker();
    for (auto& t : pool)
        t.join();
    // Rethrown only after every thread has joined.
    if (failure)
        std::rethrow_exception (failure);
    return result;
}

//==============================================================================
juce::String formatResponseCsv (const AnalysisResult& result)
{
    // One row per frequency per curve, with frequencies to 2 decimals and gains to 3.
    juce::String csv ("formula,ips,level_vu,frequency_hz,gain_db\n");
    for (const auto& c : result.responses)
        for (size_t i = 0; i < c.frequencies.size() && i < c.gainsDb.size(); ++i)
            csv << formulaText (c.tape) << "," << c.tape.ips << "," << c.levelVu << ","
                << juce::String (c.frequencies[i], 2) << "," << juce::String (c.gainsDb[i], 3) << "\n";
    return csv;
}

juce::String formatThdCsv (const AnalysisResult& result)
{
    // The output cell is left empty where a curve has no output level for that step.
    juce::String csv ("formula,ips,input_dbfs,thd_percent,output_dbfs\n");
    for (const auto& c : result.thd)
        for (size_t i = 0; i < c.inputDbfs.size() && i < c.thdPercent.size(); ++i)
            csv << formulaText (c.tape) << "," << c.tape.ips << "," << juce::String (c.inputDbfs[i], 1) << ","
                << juce::String (c.thdPercent[i], 5) << ","
                << (i < c.outputDbfs.size() ? juce::String (c.outputDbfs[i], 2) : juce::String()) << "\n";
    return csv;
}

// OUT.png becomes OUT.csv.
juce::File responseCsvFileFor (const juce::File& png) { return png.withFileExtension (".csv"); }

juce::File thdCsvFileFor (const juce::File& png)
{
    // OUT.png becomes OUT-thd.csv in the same folder.
    return png.getSiblingFile (png.getFileNameWithoutExtension() + "-thd.csv");
}

void writeAnalysisFiles (const AnalysisResult& result, const juce::File& png)
{
    if (! png.getParentDirectory().isDirectory())
        throw AnalyzeError (("output folder does not exist: " + png.getParentDirectory().getFullPathName()).toStdString());

    // Everything is rendered in memory first, so a drawing or encoding failure leaves existing
    // files as they were.
    const auto image = encodePng (drawAnalysis (result));
    const auto responseCsv = formatResponseCsv (result);
    const auto thdCsv = formatThdCsv (result);

    const juce::File targets[3] { png, responseCsvFileFor (png), thdCsvFileFor (png) };
    juce::TemporaryFile temps[3] { juce::TemporaryFile (targets[0], juce::TemporaryFile::useHiddenFile),
                                   juce::TemporaryFile (targets[1], juce::TemporaryFile::useHiddenFile),
                                   juce::TemporaryFile (targets[2], juce::TemporaryFile::useHiddenFile) };
    writeTemporary (temps[0], image.getData(), image.getSize(), targets[0]);
    writeTemporary (temps[1], responseCsv.toRawUTF8(), responseCsv.getNumBytesAsUTF8(), targets[1]);
    writeTemporary (temps[2], thdCsv.toRawUTF8(), thdCsv.getNumBytesAsUTF8(), targets[2]);
    // Targets are replaced in the order PNG, response CSV, THD CSV, stopping at the first failure.
    for (int i = 0; i < 3; ++i)
        if (! temps[i].overwriteTargetFileWithTemporary())
            throw AnalyzeError (("cannot replace " + targets[i].getFullPathName()).toStdString());
}

//==============================================================================
AnalyzeArguments parseAnalyzeArguments (const juce::StringArray& args, const juce::File& workingDirectory)
{
    std::optional<int> formula, ips;
    juce::String output;
    // Starts at 1 because args[0] is the command name. Each option may appear once, and at most
    // one positional argument is accepted.
    for (int i = 1; i < args.size(); ++i)
    {
        const auto& a = args[i];
        if (a == "--formula" || a == "--ips")
        {
            if (i + 1 >= args.size())
                throw AnalyzeError ((a + " needs a value").toStdString());
            auto& slot = a == "--formula" ? formula : ips;
            if (slot)
                throw AnalyzeError ((a + " is given twice").toStdString());
            // ++i consumes the option's value.
            slot = a == "--formula" ? parseChoice (a, args[++i], 456, 900) : parseChoice (a, args[++i], 15, 30);
        }
        else if (a.startsWith ("-"))
            throw AnalyzeError (("unknown option \"" + a + "\"").toStdString());
        else if (output.isNotEmpty())
            throw AnalyzeError ("analyze takes one output file");
        else
            output = a;
    }

    if (output.isEmpty())
        throw AnalyzeError ("analyze needs an output file ending in .png");
    AnalyzeArguments parsed;
    // The output path is resolved against the given working directory.
    parsed.output = workingDirectory.getChildFile (output);
    if (! parsed.output.hasFileExtension (".png"))
        throw AnalyzeError (("the output file must end in .png, got \"" + output + "\"").toStdString());
    if (parsed.output.isDirectory())
        throw AnalyzeError (("the output is a folder: " + parsed.output.getFullPathName()).toStdString());
    if (! parsed.output.getParentDirectory().isDirectory())
        throw AnalyzeError (("output folder does not exist: " + parsed.output.getParentDirectory().getFullPathName()).toStdString());

    // Combinations in the order 900/15, 900/30, 456/15, 456/30, filtered by the given options;
    // e.g. "--ips 30" alone gives 900/30 and 456/30. This order sets the panel order and colours.
    for (int f : { 900, 456 })
        for (int s : { 15, 30 })
            if ((! formula || *formula == f) && (! ips || *ips == s))
                parsed.tapes.push_back ({ f, s });
    return parsed;
}

int commandAnalyze (const juce::StringArray& args, juce::OutputStream& out)
{
    // Arguments are checked before anything is measured.
    const auto parsed = parseAnalyzeArguments (args, juce::File::getCurrentWorkingDirectory());
    const auto started = juce::Time::getMillisecondCounterHiRes();

    // The defaults are always used; no option changes them.
    const AnalyzeSettings settings;
    const auto result = analyze (parsed.tapes, settings);
    writeAnalysisFiles (result, parsed.output);

    for (const auto& c : result.responses)
        out << tapeTitle (c.tape) << ", " << levelText (c.levelVu) << ": pink noise at " << juce::String (c.inputRmsDbfs, 2)
            << " dBFS RMS, model level " << juce::String (c.modelLevelDb, 2) << " dB (target " << juce::String (c.targetModelDb, 2)
            << "), position " << juce::String (c.lowestPosition, 2) << ".." << juce::String (c.highestPosition, 2)
            << ", gain at 1 kHz " << juce::String (gainNear (c, thdFundamental), 2) << " dB\n";
    for (const auto& c : result.thd)
    {
        // Where the distortion passes 3 %, interpolated on the dB scale of the drive.
        double at3 = std::numeric_limits<double>::quiet_NaN();
        // Interpolates linearly between the two steps around 3 %: 2 % at 0 dB and 4 % at 2 dB give
        // 1 dB. If no step crosses, the value stays NaN.
        for (size_t k = 1; k < c.thdPercent.size() && std::isnan (at3); ++k)
            if (c.thdPercent[k - 1] < 3.0 && c.thdPercent[k] >= 3.0)
                at3 = c.inputDbfs[k - 1] + (c.inputDbfs[k] - c.inputDbfs[k - 1]) * (3.0 - c.thdPercent[k - 1]) / (c.thdPercent[k] - c.thdPercent[k - 1]);
        // 0 when no output levels were recorded.
        const double peak = c.outputDbfs.empty() ? 0.0 : *std::max_element (c.outputDbfs.begin(), c.outputDbfs.end());
        out << tapeTitle (c.tape) << ": 0 VU at drive " << juce::String (c.zeroVuDrive, 1) << " dB, 3 % THD at drive "
            << juce::String (at3, 1) << " dB (" << juce::String (at3 - c.zeroVuDrive, 1) << " dB above 0 VU), highest output "
            << juce::String (peak, 2) << " dBFS\n";
    }
    out << "wrote " << parsed.output.getFullPathName() << ", " << responseCsvFileFor (parsed.output).getFileName() << " and "
        << thdCsvFileFor (parsed.output).getFileName() << " in "
        << juce::String ((juce::Time::getMillisecondCounterHiRes() - started) / 1000.0, 1) << " s\n";
    // Errors are not caught here; they reach the caller as exceptions.
    return 0;
}
} // namespace k340cli
