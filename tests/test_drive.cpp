#include <gtest/gtest.h>

#include "ProcessorRig.h"
#include "dsp/TapeSnapshots.h"

#include <algorithm>

using namespace Globals;
using namespace soundtest;

// Driving the tape: a 1 kHz tone stepped up through the drive range (the sine's peak up to
// 0 dBFS, then "Input" up to the top of its range) behaves as tape does, and the response at
// low and high levels looks like tape.
namespace
{
constexpr double rate = 48000.0;
constexpr double twoPi = juce::MathConstants<double>::twoPi;

struct Tape
{
    const char* name;
    int formula; // "Formula SW": 0 = 900, 1 = 456
    int speed;   // "IPS SW": 0 = 15 ips, 1 = 30 ips
};
const Tape tapes[] { { "900/15", 0, 0 }, { "900/30", 0, 1 }, { "456/15", 1, 0 }, { "456/30", 1, 1 } };

Settings settingsFor (const Tape& t, Settings extra = {})
{
    extra.push_back ({ ModulationSW, 0.0f });
    extra.push_back ({ FormulaSW, (float) t.formula });
    extra.push_back ({ IpsSW, (float) t.speed });
    return extra;
}

struct Step
{
    double drive, outputDb, thdPercent, h2, h3;
    float limiterThreshold; // a model setting that rises steadily with the model's level
};

std::vector<Step> driveSweep (const Tape& tape)
{
    PluginProcessor p;
    prepareProcessor (p, settingsFor (tape), rate, 480);
    double phase = 0.0;
    const int block = 480, settleBlocks = 30, measureBlocks = 10; // 0.3 s, then 0.1 s
    std::vector<Step> steps;
    for (double drive = -30.0; drive <= 18.0 + 1e-9; drive += 2.0)
    {
        setParam (p, Input, (float) std::max (0.0, drive));
        const double amplitude = std::pow (10.0, std::min (0.0, drive) / 20.0);
        std::vector<double> captured;
        for (int b = 0; b < settleBlocks + measureBlocks; ++b)
        {
            const auto in = makeSignal (block, [&] (int i) { return amplitude * std::sin (phase + twoPi * 1000.0 * i / rate); });
            phase = std::fmod (phase + twoPi * 1000.0 * block / rate, twoPi);
            const auto out = process (p, in, block);
            if (b >= settleBlocks)
                captured.insert (captured.end(), out[0].begin(), out[0].end());
        }
        const auto n = captured.size();
        auto harmonic = [&] (int k) { return std::abs (toneAt (captured, 0, n, 1000.0 * k, rate)); };
        const double fundamental = harmonic (1);
        double sum = 0.0;
        for (int k = 2; k <= 10; ++k)
            sum += harmonic (k) * harmonic (k);
        steps.push_back ({ drive, toDb (fundamental), 100.0 * std::sqrt (sum) / fundamental,
                           harmonic (2) / fundamental, harmonic (3) / fundamental, p.getChain().getModelParameter (limiterThreshold) });
    }
    return steps;
}

// Drive at which a steadily rising quantity passes a value, interpolated between steps.
template <typename Get>
double driveWhere (const std::vector<Step>& steps, Get&& get, double value)
{
    for (size_t i = 1; i < steps.size(); ++i)
        if (get (steps[i - 1]) < value && get (steps[i]) >= value)
            return steps[i - 1].drive + 2.0 * (value - get (steps[i - 1])) / (get (steps[i]) - get (steps[i - 1]));
    return std::numeric_limits<double>::quiet_NaN();
}
} // namespace

//==============================================================================
TEST (DriveTest, MoreInputCompressesSmoothlyTowardsAMaximumWhileDistortionRises)
{
    double aboveZeroVu[2][2] {};
    for (const auto& tape : tapes)
    {
        SCOPED_TRACE (tape.name);
        const auto steps = driveSweep (tape);

        for (size_t i = 1; i < steps.size(); ++i)
        {
            SCOPED_TRACE (steps[i].drive);
            // More input never gives less output, and never more than it puts in.
            const double rise = steps[i].outputDb - steps[i - 1].outputDb;
            EXPECT_GT (rise, -0.02);
            EXPECT_LT (rise, 2.2);
            // The distortion rises steadily once it is above the noise of the quiet steps.
            if (steps[i - 1].thdPercent > 0.1)
            {
                EXPECT_GT (steps[i].thdPercent, 0.98 * steps[i - 1].thdPercent);
            }
        }
        // Towards the top the output approaches its maximum: the last 6 dB add less than 1 dB.
        EXPECT_LT (steps.back().outputDb - steps[steps.size() - 4].outputDb, 1.0);
        EXPECT_GT (steps.back().thdPercent, 10.0);

        // 3 % (the maximum output level) is passed some dB above the model's 0 VU, with the
        // third harmonic ahead of the second.
        const float zeroVuThreshold = getModelSnapshot (tape.formula, tape.speed, zeroVU)[limiterThreshold];
        const double zeroVu = driveWhere (steps, [] (const Step& s) { return (double) s.limiterThreshold; }, zeroVuThreshold);
        const double at3 = driveWhere (steps, [] (const Step& s) { return s.thdPercent; }, 3.0);
        ASSERT_TRUE (std::isfinite (zeroVu) && std::isfinite (at3)) << zeroVu << " " << at3;
        aboveZeroVu[tape.formula][tape.speed] = at3 - zeroVu;
        const auto near3 = std::min_element (steps.begin(), steps.end(), [] (const Step& a, const Step& b)
                                             { return std::abs (a.thdPercent - 3.0) < std::abs (b.thdPercent - 3.0); });
        EXPECT_GT (near3->h3, 2.0 * near3->h2);
    }

    for (int speed = 0; speed < 2; ++speed)
    {
        SCOPED_TRACE (speed);
        EXPECT_GT (aboveZeroVu[1][speed], 5.0); // 456
        EXPECT_LT (aboveZeroVu[1][speed], 8.0);
        EXPECT_GT (aboveZeroVu[0][speed], 7.5); // 900: a few dB later
        EXPECT_LT (aboveZeroVu[0][speed], 10.5);
        EXPECT_GT (aboveZeroVu[0][speed] - aboveZeroVu[1][speed], 1.5);
    }
}

//==============================================================================
namespace
{
// Gain in dB at each of the given frequencies: a sum of equal sines (fixed phases) at the given
// total RMS, settled for a second, measured over the next two.
std::vector<double> multiToneGains (const Tape& tape, const std::vector<double>& hz, double totalRmsDbfs)
{
    const double each = std::pow (10.0, totalRmsDbfs / 20.0) * std::sqrt (2.0 / (double) hz.size());
    const int settle = (int) rate, measure = 2 * (int) rate;
    const auto input = makeSignal (settle + measure, [&] (int i)
    {
        double v = 0.0;
        for (size_t k = 0; k < hz.size(); ++k)
            v += each * std::sin (twoPi * hz[k] * i / rate + 1.7 * (double) k * (double) k);
        return v;
    });
    const auto out = render (settingsFor (tape), input, rate, 512);
    std::vector<double> gains;
    for (double f : hz)
        gains.push_back (toDb (std::abs (toneAt (out[0], (size_t) settle, (size_t) measure, f, rate))
                               / std::abs (toneAt (input[0], (size_t) settle, (size_t) measure, f, rate))));
    return gains;
}
} // namespace

TEST (DriveTest, HeadBumpSitsWhereTheTapeSpeedPutsIt)
{
    std::vector<double> hz;
    for (double f = 30.0; f < 250.0; f *= std::pow (2.0, 1.0 / 12.0))
        hz.push_back (f);
    for (const auto& tape : tapes)
    {
        SCOPED_TRACE (tape.name);
        for (double level : { -36.0, -24.0 })
        {
            SCOPED_TRACE (level);
            const auto gains = multiToneGains (tape, hz, level);
            // The peak of the gains smoothed over three neighbours (a quarter octave).
            std::vector<double> smooth (gains.size());
            for (size_t k = 0; k < gains.size(); ++k)
                smooth[k] = (gains[k == 0 ? 0 : k - 1] + gains[k] + gains[std::min (k + 1, gains.size() - 1)]) / 3.0;
            const double peak = hz[(size_t) (std::max_element (smooth.begin(), smooth.end()) - smooth.begin())];
            if (tape.speed == 1)
            {
                EXPECT_GE (peak, 80.0);
                EXPECT_LE (peak, 120.0);
            }
            else
            {
                EXPECT_GE (peak, 35.0);
                EXPECT_LE (peak, 60.0);
            }
        }
    }
}

TEST (DriveTest, HighLevelTrebleLossGrowsWithFrequency)
{
    const std::vector<double> hz { 1003.0, 2011.0, 4027.0, 8053.0, 12007.0, 16001.0, 19013.0 };
    for (const auto& tape : tapes)
    {
        SCOPED_TRACE (tape.name);
        const auto quiet = multiToneGains (tape, hz, -45.0);
        const auto hot = multiToneGains (tape, hz, -8.0);
        std::vector<double> loss;
        for (size_t k = 0; k < hz.size(); ++k)
            loss.push_back ((quiet[k] - hot[k]) - (quiet[0] - hot[0])); // relative to 1 kHz
        for (size_t k = 2; k < hz.size(); ++k)
            EXPECT_GT (loss[k], loss[k - 1] - 0.1) << hz[k] << " Hz";
        EXPECT_GT (loss.back(), 1.0);
    }
}
