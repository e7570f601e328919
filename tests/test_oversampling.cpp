#include <gtest/gtest.h>

#include "ProcessorRig.h"

#include <algorithm>

using namespace Globals;
using namespace soundtest;

namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;

// Largest spectral component of x[from, from + 2^order) between 50 Hz and 20 kHz that is not
// within 50 Hz of a harmonic of f0, in dB relative to the fundamental. A Kaiser window keeps
// the fundamental's own leakage far below -150 dB.
double largestAliasDb (const std::vector<double>& x, size_t from, int order, double f0, double rate)
{
    const int n = 1 << order;
    std::vector<double> window ((size_t) n);
    juce::dsp::WindowingFunction<double>::fillWindowingTables (window.data(), (size_t) n, juce::dsp::WindowingFunction<double>::kaiser, false, 16.0);

    // A double-precision DFT through a float FFT would bury -120 dB under rounding: split the
    // signal into a coarse float part and the float residual, and transform both.
    std::vector<float> coarse ((size_t) (2 * n), 0.0f), fine ((size_t) (2 * n), 0.0f);
    for (int i = 0; i < n; ++i)
    {
        const double v = x[from + (size_t) i] * window[(size_t) i];
        coarse[(size_t) i] = (float) v;
        fine[(size_t) i] = (float) (v - (double) coarse[(size_t) i]);
    }
    juce::dsp::FFT fft (order);
    fft.performFrequencyOnlyForwardTransform (coarse.data());
    // The residual is ~2^-24 of the signal: its spectrum only matters where the coarse one is
    // as small, so the magnitude sum bounds the true value from above.
    fft.performFrequencyOnlyForwardTransform (fine.data());

    const double binHz = rate / n;
    auto magnitude = [&] (int bin) { return (double) coarse[(size_t) bin] + (double) fine[(size_t) bin]; };
    double fundamental = 0.0;
    for (int b = (int) (f0 / binHz) - 8; b <= (int) (f0 / binHz) + 8; ++b)
        fundamental = std::max (fundamental, magnitude (b));

    double worst = 0.0;
    for (int b = (int) (50.0 / binHz); b <= (int) (20000.0 / binHz); ++b)
    {
        const double hz = b * binHz;
        const double k = std::round (hz / f0);
        if (k >= 1.0 && std::abs (hz - k * f0) < 50.0)
            continue;
        worst = std::max (worst, magnitude (b));
    }
    return toDb (worst / fundamental);
}

// Largest alias of a 0 dBFS tone through 456 at 30 ips at 48 kHz (modulation and hiss off,
// so nothing else lies off the harmonics).
double aliasOfTone (double f0, int factor)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512, order = 14;
    const int settle = (int) (0.4 * rate);
    PluginProcessor p;
    p.setOversamplingFactor (factor);
    prepareProcessor (p, { { ModulationSW, 0.0f }, { FormulaSW, 1.0f }, { IpsSW, 1.0f } }, rate, block);
    const auto in = makeSignal (settle + (1 << order), [&] (int i) { return std::sin (twoPi * f0 * i / rate); });
    const auto out = process (p, in, block);
    return largestAliasDb (out[0], (size_t) settle, order, f0, rate);
}
} // namespace

TEST (Oversampling, FourTimesKeepsEveryAliasOfADrivenToneBelowMinus90dB)
{
    // Without oversampling the main saturation's strong third harmonic folds back; the 1x
    // figures show that the measurement sees those aliases.
    for (double f0 : { 5000.0, 9000.0, 13000.0, 17000.0 })
    {
        const double at1x = aliasOfTone (f0, 1), at4x = aliasOfTone (f0, 4);
        EXPECT_LT (at4x, -90.0) << f0 << " Hz";
        EXPECT_GT (at1x, -60.0) << f0 << " Hz";
    }
}

TEST (Oversampling, ResponseStaysFlatTo20kHzAt44k)
{
    // A quiet tone, so the saturation stays clean: the only difference is the filters'.
    constexpr double rate = 44100.0;
    const int length = (int) (0.4 * rate);
    auto levelAt = [&] (double hz, int factor)
    {
        PluginProcessor p;
        p.setOversamplingFactor (factor);
        prepareProcessor (p, { { ModulationSW, 0.0f } }, rate, 441);
        const auto out = process (p, makeSignal (length, [&] (int i) { return 0.03 * std::sin (twoPi * hz * i / rate); }), 441);
        return toDb (std::abs (toneAt (out[0], (size_t) length / 2, 8192, hz, rate)));
    };
    for (double hz : { 1000.0, 10000.0, 20000.0 })
    {
        const double reference = levelAt (hz, 1);
        for (int factor : { 2, 4 })
            EXPECT_NEAR (levelAt (hz, factor), reference, hz < 20000.0 ? 0.02 : 0.15) << hz << " Hz at " << factor << "x";
    }
}
