#include <gtest/gtest.h>

#include "ProcessorRig.h"
#include "plugin/StateIO.h"

#include <algorithm>
#include <cstdlib>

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

namespace
{
enum class Path { bypass, hostBypass, thru, tape };

// Output of an impulse at sample 1000 through a fresh processor at the given factor.
std::vector<double> impulseThrough (Path path, double rate, int factor, int& reportedLatency)
{
    Settings settings;
    if (path == Path::bypass)
        settings.push_back ({ Bypass, 1.0f });
    if (path == Path::thru)
        settings.push_back ({ TapeSW, 1.0f });
    if (path == Path::tape)
        settings.push_back ({ ModulationSW, 0.0f }); // the wow would move the peak
    PluginProcessor p;
    p.setOversamplingFactor (factor);
    prepareProcessor (p, settings, rate, 256);
    reportedLatency = p.getLatencySamples();

    auto signal = makeSignal (2000, [] (int i) { return i == 1000 ? 0.5 : 0.0; });
    if (path != Path::hostBypass)
        return process (p, signal, 256)[0];

    juce::MidiBuffer midi;
    for (int start = 0; start < 2000; start += 256)
    {
        double* channels[2] { signal[0].data() + start, signal[1].data() + start };
        juce::AudioBuffer<double> view (channels, 2, std::min (256, 2000 - start));
        p.processBlockBypassed (view, midi);
    }
    return signal[0];
}

size_t peakIndex (const std::vector<double>& x)
{
    return (size_t) std::distance (x.begin(), std::max_element (x.begin(), x.end(), [] (double a, double b) { return std::abs (a) < std::abs (b); }));
}
} // namespace

TEST (Oversampling, ImpulseLandsAtTheReportedLatencyInEveryPath)
{
    // With "Modulation SW" on (its default) the latency is its 1.1 ms centre plus the two
    // sections' filters: 54 host samples each at 2x, 60 at 4x.
    struct Case { double rate; int factor; int latency; };
    const Case cases[] = { { 44100.0, 1, 48 }, { 44100.0, 2, 156 }, { 44100.0, 4, 168 },
                           { 96000.0, 1, 105 }, { 96000.0, 2, 213 }, { 96000.0, 4, 225 } };
    for (const auto& c : cases)
    {
        for (auto path : { Path::bypass, Path::hostBypass, Path::thru })
        {
            int latency = 0;
            const auto out = impulseThrough (path, c.rate, c.factor, latency);
            ASSERT_EQ (latency, c.latency) << c.rate << " " << c.factor;
            EXPECT_EQ (peakIndex (out), (size_t) (1000 + latency)) << c.rate << " " << c.factor << " path " << (int) path;
            EXPECT_NEAR (out[(size_t) (1000 + latency)], 0.5, 1.0e-9);
        }

        // The tape path without modulation: only the filters' delay; its own filters spread
        // the impulse but leave the peak in place.
        int latency = 0;
        const auto out = impulseThrough (Path::tape, c.rate, c.factor, latency);
        EXPECT_EQ (latency, c.latency - TapeChain::latencyFor (true, false, c.rate));
        EXPECT_NEAR ((double) peakIndex (out), 1000.0 + latency, 1.0) << c.rate << " " << c.factor;
    }
}

TEST (Oversampling, ChangingTheFactorWhilePlayingFadesInsteadOfJumping)
{
    constexpr double rate = 48000.0, hz = 1000.0, amplitude = 0.3;
    constexpr int block = 256;
    PluginProcessor p;
    prepareProcessor (p, {}, rate, block);
    ASSERT_EQ (p.getLatencySamples(), 52);

    std::vector<double> out;
    auto run = [&] (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            const size_t start = out.size();
            const auto piece = process (p, makeSignal (block, [&] (int i) { return amplitude * std::sin (twoPi * hz * (double) (start + (size_t) i) / rate); }), block);
            out.insert (out.end(), piece[0].begin(), piece[0].end());
        }
    };
    auto largestStep = [&] (size_t from, size_t to)
    {
        double step = 0.0;
        for (size_t i = from + 1; i < to; ++i)
            step = std::max (step, std::abs (out[i] - out[i - 1]));
        return step;
    };

    run (40);
    const size_t settled = out.size();
    const double steadyStep = largestStep (settled - 4800, settled);
    const double steadyRms = rms (out, settled - 4800, settled);

    std::vector<size_t> requests;
    for (int factor : { 4, 2, 1 })
    {
        requests.push_back (out.size());
        p.setOversamplingFactor (factor); // message thread: the host hears of the new latency now
        EXPECT_EQ (p.getLatencySamples(), 52 + TapeChain::oversamplingLatencyFor (factor));
        run (20);
        EXPECT_EQ (p.getChain().getOversamplingFactor(), factor);
        // Back at full level 25 ms after the request (5 ms out, a block, the new latency, 5 ms in).
        const size_t after = requests.back() + (size_t) (0.025 * rate);
        EXPECT_NEAR (toDb (rms (out, after, after + 2400)), toDb (steadyRms), 0.3) << factor;
    }
    // A hard switch would jump by up to twice the amplitude where the latency changes.
    EXPECT_LT (largestStep (settled, out.size()), 1.1 * steadyStep);
}

TEST (Oversampling, FactorIsKeptInTheStateAndNewInstancesTakeTheMachineDefault)
{
    // Options go into the preset files: a data root of its own keeps them from other tests.
    const juce::TemporaryFile rootHolder;
    const auto root = rootHolder.getFile();
    ASSERT_TRUE (root.createDirectory());
    juce::String previous = std::getenv ("XDG_DATA_HOME");
    setenv ("XDG_DATA_HOME", root.getFullPathName().toRawUTF8(), 1);

    juce::MemoryBlock at4x, withoutEntry;
    {
        PluginProcessor p;
        EXPECT_EQ (p.getOversamplingFactor(), 1); // nothing stored anywhere: off
        p.setOversamplingFactor (3);              // not a factor: ignored
        EXPECT_EQ (p.getOversamplingFactor(), 1);
        p.setOversamplingFactor (4);
        p.getStateInformation (at4x);

        auto tree = StateIO::readState (at4x);
        for (int i = tree.getNumChildren(); --i >= 0;)
            if (tree.getChild (i).getProperty ("id").toString() == pOversampling)
                tree.removeChild (i, nullptr);
        StateIO::writeState (tree, withoutEntry);
    }

    PluginProcessor restored;
    restored.setStateInformation (at4x.getData(), (int) at4x.getSize());
    EXPECT_EQ (restored.getOversamplingFactor(), 4);
    EXPECT_EQ (restored.getLatencySamples(), 48 + 120);

    // A state from before the setting takes the machine's default, which the settings menu sets.
    restored.setStateInformation (withoutEntry.getData(), (int) withoutEntry.getSize());
    EXPECT_EQ (restored.getOversamplingFactor(), 1);
    restored.setGlobalOption (2, pOversampling, 1);
    restored.setStateInformation (withoutEntry.getData(), (int) withoutEntry.getSize());
    EXPECT_EQ (restored.getOversamplingFactor(), 2);
    EXPECT_EQ (PluginProcessor().getOversamplingFactor(), 2);

    // A preset belongs to the sound, the factor to the instance.
    restored.loadPresetState (at4x.getData(), (int) at4x.getSize());
    EXPECT_EQ (restored.getOversamplingFactor(), 2);

    setenv ("XDG_DATA_HOME", previous.toRawUTF8(), 1);
    root.deleteRecursively();
}
