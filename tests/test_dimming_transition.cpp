// The dimming transition that hides a change of "Tape SW", "Formula SW" or "IPS SW": it runs in
// samples on the audio thread, so the tape changes on the same sample in every render.

#include <gtest/gtest.h>

#include "ProcessorRig.h"

using namespace Globals;
using namespace soundtest;

namespace
{
constexpr double rate = 44100.0;
constexpr int step = 1323; // 30 ms at 44.1 kHz: one step of the fade
constexpr int length = 20 * step;

Stereo testSignal()
{
    juce::Random r (21);
    return makeSignal (length, [&] (int) { return 0.25 * (2.0 * r.nextDouble() - 1.0); });
}

// Runs the input in blocks of `block`, setting `param` to `value` just before sample `at`
// (a block ends there). With dimming off the tape changes at once.
// Modulation makes the sound depend a little on where blocks are cut, so renders compared bit for
// bit cut their blocks at the same samples: a multiple of the block size, or the change.
Stereo renderWithChange (const Stereo& input, int block, Param param, float value, int at, bool dimming, bool offline = true)
{
    PluginProcessor p;
    prepareProcessor (p, {}, rate, block);
    p.setNonRealtime (offline);
    p.parameterChanged (pDimFXBtn, dimming ? 1.0f : 0.0f);

    Stereo out = input;
    juce::MidiBuffer midi;
    for (int start = 0; start < length;)
    {
        if (start == at)
            setParam (p, param, value);
        const int end = start < at ? std::min (start + block, at) : std::min (start + block, length);
        double* channels[2] { out[0].data() + start, out[1].data() + start };
        juce::AudioBuffer<double> view (channels, 2, end - start);
        p.processBlock (view, midi);
        start = end;
    }
    return out;
}

bool identical (const Stereo& a, const Stereo& b)
{
    return a[0] == b[0] && a[1] == b[1];
}
} // namespace

TEST (DimmingTransitionTest, OfflineTheTapeChangesFiveStepsAfterTheSwitchWhateverTheBlockSize)
{
    const auto input = testSignal();
    struct Case { Param param; float value; };
    const Case cases[] = { { TapeSW, 1.0f }, { FormulaSW, 1.0f }, { IpsSW, 1.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (paramTable()[(size_t) c.param].name);
        // Block sizes that divide the five steps (6615 samples), so the references cut there too.
        for (const int block : { 135, 441, 1323 })
        {
            SCOPED_TRACE (block);
            const int changeAt = 5 * block;
            // Offline the fade is not heard; the change waits for its bottom, 150 ms later, and
            // sounds exactly as if the switch had been made there without dimming.
            const auto reference = renderWithChange (input, block, c.param, c.value, changeAt + 5 * step, false);
            const auto dimmed = renderWithChange (input, block, c.param, c.value, changeAt, true);
            EXPECT_TRUE (identical (dimmed, reference));
            EXPECT_FALSE (identical (dimmed, renderWithChange (input, block, c.param, c.value, changeAt + 5 * step + block, false)));
        }
    }
}

TEST (DimmingTransitionTest, InRealTimeTheGainFallsByATenthPerStepToHalfThenClimbsBack)
{
    const auto input = testSignal();
    const int changeAt = 2205;
    // Real time: the fade is heard. Before the change the reference has the old tape, after it
    // the new one, so output / reference is the transition gain.
    const auto faded = renderWithChange (input, 441, FormulaSW, 1.0f, changeAt, true, false);
    const auto before = renderWithChange (input, 441, FormulaSW, 1.0f, length, false, false);
    const auto after = renderWithChange (input, 441, FormulaSW, 1.0f, changeAt + 5 * step, false, false);

    auto gainAt = [&] (int k)
    {
        const auto i = (size_t) (changeAt + k);
        const auto& ref = k < 5 * step ? before : after;
        EXPECT_GT (std::abs (ref[0][i]), 1.0e-3) << k;
        return faded[0][i] / ref[0][i];
    };
    // Sample k after the change (k from 0) carries the gain of k + 1 samples of fade.
    EXPECT_NEAR (gainAt (0), 1.0 - 0.1 / step, 1.0e-6);
    EXPECT_NEAR (gainAt (step - 1), 0.9, 1.0e-6);
    EXPECT_NEAR (gainAt (2 * step + 440), 0.8 - 0.1 * 441 / step, 1.0e-6);
    EXPECT_NEAR (gainAt (5 * step - 1), 0.5, 1.0e-6);
    EXPECT_NEAR (gainAt (5 * step), 0.5 + 0.1 / step, 1.0e-6);
    EXPECT_NEAR (gainAt (8 * step - 1), 0.8, 1.0e-6);
    EXPECT_NEAR (gainAt (10 * step - 2), 1.0 - 0.1 / step, 1.0e-6);
    // Back at full gain the output is the new tape's exactly.
    for (size_t i = (size_t) (changeAt + 10 * step); i < (size_t) length; ++i)
        ASSERT_EQ (faded[1][i], after[1][i]) << i;
}

TEST (DimmingTransitionTest, ASwitchDuringTheClimbFadesDownAgainFromTheGainOfThatMoment)
{
    PluginProcessor p;
    prepareProcessor (p, {}, rate, 512);
    p.setNonRealtime (false);
    p.parameterChanged (pDimFXBtn, 1.0f);
    ASSERT_EQ (p.getTransitionStepSamples(), step);

    juce::AudioBuffer<float> block (2, 0);
    juce::MidiBuffer midi;
    auto run = [&] (int n)
    {
        block.setSize (2, n, false, false, true);
        block.clear();
        p.processBlock (block, midi);
    };

    setParam (p, FormulaSW, 1.0f);
    run (5 * step - 1);
    EXPECT_EQ (p.getFormulation(), 0);
    run (1);
    EXPECT_EQ (p.getFormulation(), 1);
    EXPECT_NEAR (p.getTransitionGain(), 0.5f, 1.0e-6f);

    const float climbed = 0.7f + 0.1f * 441 / step; // two steps and a third up
    run (2 * step + 441);
    EXPECT_NEAR (p.getTransitionGain(), climbed, 1.0e-6f);
    setParam (p, FormulaSW, 0.0f);
    run (1);
    EXPECT_NEAR (p.getTransitionGain(), climbed - 0.1f / step, 1.0e-6f);
    // Down a tenth per step: the third step ends below the depth, and the tape switches there.
    run (3 * step - 2);
    EXPECT_EQ (p.getFormulation(), 1);
    run (1);
    EXPECT_EQ (p.getFormulation(), 0);
    EXPECT_NEAR (p.getTransitionGain(), climbed - 0.3f, 1.0e-6f);
    run (4 * step);
    EXPECT_NEAR (p.getTransitionGain(), climbed + 0.1f, 1.0e-6f);
    run (2 * step);
    EXPECT_EQ (p.getTransitionGain(), 1.0f);
}
