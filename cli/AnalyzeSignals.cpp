/*
 * Builds the measurement signals for the analysis and reads back its results: a log-spaced
 * frequency grid, seeded pink noise with an RMS of 1, an averaged transfer estimate between an
 * input and an output recording, and the harmonic distortion of a sine recording. TransferEstimate
 * does all of its FFT work in its constructor and keeps only per-bin sums, so gainDbAt can be
 * called cheaply for each point of analysisFrequencies. harmonicDistortionPercent works on its own
 * and evaluates single DFT bins directly, so the fundamental need not sit on a bin centre.
 */
#include "cli/Analyze.h"
#include "plugin/Globals.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

// The analysis's signals and spectra: test noise, the transfer estimate and harmonic distortion.
namespace k340cli
{
// Points are evenly spaced in log frequency from lowestFrequency to highestFrequency, both ends
// included, with at least two points. For a 10-octave span at 3 points per octave, count =
// ceil(30) + 1 = 31. A pointsPerOctave below 1 counts as 1.
std::vector<double> analysisFrequencies (int pointsPerOctave)
{
    const double octaves = std::log2 (highestFrequency / lowestFrequency);
    const int count = juce::jmax (2, (int) std::ceil (octaves * juce::jmax (1, pointsPerOctave)) + 1);
    std::vector<double> f ((size_t) count);
    for (int i = 0; i < count; ++i)
        f[(size_t) i] = lowestFrequency * std::pow (highestFrequency / lowestFrequency, (double) i / (count - 1));
    return f;
}

// The same seed always gives the same samples. A length of zero or less returns an empty vector.
std::vector<double> makePinkNoise (int length, double sampleRate, std::uint64_t seed)
{
    std::vector<double> out ((size_t) juce::jmax (0, length));
    if (out.empty())
        return out;

    juce::Random random ((juce::int64) seed);
    // Sum of one-pole sections approximating a -3 dB/octave slope over the audio band.
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    juce::dsp::IIR::Filter<double> highPass;
    // This second-order high-pass at lowestFrequency removes the DC and sub-band content that the
    // slowest sections build up.
    highPass.coefficients = juce::dsp::IIR::Coefficients<double>::makeHighPass (sampleRate, lowestFrequency, 0.7071);
    highPass.reset();

    // Let the slow poles fill before keeping samples, so the noise starts stationary.
    const int warmUp = (int) sampleRate;
    // Negative i are warm-up samples: they run through both filter stages, but they are discarded.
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
        // b6 is updated after the sum, so each output contains the previous sample's scaled white
        // value.
        b6 = white * 0.115926;
        const double v = highPass.processSample (pink);
        if (i >= 0)
            out[(size_t) i] = v;
    }

    double sum = 0.0;
    for (double v : out)
        sum += v * v;
    // Scaling to an RMS of 1 lets callers set the level by multiplying. An all-zero result is left
    // as it is, which avoids a division by zero.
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
    // performRealOnlyForwardTransform with true fills bins 0 to fftSize/2 as interleaved real and
    // imaginary floats, which is why xs and ys hold 2 * fftSize values.
    const int bins = fftSize / 2 + 1;
    std::vector<std::complex<double>> cross ((size_t) bins);
    inputPower.assign ((size_t) bins, 0.0);

    juce::dsp::FFT fft (fftOrder);
    std::vector<float> window ((size_t) fftSize), xs ((size_t) fftSize * 2), ys ((size_t) fftSize * 2);
    // This is a periodic Hann window. With a hop of half a segment, the overlapping windows sum to
    // a constant.
    for (int i = 0; i < fftSize; ++i)
        window[(size_t) i] = (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / fftSize));

    const size_t length = std::min (input.size(), output.size());
    const size_t hop = (size_t) fftSize / 2;
    // Only whole segments are used, so a tail shorter than fftSize is ignored. An input shorter
    // than one segment leaves segments at zero.
    for (size_t start = 0; start + (size_t) fftSize <= length; start += hop)
    {
        // The transform writes into the upper half of each buffer, so both buffers are cleared
        // before every segment.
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
            // The cross spectrum is summed as complex values and its magnitude is taken only at
            // the end. Output components that are uncorrelated with the input therefore tend to
            // cancel across segments instead of adding up.
            cross[(size_t) k] += std::conj (X) * Y;
            inputPower[(size_t) k] += std::norm (X);
        }
        ++segments;
    }

    crossMagnitude.resize ((size_t) bins);
    for (int k = 0; k < bins; ++k)
        crossMagnitude[(size_t) k] = std::abs (cross[(size_t) k]);
}

// Returns the linear gain at one bin: |sum of conj(X)·Y| / sum of |X|². Out-of-range bins are
// clamped to the nearest end, and a bin with no input power gives 0.
double TransferEstimate::binGain (int bin) const
{
    const auto k = (size_t) juce::jlimit (0, (int) inputPower.size() - 1, bin);
    return inputPower[k] > 0.0 ? crossMagnitude[k] / inputPower[k] : 0.0;
}

// Averages the gain over a band widthOctaves wide, centred geometrically on frequency. Example: at
// 48 kHz with fftSize 4096, a bin is 11.72 Hz wide; for 1000 Hz and a 1/3-octave band, half ≈
// 1.1225, first = ceil(76.02) = 77 and last = floor(95.78) = 95.
double TransferEstimate::gainDbAt (double frequency, double widthOctaves) const
{
    if (segments == 0)
        return std::numeric_limits<double>::quiet_NaN();

    const double binWidth = sampleRate / fftSize;
    const double half = std::pow (2.0, 0.5 * widthOctaves);
    const int first = (int) std::ceil (frequency / half / binWidth);
    const int last = juce::jmin ((int) std::floor (frequency * half / binWidth), (int) inputPower.size() - 1);

    double cross = 0.0, power = 0.0;
    // Bin 0, the DC bin, is always excluded.
    for (int k = juce::jmax (1, first); k <= last; ++k)
    {
        cross += crossMagnitude[(size_t) k];
        power += inputPower[(size_t) k];
    }
    double gain = 0.0;
    // A band that holds fewer than two bins is interpolated instead. Example: 20 Hz with 11.72 Hz
    // bins gives position 1.707, so below = 1 and t = 0.707.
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

// The result is 100 · sqrt(sum of squared harmonic amplitudes) / fundamental amplitude. A null
// buffer, fewer than two samples or a fundamental at or below 0 Hz returns 0.
double harmonicDistortionPercent (const double* samples, int numSamples, double fundamentalHz, double sampleRate,
                                  int highestHarmonic)
{
    if (samples == nullptr || numSamples < 2 || fundamentalHz <= 0.0)
        return 0.0;

    // A Hann-windowed single DFT bin at any frequency, costing O(numSamples) per call. Every
    // amplitude uses the same window, so the window's gain cancels in the ratio.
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
    // The negated comparison also returns 0 when the amplitude is NaN.
    if (! (fundamental > 0.0))
        return 0.0;
    double harmonics = 0.0;
    // Harmonics at or above Nyquist are skipped. For 1 kHz at 48 kHz with highestHarmonic 30, the
    // loop stops after k = 23, since 24 kHz is not below 24 kHz.
    for (int k = 2; k <= highestHarmonic && k * fundamentalHz < 0.5 * sampleRate; ++k)
        harmonics += std::pow (amplitude (k * fundamentalHz), 2.0);
    return 100.0 * std::sqrt (harmonics) / fundamental;
}
} // namespace k340cli
