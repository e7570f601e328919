#pragma once

// A whole processor driven as a host would: parameters through the value tree state, prepare,
// then fixed-size blocks. Shared by the sound tests, which measure only what comes out.

#include "plugin/PluginProcessor.h"

#include <array>
#include <cmath>
#include <complex>
#include <functional>
#include <utility>
#include <vector>

namespace soundtest
{
using Settings = std::vector<std::pair<Globals::Param, float>>;

inline void setParam (PluginProcessor& p, Globals::Param index, float value)
{
    auto* param = p.getValueTreeState().getParameter (*Globals::paramTable()[(size_t) index].id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

// Every parameter at its table default (the machine's Default preset may differ), hiss off,
// then the given settings; stereo, offline, seeded and prepared. Without `tableDefaults` only
// the given settings are touched, as a fresh instance in a host or the render tool has it.
inline void prepareProcessor (PluginProcessor& p, const Settings& settings, double rate, int block, std::uint64_t seed = 340,
                              bool tableDefaults = true)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    p.setBusesLayout (layout);
    p.setNonRealtime (true);
    p.setRandomSeed (seed);
    const auto& table = Globals::paramTable();
    for (int i = 0; tableDefaults && i < Globals::NumParams; ++i)
        if (i != Globals::HissDim)
            setParam (p, (Globals::Param) i, table[(size_t) i].defaultValue);
    if (tableDefaults)
        setParam (p, Globals::HissLevel, 0.0f);
    for (const auto& [index, value] : settings)
        setParam (p, index, value);
    p.setRateAndBufferSizeDetails (rate, block);
    p.prepareToPlay (rate, block);
}

// Stereo signal, one vector per channel.
using Stereo = std::array<std::vector<double>, 2>;

inline Stereo makeSignal (int length, const std::function<double (int)>& left, const std::function<double (int)>& right = {})
{
    Stereo s;
    for (int ch = 0; ch < 2; ++ch)
    {
        s[(size_t) ch].resize ((size_t) length);
        for (int i = 0; i < length; ++i)
            s[(size_t) ch][(size_t) i] = ch == 1 && right ? right (i) : left (i);
    }
    return s;
}

// Runs the signal through in blocks of `block` samples (double precision entry point).
inline Stereo process (PluginProcessor& p, const Stereo& input, int block)
{
    Stereo out = input;
    juce::MidiBuffer midi;
    const int total = (int) input[0].size();
    for (int start = 0; start < total; start += block)
    {
        const int n = std::min (block, total - start);
        double* channels[2] { out[0].data() + start, out[1].data() + start };
        juce::AudioBuffer<double> view (channels, 2, n);
        p.processBlock (view, midi);
    }
    return out;
}

// A fresh processor, prepared with the settings, run over the input.
inline Stereo render (const Settings& settings, const Stereo& input, double rate, int block, std::uint64_t seed = 340,
                      bool tableDefaults = true)
{
    PluginProcessor p;
    prepareProcessor (p, settings, rate, block, seed, tableDefaults);
    return process (p, input, block);
}

inline double rms (const std::vector<double>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += x[i] * x[i];
    return to > from ? std::sqrt (sum / (double) (to - from)) : 0.0;
}

inline double toDb (double v) { return v > 0.0 ? 20.0 * std::log10 (v) : -200.0; }

// Complex amplitude of a tone at `hz` over [from, from + length), Hann windowed and scaled so a
// sine of peak A reads A. Use a window of whole periods for a clean phase.
inline std::complex<double> toneAt (const std::vector<double>& x, size_t from, size_t length, double hz, double rate)
{
    std::complex<double> sum;
    double weight = 0.0;
    for (size_t i = 0; i < length; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * (double) i / (double) length);
        sum += x[from + i] * w * std::polar (1.0, -juce::MathConstants<double>::twoPi * hz * (double) (from + i) / rate);
        weight += w;
    }
    return 2.0 * sum / weight;
}
} // namespace soundtest
