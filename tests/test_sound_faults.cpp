#include <gtest/gtest.h>

#include "ProcessorRig.h"

#include <algorithm>

using namespace Globals;
using namespace soundtest;

namespace
{
constexpr double rate = 48000.0;
constexpr double twoPi = juce::MathConstants<double>::twoPi;

// Delay of the whole chain at a tone's frequency, per window of whole periods, in microseconds.
std::vector<double> toneDelayTrack (const std::vector<double>& y, size_t from, size_t to, double hz, size_t window)
{
    std::vector<double> delays;
    double previous = 0.0, unwrap = 0.0;
    bool first = true;
    for (size_t start = from; start + window <= to; start += window)
    {
        double phase = std::arg (toneAt (y, start, window, hz, rate)) + unwrap;
        if (! first)
        {
            while (phase - previous > juce::MathConstants<double>::pi) { phase -= twoPi; unwrap -= twoPi; }
            while (previous - phase > juce::MathConstants<double>::pi) { phase += twoPi; unwrap += twoPi; }
        }
        first = false;
        previous = phase;
        delays.push_back (-phase / (twoPi * hz) * 1.0e6);
    }
    return delays;
}
} // namespace

//==============================================================================
// A fresh instance with the echo on and its time never touched repeats at the default 0.25 s
// from the first block: no silent start, no repeat diving in pitch from the 18 s maximum.
TEST (SoundFaultTest, EchoRepeatsAtItsSetTimeFromTheFirstBlock)
{
    const double burstStarts[] { 0.05, 2.05 };
    const double burstLength = 0.04, tone = 200.0;
    const int length = (int) (2.5 * rate);
    const auto input = makeSignal (length, [&] (int i)
    {
        const double t = i / rate;
        for (double s : burstStarts)
            if (t >= s && t < s + burstLength)
                return 0.1 * std::sin (twoPi * tone * (t - s));
        return 0.0;
    });

    for (int ips : { 0, 2 })
    {
        SCOPED_TRACE (ips);
        const double period = ips == 0 ? 0.25 : 0.0625;
        // Only what a user would set: "DLY Ips" at its default is never touched.
        Settings settings { { DlySW, 1.0f }, { DlyBlend, 100.0f }, { ModulationSW, 0.0f } };
        if (ips != 0)
            settings.push_back ({ DlyIps, (float) ips });
        const auto out = render (settings, input, rate, 512, 340, false);
        const auto& y = out[0];

        auto window = [&] (double from, double to) { return rms (y, (size_t) (from * rate), (size_t) (to * rate)); };
        const double first = window (burstStarts[0] + period - 0.01, burstStarts[0] + period + burstLength + 0.03);
        const double steady = window (burstStarts[1] + period - 0.01, burstStarts[1] + period + burstLength + 0.03);
        const double early = window (0.0, burstStarts[0] + period - 0.01);

        ASSERT_GT (steady, 1.0e-4);
        EXPECT_NEAR (toDb (first / steady), 0.0, 1.0);
        EXPECT_LT (toDb (early / steady), -40.0);

        // The first repeat is the tone itself, at its own pitch.
        const size_t from = (size_t) ((burstStarts[0] + period + 0.01) * rate);
        const size_t n = (size_t) (0.02 * rate); // four whole periods of 200 Hz
        const double toneLevel = std::abs (toneAt (y, from, n, tone, rate)) / std::sqrt (2.0);
        EXPECT_GT (toneLevel / rms (y, from, from + n), 0.9);

        // Where the repeat starts: the first 2 ms window above a tenth of the steady level.
        size_t onset = 0;
        for (size_t i = 0; i + 96 < y.size() && onset == 0; i += 96)
            if (rms (y, i, i + 96) > 0.1 * steady)
                onset = i;
        EXPECT_NEAR (onset / rate, burstStarts[0] + period, 0.006);
    }
}

//==============================================================================
// The modulation delay glides towards its target, which narrows the swing a little and keeps
// it sinusoidal. Measured as the delay of a 3 kHz tone through the whole chain.
TEST (SoundFaultTest, WowAndFlutterKeepTheirDelayGlide)
{
    struct Case
    {
        const char* name;
        Settings settings;
        double expectedSwingUs; // half the peak-to-peak delay swing
    };
    const Case cases[] {
        // Fast transport at its slowest and shallowest: 1.1 ms x 0.0394 = 43.3 us before the
        // glide, whose one-pole response at 1.88 Hz and 48 kHz leaves 95.9 % of it.
        { "fast 0/0", { { ModMode, 0.0f }, { Wow, 0.0f }, { Flutter, 0.0f } }, 41.6 },
        // 456 at 30 ips, Slow transport, both knobs full: 83.9 us at 3 Hz, 90.4 % after the glide.
        { "456/30 100/100", { { FormulaSW, 1.0f }, { IpsSW, 1.0f }, { ModMode, 1.0f }, { Wow, 100.0f }, { Flutter, 100.0f } }, 75.8 },
    };

    const double hz = 3000.0;
    const int length = (int) (5.0 * rate);
    const auto input = makeSignal (length, [&] (int i) { return 0.05 * std::sin (twoPi * hz * i / rate); });
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto out = render (c.settings, input, rate, 512);
        const auto track = toneDelayTrack (out[0], (size_t) (1.5 * rate), (size_t) length, hz, 48);
        const auto [lo, hi] = std::minmax_element (track.begin(), track.end());
        EXPECT_NEAR ((*hi - *lo) / 2.0, c.expectedSwingUs, c.expectedSwingUs * 0.015);
    }
}

//==============================================================================
// The same input and settings give the same output whatever the host block size.
TEST (SoundFaultTest, OutputDoesNotDependOnTheHostBlockSize)
{
    const int length = (int) (3.0 * rate);
    juce::Random noise (7);
    std::vector<double> hat ((size_t) length);
    for (auto& v : hat)
        v = noise.nextDouble() * 2.0 - 1.0;
    auto music = [&] (int i, double spread)
    {
        const double t = i / rate;
        const double bass = 0.3 * std::sin (twoPi * 41.2 * t) * (0.6 + 0.4 * std::sin (twoPi * 0.7 * t));
        const double chord = 0.06 * (std::sin (twoPi * 220.0 * t) + std::sin (twoPi * 277.2 * t + spread) + std::sin (twoPi * 329.6 * t));
        const double beat = std::fmod (t, 0.5);
        const double kick = 0.5 * std::exp (-beat * 30.0) * std::sin (twoPi * (50.0 + 100.0 * std::exp (-beat * 40.0)) * beat);
        const double hiss = beat > 0.25 && beat < 0.3 ? 0.1 * hat[(size_t) i] : 0.0;
        return bass + chord + kick + hiss;
    };
    const auto input = makeSignal (length, [&] (int i) { return music (i, 0.0); }, [&] (int i) { return music (i, 1.0); });

    struct Tape { const char* name; Settings settings; };
    const Tape tapes[] {
        { "900/15", { { ModulationSW, 0.0f } } },
        { "456/30", { { ModulationSW, 0.0f }, { FormulaSW, 1.0f }, { IpsSW, 1.0f }, { Input, 6.0f } } },
        { "defaults, wow and flutter on", {} },
    };
    for (const auto& tape : tapes)
    {
        SCOPED_TRACE (tape.name);
        const auto reference = render (tape.settings, input, rate, 512);
        for (int block : { 16, 64, 4096 })
        {
            SCOPED_TRACE (block);
            const auto out = render (tape.settings, input, rate, block);
            for (size_t ch = 0; ch < 2; ++ch)
            {
                std::vector<double> diff (out[ch].size());
                for (size_t i = 0; i < diff.size(); ++i)
                    diff[i] = out[ch][i] - reference[ch][i];
                const double residualDb = toDb (rms (diff, 0, diff.size()) / rms (reference[ch], 0, diff.size()));
                EXPECT_LT (residualDb, -110.0);
            }
        }
    }
}

// A sustained bass note keeps its level from cycle to cycle, at any level and block size.
TEST (SoundFaultTest, SustainedBassNotesDoNotWobble)
{
    struct Case { double hz, dbfs; int block; float formula, speed; };
    const Case cases[] { { 30.0, -20.0, 64, 0, 0 }, { 35.0, -10.0, 512, 0, 0 }, { 41.0, -10.0, 128, 0, 0 }, { 41.0, -30.0, 512, 0, 0 },
                         { 55.0, -3.0, 256, 0, 0 }, { 41.0, -10.0, 512, 1, 1 }, { 80.0, -16.0, 128, 1, 1 }, { 35.0, -6.0, 512, 1, 0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.hz) + " Hz at " + juce::String (c.dbfs) + " dBFS, block " + juce::String (c.block)
                      + ", formula " + juce::String (c.formula) + ", speed " + juce::String (c.speed));
        const int length = (int) (4.0 * rate);
        const double a = std::pow (10.0, c.dbfs / 20.0);
        const auto input = makeSignal (length, [&] (int i) { return a * std::sin (twoPi * c.hz * i / rate); });
        const auto out = render ({ { ModulationSW, 0.0f }, { FormulaSW, c.formula }, { IpsSW, c.speed } }, input, rate, c.block);

        // Level of each whole cycle over the last two seconds.
        const double period = rate / c.hz;
        double lo = 1e9, hi = 0.0;
        for (int k = (int) (2.0 * c.hz); (k + 1) * period < length; ++k)
        {
            const double level = rms (out[0], (size_t) std::lround (k * period), (size_t) std::lround ((k + 1) * period));
            lo = std::min (lo, level);
            hi = std::max (hi, level);
        }
        EXPECT_LT (toDb (hi / lo), 0.2);
    }
}

// The level-dependent EQ still follows the programme: after a jump from quiet to hot the
// model has moved most of the way within a few hundred milliseconds.
TEST (SoundFaultTest, TapeModelFollowsALevelJumpWithinAFewHundredMilliseconds)
{
    PluginProcessor p;
    prepareProcessor (p, { { ModulationSW, 0.0f } }, rate, 256);
    juce::Random noise (3);
    const int quiet = (int) (2.0 * rate), loud = (int) (1.5 * rate);
    const auto input = makeSignal (quiet + loud, [&] (int i) { return (i < quiet ? 0.01 : 0.9) * (noise.nextDouble() * 2.0 - 1.0); });

    // The limiter threshold runs from -6.2 dB at -4 VU to 0 dB at +9 VU on 900 at 15 ips.
    std::vector<float> threshold;
    Stereo x = input;
    juce::MidiBuffer midi;
    for (int start = 0; start < quiet + loud; start += 256)
    {
        double* channels[2] { x[0].data() + start, x[1].data() + start };
        juce::AudioBuffer<double> view (channels, 2, std::min (256, quiet + loud - start)); // the last block is short
        p.processBlock (view, midi);
        threshold.push_back (p.getChain().getModelParameter (ModelParam::limiterThreshold));
    }
    const float before = threshold[(size_t) (quiet / 256 - 1)], after = threshold.back();
    ASSERT_LT (before, -5.0f);
    ASSERT_GT (after, -0.5f);
    const auto at = [&] (double seconds) { return threshold[(size_t) ((quiet + seconds * rate) / 256)]; };
    EXPECT_GT (at (0.4) - before, 0.9f * (after - before));
    EXPECT_LT (at (0.05) - before, 0.5f * (after - before)); // a level, not a peak follower
}
