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
constexpr double lowestFrequency = 20.0;
constexpr double highestFrequency = 20000.0;
constexpr double thdFundamental = 1000.0;

double dbToGain (double db) { return std::pow (10.0, db / 20.0); }

int secondsToSamples (double seconds, double sampleRate)
{
    return juce::jmax (1, (int) std::lround (seconds * sampleRate));
}

// Runs stereo blocks with the same signal on both channels. The sink gets each block's input and
// the mid of its output, right after the processor has run it, so it may also read the model.
class Runner
{
public:
    Runner (PluginProcessor& p, int size)
        : processor (p), blockSize (juce::jmax (1, size)), block (2, blockSize),
          input ((size_t) blockSize), mid ((size_t) blockSize)
    {
    }

    template <typename Source, typename Sink>
    void run (int total, Source&& next, Sink&& sink)
    {
        for (int done = 0; done < total;)
        {
            const int n = juce::jmin (blockSize, total - done);
            juce::AudioBuffer<double> view (block.getArrayOfWritePointers(), 2, 0, n);
            double* left = view.getWritePointer (0);
            double* right = view.getWritePointer (1);
            for (int i = 0; i < n; ++i)
            {
                input[(size_t) i] = next();
                left[i] = right[i] = input[(size_t) i];
            }
            processor.processBlock (view, midi);
            for (int i = 0; i < n; ++i)
                mid[(size_t) i] = 0.5 * (left[i] + right[i]);
            sink (input.data(), mid.data(), n);
            done += n;
        }
    }

    template <typename Source>
    void run (int total, Source&& next)
    {
        run (total, std::forward<Source> (next), [] (const double*, const double*, int) {});
    }

private:
    PluginProcessor& processor;
    const int blockSize;
    juce::AudioBuffer<double> block;
    juce::MidiBuffer midi;
    std::vector<double> input, mid;
};

// Peak amplitude of the 1 kHz fundamental, Hann-windowed DFT.
double fundamentalAmplitude (const std::vector<double>& x, double sampleRate)
{
    std::complex<double> sum;
    double weight = 0.0;
    const double w = juce::MathConstants<double>::twoPi * thdFundamental / sampleRate;
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double window = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * (double) i / (double) x.size());
        sum += x[i] * window * std::polar (1.0, -w * (double) i);
        weight += window;
    }
    return weight > 0.0 ? 2.0 * std::abs (sum) / weight : 0.0;
}

double modelPosition (const TapeModel::Segment& s)
{
    return s.lower + (s.upper != s.lower ? (double) s.fraction : 0.0);
}

juce::String formulaText (const TapeSetting& t) { return juce::String (t.formula); }
juce::String tapeTitle (const TapeSetting& t) { return juce::String (t.formula) + " at " + juce::String (t.ips) + " ips"; }

juce::String levelText (int vu) { return (vu > 0 ? "+" : "") + juce::String (vu) + " VU"; }

//==============================================================================
// Plotting with the framework's own graphics.

struct Axis
{
    double lo = 0.0, hi = 1.0;
    bool logarithmic = false;
    std::vector<double> ticks;
    std::function<juce::String (double)> format;
    juce::String label;

    double toUnit (double v) const
    {
        if (logarithmic)
            return (std::log10 (juce::jmax (v, lo * 1e-3)) - std::log10 (lo)) / (std::log10 (hi) - std::log10 (lo));
        return (v - lo) / (hi - lo);
    }
};

struct Series
{
    juce::String label;
    juce::Colour colour;
    std::vector<std::pair<double, double>> points;
    bool dashed = false; // a marker: drawn thin and dashed, left out of the legend
};

const juce::Colour levelColours[4] { juce::Colour (0xff1f6fb4), juce::Colour (0xff2a9d3a), juce::Colour (0xffef7f0e), juce::Colour (0xffd02828) };
const juce::Colour tapeColours[4] { juce::Colour (0xff6a3d9a), juce::Colour (0xff1b9e9e), juce::Colour (0xffb15928), juce::Colour (0xff444444) };

void drawPlot (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& title, const Axis& x, const Axis& y,
               const std::vector<Series>& series)
{
    const juce::Font titleFont (17.0f, juce::Font::bold), labelFont (14.0f), tickFont (12.0f);

    g.setColour (juce::Colours::black);
    g.setFont (titleFont);
    g.drawText (title, area.removeFromTop (26), juce::Justification::centred);

    auto plot = area.withTrimmedLeft (76).withTrimmedBottom (44).withTrimmedRight (14).withTrimmedTop (4);
    const auto px = [&] (double v) { return (float) plot.getX() + (float) (x.toUnit (v) * plot.getWidth()); };
    const auto py = [&] (double v) { return (float) plot.getBottom() - (float) (y.toUnit (v) * plot.getHeight()); };

    g.setColour (juce::Colours::white);
    g.fillRect (plot);

    g.setFont (tickFont);
    for (double t : x.ticks)
    {
        const float xp = px (t);
        g.setColour (juce::Colour (0xffdddddd));
        g.drawVerticalLine ((int) std::round (xp), (float) plot.getY(), (float) plot.getBottom());
        g.setColour (juce::Colours::black);
        g.drawText (x.format (t), juce::Rectangle<float> (xp - 30.0f, (float) plot.getBottom() + 3.0f, 60.0f, 16.0f),
                    juce::Justification::centredTop);
    }
    for (double t : y.ticks)
    {
        const float yp = py (t);
        g.setColour (juce::Colour (0xffdddddd));
        g.drawHorizontalLine ((int) std::round (yp), (float) plot.getX(), (float) plot.getRight());
        g.setColour (juce::Colours::black);
        g.drawText (y.format (t), juce::Rectangle<float> ((float) plot.getX() - 66.0f, yp - 8.0f, 62.0f, 16.0f),
                    juce::Justification::centredRight);
    }
    g.setColour (juce::Colour (0xff555555));
    g.drawRect (plot, 1);

    g.setFont (labelFont);
    g.setColour (juce::Colours::black);
    g.drawText (x.label, juce::Rectangle<int> (plot.getX(), plot.getBottom() + 22, plot.getWidth(), 18),
                juce::Justification::centred);
    {
        juce::Graphics::ScopedSaveState state (g);
        const auto centre = juce::Point<float> ((float) area.getX() + 11.0f, (float) plot.getCentreY());
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, centre.x, centre.y));
        g.drawText (y.label, juce::Rectangle<float> (centre.x - 150.0f, centre.y - 9.0f, 300.0f, 18.0f),
                    juce::Justification::centred);
    }

    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (plot);
        for (const auto& s : series)
        {
            juce::Path path;
            bool started = false;
            for (const auto& [xv, yv] : s.points)
            {
                if (! std::isfinite (yv))
                {
                    started = false;
                    continue;
                }
                const auto yClamped = juce::jlimit (y.lo, y.hi, yv);
                if (started)
                    path.lineTo (px (xv), py (yClamped));
                else
                    path.startNewSubPath (px (xv), py (yClamped));
                started = true;
            }
            g.setColour (s.colour);
            if (s.dashed)
            {
                juce::Path dashedPath;
                const float dashes[] { 6.0f, 4.0f };
                juce::PathStrokeType (1.5f).createDashedStroke (dashedPath, path, dashes, 2);
                g.fillPath (dashedPath);
            }
            else
            {
                g.strokePath (path, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            }
        }
    }

    // Legend in whichever corner covers the fewest points.
    std::vector<const Series*> listed;
    for (const auto& s : series)
        if (! s.dashed)
            listed.push_back (&s);
    int widest = 0;
    for (const auto* s : listed)
        widest = juce::jmax (widest, labelFont.getStringWidth (s->label));
    const int w = widest + 44, h = 20 * (int) listed.size() + 8;
    const juce::Rectangle<int> corners[4] {
        { plot.getRight() - w - 8, plot.getY() + 8, w, h },
        { plot.getRight() - w - 8, plot.getBottom() - h - 8, w, h },
        { plot.getX() + 8, plot.getBottom() - h - 8, w, h },
        { plot.getX() + 8, plot.getY() + 8, w, h },
    };
    auto covered = [&] (const juce::Rectangle<int>& r)
    {
        int count = 0;
        for (const auto& s : series)
            for (const auto& [xv, yv] : s.points)
                if (std::isfinite (yv) && r.toFloat().contains (px (xv), py (juce::jlimit (y.lo, y.hi, yv))))
                    ++count;
        return count;
    };
    auto legend = corners[0];
    int best = covered (legend);
    for (const auto& c : corners)
        if (const int n = covered (c); n < best)
        {
            best = n;
            legend = c;
        }

    g.setColour (juce::Colours::white.withAlpha (0.92f));
    g.fillRect (legend);
    g.setColour (juce::Colour (0xff999999));
    g.drawRect (legend, 1);
    for (size_t i = 0; i < listed.size(); ++i)
    {
        const int rowY = legend.getY() + 4 + 20 * (int) i;
        g.setColour (listed[i]->colour);
        g.fillRect (legend.getX() + 8, rowY + 8, 24, 3);
        g.setColour (juce::Colours::black);
        g.drawText (listed[i]->label, legend.getX() + 38, rowY, widest + 4, 20, juce::Justification::centredLeft);
    }
}

juce::String hzText (double f)
{
    return f >= 1000.0 ? juce::String (f / 1000.0, f >= 10000.0 || std::fmod (f, 1000.0) == 0.0 ? 0 : 1) + "k"
                       : juce::String ((int) f);
}

Axis frequencyAxis()
{
    Axis a;
    a.lo = lowestFrequency;
    a.hi = highestFrequency;
    a.logarithmic = true;
    a.ticks = { 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000 };
    a.format = hzText;
    a.label = "Frequency (Hz)";
    return a;
}

// A shared gain range, so panels compare at a glance.
Axis gainAxis (const AnalysisResult& result)
{
    double lo = 0.0, hi = 0.0;
    for (const auto& c : result.responses)
        for (double v : c.gainsDb)
            if (std::isfinite (v))
            {
                lo = std::min (lo, v);
                hi = std::max (hi, v);
            }
    Axis a;
    a.lo = std::floor (lo / 2.0) * 2.0;
    a.hi = std::ceil (hi / 2.0) * 2.0;
    while (a.hi - a.lo < 8.0)
    {
        a.hi += 2.0;
        a.lo -= 2.0;
    }
    const double step = a.hi - a.lo > 30.0 ? 5.0 : (a.hi - a.lo > 16.0 ? 2.0 : 1.0);
    for (double t = std::ceil (a.lo / step) * step; t <= a.hi + 1e-9; t += step)
        a.ticks.push_back (t);
    a.format = [] (double v) { return juce::String (v, 0) + " dB"; };
    a.label = "Gain (dB)";
    return a;
}

Axis thdAxis (const AnalysisResult& result)
{
    double lo = 1e9, hi = 0.0;
    for (const auto& c : result.thd)
        for (double v : c.thdPercent)
            if (v > 0.0 && std::isfinite (v))
            {
                lo = std::min (lo, v);
                hi = std::max (hi, v);
            }
    if (hi <= 0.0)
    {
        lo = 0.001;
        hi = 1.0;
    }
    Axis a;
    a.logarithmic = true;
    a.lo = std::pow (10.0, std::floor (std::log10 (juce::jmax (lo, 1e-5))));
    a.hi = std::pow (10.0, std::ceil (std::log10 (hi) + 1e-9));
    if (a.hi / a.lo < 100.0)
        a.lo = a.hi / 100.0;
    for (double t = a.lo; t <= a.hi * 1.0001; t *= 10.0)
        a.ticks.push_back (t);
    a.format = [] (double v) { return juce::String (v, v < 1.0 ? juce::jmin (5, (int) std::ceil (-std::log10 (v))) : 0) + " %"; };
    a.label = "THD (%)";
    return a;
}

Axis levelAxis (const AnalysisResult& result)
{
    Axis a;
    a.lo = 1e9;
    a.hi = -1e9;
    for (const auto& c : result.thd)
        for (double v : c.inputDbfs)
        {
            a.lo = std::min (a.lo, v);
            a.hi = std::max (a.hi, v);
        }
    if (a.lo >= a.hi)
    {
        a.lo = -40.0;
        a.hi = 6.0;
    }
    a.lo = std::floor (a.lo / 5.0) * 5.0;
    a.hi = std::ceil (a.hi / 5.0) * 5.0;
    for (double t = a.lo; t <= a.hi + 1e-9; t += 5.0)
        a.ticks.push_back (t);
    a.format = [] (double v) { return juce::String ((int) v); };
    a.label = "Drive (dB): peak of a 1 kHz sine in dBFS, then Input above 0";
    return a;
}

Axis outputAxis (const AnalysisResult& result)
{
    Axis a;
    a.lo = 1e9;
    a.hi = -1e9;
    for (const auto& c : result.thd)
        for (double v : c.outputDbfs)
            if (std::isfinite (v))
            {
                a.lo = std::min (a.lo, v);
                a.hi = std::max (a.hi, v);
            }
    if (a.lo >= a.hi)
    {
        a.lo = -40.0;
        a.hi = 6.0;
    }
    a.lo = std::floor (a.lo / 5.0) * 5.0;
    a.hi = std::ceil (a.hi / 5.0) * 5.0 + 5.0;
    for (double t = a.lo; t <= a.hi + 1e-9; t += 5.0)
        a.ticks.push_back (t);
    a.format = [] (double v) { return juce::String ((int) v) + " dB"; };
    a.label = "Output (dBFS, peak of the 1 kHz fundamental)";
    return a;
}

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

juce::MemoryBlock encodePng (const juce::Image& image)
{
    juce::MemoryOutputStream stream;
    juce::PNGImageFormat png;
    if (! png.writeImageToStream (image, stream))
        throw AnalyzeError ("encoding the PNG image failed");
    return stream.getMemoryBlock();
}

void writeTemporary (const juce::TemporaryFile& temp, const void* data, size_t size, const juce::File& target)
{
    if (! temp.getFile().replaceWithData (data, size))
        throw AnalyzeError ("cannot write to " + target.getParentDirectory().getFullPathName().toStdString());
}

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
std::vector<double> analysisFrequencies (int pointsPerOctave)
{
    const double octaves = std::log2 (highestFrequency / lowestFrequency);
    const int count = juce::jmax (2, (int) std::ceil (octaves * juce::jmax (1, pointsPerOctave)) + 1);
    std::vector<double> f ((size_t) count);
    for (int i = 0; i < count; ++i)
        f[(size_t) i] = lowestFrequency * std::pow (highestFrequency / lowestFrequency, (double) i / (count - 1));
    return f;
}

std::vector<double> makePinkNoise (int length, double sampleRate, std::uint64_t seed)
{
    std::vector<double> out ((size_t) juce::jmax (0, length));
    if (out.empty())
        return out;

    juce::Random random ((juce::int64) seed);
    // Sum of one-pole sections approximating a -3 dB/octave slope over the audio band.
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    juce::dsp::IIR::Filter<double> highPass;
    highPass.coefficients = juce::dsp::IIR::Coefficients<double>::makeHighPass (sampleRate, lowestFrequency, 0.7071);
    highPass.reset();

    // Let the slow poles fill before keeping samples, so the noise starts stationary.
    const int warmUp = (int) sampleRate;
    for (int i = -warmUp; i < length; ++i)
    {
        const double white = 2.0 * random.nextDouble() - 1.0;
        b0 = 0.99886 * b0 + white * 0.0555179;
        b1 = 0.99332 * b1 + white * 0.0750759;
        b2 = 0.96900 * b2 + white * 0.1538520;
        b3 = 0.86650 * b3 + white * 0.3104856;
        b4 = 0.55000 * b4 + white * 0.5329522;
        b5 = -0.7616 * b5 - white * 0.0168980;
        const double pink = b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362;
        b6 = white * 0.115926;
        const double v = highPass.processSample (pink);
        if (i >= 0)
            out[(size_t) i] = v;
    }

    double sum = 0.0;
    for (double v : out)
        sum += v * v;
    const double rms = std::sqrt (sum / (double) out.size());
    if (rms > 0.0)
        for (auto& v : out)
            v /= rms;
    return out;
}

//==============================================================================
TransferEstimate::TransferEstimate (const std::vector<double>& input, const std::vector<double>& output, int fftOrder,
                                    double rate)
    : fftSize (1 << fftOrder), sampleRate (rate)
{
    const int bins = fftSize / 2 + 1;
    std::vector<std::complex<double>> cross ((size_t) bins);
    inputPower.assign ((size_t) bins, 0.0);

    juce::dsp::FFT fft (fftOrder);
    std::vector<float> window ((size_t) fftSize), xs ((size_t) fftSize * 2), ys ((size_t) fftSize * 2);
    for (int i = 0; i < fftSize; ++i)
        window[(size_t) i] = (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / fftSize));

    const size_t length = std::min (input.size(), output.size());
    const size_t hop = (size_t) fftSize / 2;
    for (size_t start = 0; start + (size_t) fftSize <= length; start += hop)
    {
        std::fill (xs.begin(), xs.end(), 0.0f);
        std::fill (ys.begin(), ys.end(), 0.0f);
        for (int i = 0; i < fftSize; ++i)
        {
            xs[(size_t) i] = (float) input[start + (size_t) i] * window[(size_t) i];
            ys[(size_t) i] = (float) output[start + (size_t) i] * window[(size_t) i];
        }
        fft.performRealOnlyForwardTransform (xs.data(), true);
        fft.performRealOnlyForwardTransform (ys.data(), true);
        for (int k = 0; k < bins; ++k)
        {
            const std::complex<double> X (xs[(size_t) (2 * k)], xs[(size_t) (2 * k + 1)]);
            const std::complex<double> Y (ys[(size_t) (2 * k)], ys[(size_t) (2 * k + 1)]);
            cross[(size_t) k] += std::conj (X) * Y;
            inputPower[(size_t) k] += std::norm (X);
        }
        ++segments;
    }

    crossMagnitude.resize ((size_t) bins);
    for (int k = 0; k < bins; ++k)
        crossMagnitude[(size_t) k] = std::abs (cross[(size_t) k]);
}

double TransferEstimate::binGain (int bin) const
{
    const auto k = (size_t) juce::jlimit (0, (int) inputPower.size() - 1, bin);
    return inputPower[k] > 0.0 ? crossMagnitude[k] / inputPower[k] : 0.0;
}

double TransferEstimate::gainDbAt (double frequency, double widthOctaves) const
{
    if (segments == 0)
        return std::numeric_limits<double>::quiet_NaN();

    const double binWidth = sampleRate / fftSize;
    const double half = std::pow (2.0, 0.5 * widthOctaves);
    const int first = (int) std::ceil (frequency / half / binWidth);
    const int last = juce::jmin ((int) std::floor (frequency * half / binWidth), (int) inputPower.size() - 1);

    double cross = 0.0, power = 0.0;
    for (int k = juce::jmax (1, first); k <= last; ++k)
    {
        cross += crossMagnitude[(size_t) k];
        power += inputPower[(size_t) k];
    }
    double gain = 0.0;
    if (last - juce::jmax (1, first) >= 1 && power > 0.0)
        gain = cross / power;
    else
    {
        // Too narrow a band for whole bins: interpolate between the neighbours.
        const double position = frequency / binWidth;
        const int below = (int) std::floor (position);
        const double t = position - below;
        gain = (1.0 - t) * binGain (below) + t * binGain (below + 1);
    }
    return Globals::gainToDb (gain);
}

double harmonicDistortionPercent (const double* samples, int numSamples, double fundamentalHz, double sampleRate,
                                  int highestHarmonic)
{
    if (samples == nullptr || numSamples < 2 || fundamentalHz <= 0.0)
        return 0.0;

    auto amplitude = [&] (double frequency)
    {
        const double w = juce::MathConstants<double>::twoPi * frequency / sampleRate;
        std::complex<double> sum;
        for (int i = 0; i < numSamples; ++i)
        {
            const double window = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / numSamples);
            sum += samples[i] * window * std::polar (1.0, -w * i);
        }
        return std::abs (sum);
    };

    const double fundamental = amplitude (fundamentalHz);
    if (! (fundamental > 0.0))
        return 0.0;
    double harmonics = 0.0;
    for (int k = 2; k <= highestHarmonic && k * fundamentalHz < 0.5 * sampleRate; ++k)
        harmonics += std::pow (amplitude (k * fundamentalHz), 2.0);
    return 100.0 * std::sqrt (harmonics) / fundamental;
}

//==============================================================================
void prepareForMeasurement (PluginProcessor& processor, TapeSetting tape, const AnalyzeSettings& settings,
                            const std::vector<std::pair<int, float>>& overrides)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    if (! processor.setBusesLayout (layout))
        throw AnalyzeError ("the processor does not accept a stereo layout");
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
    setParameter (processor, Globals::FormulaSW, tape.formula == 456 ? 1.0f : 0.0f);
    setParameter (processor, Globals::IpsSW, tape.ips == 30 ? 1.0f : 0.0f);
    for (const auto& [index, value] : overrides)
        setParameter (processor, index, value);

    processor.setRateAndBufferSizeDetails (settings.sampleRate, settings.blockSize);
    processor.prepareToPlay (settings.sampleRate, settings.blockSize);
}

double modelTargetFor (TapeSetting tape, int levelIndex)
{
    const auto t = TapeModel::getThresholds (tape.formula == 456 ? 1 : 0, tape.ips == 30 ? 1 : 0);
    return t.t2 + referenceLevelsVu[juce::jlimit (0, 3, levelIndex)];
}

ResponseCurve measureResponse (PluginProcessor& processor, const std::vector<double>& noise, double inputRmsDbfs,
                               std::optional<double> modelTargetDb, const std::vector<double>& frequencies,
                               const AnalyzeSettings& settings)
{
    if (noise.empty())
        throw AnalyzeError ("no measurement signal");

    ResponseCurve curve;
    curve.frequencies = frequencies;
    curve.targetModelDb = modelTargetDb.value_or (0.0);

    Runner runner (processor, settings.blockSize);
    const auto& model = processor.getChain().tapeModel;
    size_t position = 0;
    double levelDb = inputRmsDbfs;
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
    for (int r = 0;; ++r)
    {
        double sum = 0.0;
        int count = 0, done = 0;
        runner.run (round, noiseAt (dbToGain (levelDb)), [&] (const double*, const double*, int n)
        {
            done += n;
            if (2 * done > round)
            {
                sum += model.getAveragedLevel();
                ++count;
            }
        });
        if (! modelTargetDb)
            break;
        const double error = *modelTargetDb - (count > 0 ? sum / count : (double) model.getAveragedLevel());
        if (! std::isfinite (error) || std::abs (error) < settings.regulationToleranceDb || r + 1 >= settings.maxRegulationRounds)
            break;
        levelDb += juce::jlimit (-24.0, 24.0, error);
    }

    const int fftSize = 1 << settings.fftOrder;
    const int total = (juce::jmax (1, settings.averagedSegments) + 1) * fftSize / 2;
    std::vector<double> in, out;
    in.reserve ((size_t) total);
    out.reserve ((size_t) total);
    double levelSum = 0.0;
    int blocks = 0;
    curve.lowestPosition = 3.0;
    curve.highestPosition = 0.0;
    runner.run (total, noiseAt (dbToGain (levelDb)), [&] (const double* x, const double* y, int n)
    {
        in.insert (in.end(), x, x + n);
        out.insert (out.end(), y, y + n);
        levelSum += model.getAveragedLevel();
        ++blocks;
        const double p = modelPosition (model.getLastSegment());
        curve.lowestPosition = std::min (curve.lowestPosition, p);
        curve.highestPosition = std::max (curve.highestPosition, p);
    });

    curve.inputRmsDbfs = levelDb;
    curve.modelLevelDb = blocks > 0 ? levelSum / blocks : 0.0;

    const TransferEstimate estimate (in, out, settings.fftOrder, settings.sampleRate);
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
    const double increment = juce::MathConstants<double>::twoPi * thdFundamental / settings.sampleRate;
    double phase = 0.0;
    auto sineAt = [&] (double amplitude)
    {
        return [&, amplitude]
        {
            const double v = amplitude * std::sin (phase);
            phase = std::fmod (phase + increment, juce::MathConstants<double>::twoPi);
            return v;
        };
    };

    const int settle = secondsToSamples (settings.thdSettleSeconds, settings.sampleRate);
    const int measureLength = secondsToSamples (settings.thdMeasureSeconds, settings.sampleRate);
    std::vector<double> captured;
    captured.reserve ((size_t) measureLength);
    const auto& model = processor.getChain().tapeModel;
    const auto zeroVu = (double) TapeModel::getThresholds (processor.getFormulation(), processor.getSpeed()).t2;
    std::vector<double> result;
    double previousDrive = 0.0, previousModel = 0.0;
    for (size_t step = 0; step < inputDbfs.size(); ++step)
    {
        const double level = inputDbfs[step];
        const double amplitude = dbToGain (juce::jmin (0.0, level));
        setParameter (processor, Globals::Input, (float) juce::jlimit (0.0, 18.0, level));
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
        result.push_back (harmonicDistortionPercent (captured.data(), (int) captured.size(), thdFundamental, settings.sampleRate));
        if (curve == nullptr)
            continue;

        curve->outputDbfs.push_back (Globals::gainToDb (fundamentalAmplitude (captured, settings.sampleRate)));
        const double modelLevel = blocks > 0 ? modelSum / blocks : (double) model.getAveragedLevel();
        if (step > 0 && std::isnan (curve->zeroVuDrive) && previousModel < zeroVu && modelLevel >= zeroVu)
            curve->zeroVuDrive = previousDrive + (level - previousDrive) * (zeroVu - previousModel) / (modelLevel - previousModel);
        previousDrive = level;
        previousModel = modelLevel;
    }
    setParameter (processor, Globals::Input, 0.0f);
    return result;
}

AnalysisResult analyze (const std::vector<TapeSetting>& tapes, const AnalyzeSettings& settings)
{
    const auto frequencies = analysisFrequencies (settings.pointsPerOctave);
    const int fftSize = 1 << settings.fftOrder;
    // Long enough that no run wraps around within a measurement.
    const int noiseLength = (settings.averagedSegments + 2) * fftSize / 2
                            + settings.maxRegulationRounds * secondsToSamples (settings.regulationRoundSeconds, settings.sampleRate);
    const auto noise = makePinkNoise (noiseLength, settings.sampleRate, settings.seed);

    std::vector<double> levels;
    for (double l = settings.thdLowestDbfs; l <= settings.thdHighestDbfs + 1e-9; l += juce::jmax (0.1, settings.thdStepDb))
        levels.push_back (l);

    AnalysisResult result;
    result.sampleRate = settings.sampleRate;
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

        prepareForMeasurement (processor, tape, settings);
        auto& thd = result.thd[i];
        thd.tape = tape;
        thd.inputDbfs = levels;
        thd.thdPercent = measureThdSweep (processor, levels, settings, &thd);
    };

    const int cores = juce::jmax (1, (int) std::thread::hardware_concurrency());
    const int threads = juce::jlimit (1, juce::jmax (1, (int) tapes.size()), settings.threads > 0 ? settings.threads : cores);
    std::atomic<size_t> next { 0 };
    std::exception_ptr failure;
    std::mutex failureLock;
    auto worker = [&]
    {
        for (size_t i; (i = next.fetch_add (1)) < tapes.size();)
        {
            try
            {
                job (i);
            }
            catch (...)
            {
                const std::lock_guard<std::mutex> guard (failureLock);
                if (! failure)
                    failure = std::current_exception();
            }
        }
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t)
        pool.emplace_back (worker);
    worker();
    for (auto& t : pool)
        t.join();
    if (failure)
        std::rethrow_exception (failure);
    return result;
}

//==============================================================================
juce::String formatResponseCsv (const AnalysisResult& result)
{
    juce::String csv ("formula,ips,level_vu,frequency_hz,gain_db\n");
    for (const auto& c : result.responses)
        for (size_t i = 0; i < c.frequencies.size() && i < c.gainsDb.size(); ++i)
            csv << formulaText (c.tape) << "," << c.tape.ips << "," << c.levelVu << ","
                << juce::String (c.frequencies[i], 2) << "," << juce::String (c.gainsDb[i], 3) << "\n";
    return csv;
}

juce::String formatThdCsv (const AnalysisResult& result)
{
    juce::String csv ("formula,ips,input_dbfs,thd_percent,output_dbfs\n");
    for (const auto& c : result.thd)
        for (size_t i = 0; i < c.inputDbfs.size() && i < c.thdPercent.size(); ++i)
            csv << formulaText (c.tape) << "," << c.tape.ips << "," << juce::String (c.inputDbfs[i], 1) << ","
                << juce::String (c.thdPercent[i], 5) << ","
                << (i < c.outputDbfs.size() ? juce::String (c.outputDbfs[i], 2) : juce::String()) << "\n";
    return csv;
}

juce::Image drawAnalysis (const AnalysisResult& result)
{
    std::vector<TapeSetting> tapes;
    for (const auto& c : result.responses)
        if (std::none_of (tapes.begin(), tapes.end(), [&] (const TapeSetting& t) { return t.formula == c.tape.formula && t.ips == c.tape.ips; }))
            tapes.push_back (c.tape);

    const int width = 1600, titleHeight = 56, panelHeight = 470;
    const int columns = juce::jlimit (1, 2, (int) tapes.size());
    const int rows = juce::jmax (1, ((int) tapes.size() + columns - 1) / columns);
    const int height = titleHeight + rows * panelHeight + panelHeight + 10;

    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xfff4f4f2));
    g.setColour (juce::Colours::black);
    g.setFont (juce::Font (22.0f, juce::Font::bold));
    g.drawText (juce::String (Globals::ProjectName) + ": frequency response at the tape model's reference levels",
                juce::Rectangle<int> (0, 8, width, 28), juce::Justification::centred);
    g.setFont (juce::Font (14.0f));
    g.drawText ("Pink noise fed so the model sits at each reference level (0 VU is the model's own); modulation, hiss and echo off; "
                    + juce::String (result.sampleRate / 1000.0, 1) + " kHz",
                juce::Rectangle<int> (0, 34, width, 18), juce::Justification::centred);

    const auto xAxis = frequencyAxis();
    const auto yAxis = gainAxis (result);
    const int panelWidth = (width - 20) / columns;
    for (size_t t = 0; t < tapes.size(); ++t)
    {
        std::vector<Series> series;
        for (const auto& c : result.responses)
        {
            if (c.tape.formula != tapes[t].formula || c.tape.ips != tapes[t].ips)
                continue;
            const int index = (int) (std::find (std::begin (referenceLevelsVu), std::end (referenceLevelsVu), c.levelVu) - std::begin (referenceLevelsVu));
            Series s { levelText (c.levelVu) + " (" + juce::String (c.inputRmsDbfs, 1) + " dBFS RMS in)", levelColours[index & 3], {} };
            for (size_t i = 0; i < c.frequencies.size() && i < c.gainsDb.size(); ++i)
                s.points.emplace_back (c.frequencies[i], c.gainsDb[i]);
            series.push_back (std::move (s));
        }
        const int col = (int) t % columns, row = (int) t / columns;
        const juce::Rectangle<int> area (10 + col * panelWidth, titleHeight + row * panelHeight, panelWidth - 10, panelHeight - 12);
        drawPlot (g, area, tapeTitle (tapes[t]), xAxis, yAxis, series);
    }

    // Distortion and output against drive, with each tape's 0 VU (dashed, in its colour) and the
    // 3 % that marks the tape's maximum output level.
    const auto driveAxis = levelAxis (result);
    const auto distortionAxis = thdAxis (result);
    const auto levelOut = outputAxis (result);
    std::vector<Series> thdSeries, outputSeries;
    for (size_t i = 0; i < result.thd.size(); ++i)
    {
        const auto& c = result.thd[i];
        Series s { tapeTitle (c.tape), tapeColours[i & 3], {} };
        Series o = s;
        for (size_t k = 0; k < c.inputDbfs.size() && k < c.thdPercent.size(); ++k)
            s.points.emplace_back (c.inputDbfs[k], c.thdPercent[k] > 0.0 ? c.thdPercent[k] : std::numeric_limits<double>::quiet_NaN());
        for (size_t k = 0; k < c.inputDbfs.size() && k < c.outputDbfs.size(); ++k)
            o.points.emplace_back (c.inputDbfs[k], c.outputDbfs[k]);
        thdSeries.push_back (std::move (s));
        outputSeries.push_back (std::move (o));
        if (std::isfinite (c.zeroVuDrive))
        {
            thdSeries.push_back ({ {}, tapeColours[i & 3], { { c.zeroVuDrive, distortionAxis.lo }, { c.zeroVuDrive, distortionAxis.hi } }, true });
            outputSeries.push_back ({ {}, tapeColours[i & 3], { { c.zeroVuDrive, levelOut.lo }, { c.zeroVuDrive, levelOut.hi } }, true });
        }
    }
    thdSeries.push_back ({ {}, juce::Colour (0xff888888), { { driveAxis.lo, 3.0 }, { driveAxis.hi, 3.0 } }, true });

    const int halfWidth = (width - 30) / 2;
    const juce::Rectangle<int> thdArea (10, titleHeight + rows * panelHeight, halfWidth, panelHeight - 12);
    const juce::Rectangle<int> outputArea (20 + halfWidth, titleHeight + rows * panelHeight, halfWidth, panelHeight - 12);
    drawPlot (g, thdArea, "Distortion of a 1 kHz tone (harmonics 2 to 10; dashed: 0 VU, 3 %)", driveAxis, distortionAxis, thdSeries);
    drawPlot (g, outputArea, "Output of the 1 kHz tone against drive", driveAxis, levelOut, outputSeries);
    return image;
}

juce::File responseCsvFileFor (const juce::File& png) { return png.withFileExtension (".csv"); }

juce::File thdCsvFileFor (const juce::File& png)
{
    return png.getSiblingFile (png.getFileNameWithoutExtension() + "-thd.csv");
}

void writeAnalysisFiles (const AnalysisResult& result, const juce::File& png)
{
    if (! png.getParentDirectory().isDirectory())
        throw AnalyzeError (("output folder does not exist: " + png.getParentDirectory().getFullPathName()).toStdString());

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
    for (int i = 0; i < 3; ++i)
        if (! temps[i].overwriteTargetFileWithTemporary())
            throw AnalyzeError (("cannot replace " + targets[i].getFullPathName()).toStdString());
}

//==============================================================================
AnalyzeArguments parseAnalyzeArguments (const juce::StringArray& args, const juce::File& workingDirectory)
{
    std::optional<int> formula, ips;
    juce::String output;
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
    parsed.output = workingDirectory.getChildFile (output);
    if (! parsed.output.hasFileExtension (".png"))
        throw AnalyzeError (("the output file must end in .png, got \"" + output + "\"").toStdString());
    if (parsed.output.isDirectory())
        throw AnalyzeError (("the output is a folder: " + parsed.output.getFullPathName()).toStdString());
    if (! parsed.output.getParentDirectory().isDirectory())
        throw AnalyzeError (("output folder does not exist: " + parsed.output.getParentDirectory().getFullPathName()).toStdString());

    for (int f : { 900, 456 })
        for (int s : { 15, 30 })
            if ((! formula || *formula == f) && (! ips || *ips == s))
                parsed.tapes.push_back ({ f, s });
    return parsed;
}

int commandAnalyze (const juce::StringArray& args, juce::OutputStream& out)
{
    const auto parsed = parseAnalyzeArguments (args, juce::File::getCurrentWorkingDirectory());
    const auto started = juce::Time::getMillisecondCounterHiRes();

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
        for (size_t k = 1; k < c.thdPercent.size() && std::isnan (at3); ++k)
            if (c.thdPercent[k - 1] < 3.0 && c.thdPercent[k] >= 3.0)
                at3 = c.inputDbfs[k - 1] + (c.inputDbfs[k] - c.inputDbfs[k - 1]) * (3.0 - c.thdPercent[k - 1]) / (c.thdPercent[k] - c.thdPercent[k - 1]);
        const double peak = c.outputDbfs.empty() ? 0.0 : *std::max_element (c.outputDbfs.begin(), c.outputDbfs.end());
        out << tapeTitle (c.tape) << ": 0 VU at drive " << juce::String (c.zeroVuDrive, 1) << " dB, 3 % THD at drive "
            << juce::String (at3, 1) << " dB (" << juce::String (at3 - c.zeroVuDrive, 1) << " dB above 0 VU), highest output "
            << juce::String (peak, 2) << " dBFS\n";
    }
    out << "wrote " << parsed.output.getFullPathName() << ", " << responseCsvFileFor (parsed.output).getFileName() << " and "
        << thdCsvFileFor (parsed.output).getFileName() << " in "
        << juce::String ((juce::Time::getMillisecondCounterHiRes() - started) / 1000.0, 1) << " s\n";
    return 0;
}
} // namespace k340cli
