#include "dsp/SaturationEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

// The engine renders its saturators a block at a time (and two samples at once where the CPU
// allows); that must give exactly what rendering them a sample at a time gives.

namespace
{

struct SaturatorPathsTest : ::testing::Test
{
};
} // namespace

//==============================================================================
namespace
{
// Bit-for-bit, except that any NaN matches any NaN (its payload depends on operand order).
bool sameBits (double a, double b)
{
    if (std::isnan (a) || std::isnan (b))
        return std::isnan (a) && std::isnan (b);
    std::uint64_t x, y;
    std::memcpy (&x, &a, sizeof x);
    std::memcpy (&y, &b, sizeof y);
    return x == y;
}

// Edge values first (signed zeros, the clip limits, huge, infinite, NaN, subnormal), then an
// odd-length run of noise-like values, so paired loops also leave a single sample over.
std::vector<double> shaperInputs()
{
    std::vector<double> v { 0.0, -0.0, 1.0, -1.0, 3.0, -3.0, 1.0e300, -1.0e300,
                            std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN(), 1.0e-310, 0.5, -0.25 };
    juce::Random r (21);
    for (int i = 0; i < 301; ++i)
        v.push_back (6.0 * (r.nextDouble() - 0.5));
    return v;
}
} // namespace

// The engine renders its saturators a block at a time; that has to give what rendering them a
// sample at a time gives, for both shapers, held and ramping volumes and every channel.
TEST_F (SaturatorPathsTest, SaturatorBlockRenderingMatchesSampleRendering)
{
    const auto inputs = shaperInputs();
    const int n = (int) inputs.size();

    for (int mode : { 0, 1 })
        for (bool prepared : { false, true }) // prepared: 50 ms volume ramps
        {
            SCOPED_TRACE (testing::Message() << "mode " << mode << (prepared ? ", ramping" : ", held"));
            stk::Stk context;
            context.setSampleRate (48000.0);
            StageSaturator perSample (context), perBlock (context);
            for (auto* o : { &perSample, &perBlock })
            {
                o->setSatMode (mode);
                o->setDCBlockerHpfFreq (10.0f);
                if (prepared)
                    o->prepare (48000.0);
            }

            // Before the first setVolume both pass the audio through untouched.
            for (int ch : { 0, 1, 2 })
            {
                auto expected = inputs, actual = inputs;
                for (auto& x : expected)
                    perSample.render (x, ch);
                perBlock.renderBlock (actual.data(), n, ch);
                for (int i = 0; i < n; ++i)
                    ASSERT_TRUE (sameBits (actual[(size_t) i], expected[(size_t) i])) << "silent, channel " << ch << ", sample " << i;
            }

            // A fixed volume, then a change part-way through the signal (between runs).
            for (float volume : { 0.7f, 0.2f, 1.0f })
            {
                perSample.setVolume (volume);
                perBlock.setVolume (volume);
                for (int ch : { 0, 1, 2 })
                {
                    auto expected = inputs, actual = inputs;
                    for (auto& x : expected)
                        perSample.render (x, ch);
                    perBlock.renderBlock (actual.data(), 7, ch);
                    perBlock.renderBlock (actual.data() + 7, n - 7, ch);
                    for (int i = 0; i < n; ++i)
                        ASSERT_TRUE (sameBits (actual[(size_t) i], expected[(size_t) i]))
                            << "volume " << volume << ", channel " << ch << ", sample " << i;
                }
            }
        }
}

// The gain-reduction saturators get a new volume on every sample of every channel.
TEST_F (SaturatorPathsTest, SaturatorDrivenEverySampleMatchesSetVolumeThenRender)
{
    const auto inputs = shaperInputs();
    const int n = (int) inputs.size();
    const int channels = 3; // the third is never shaped, but its volume is the last one set

    std::vector<std::vector<float>> volumes ((size_t) channels);
    juce::Random r (5);
    for (auto& v : volumes)
        for (int i = 0; i < n; ++i)
            v.push_back (i % 50 == 0 ? 0.0f : 1.2f * r.nextFloat() - 0.1f); // below 0, above 1, exactly 0

    for (int mode : { 0, 1 })
        for (bool prepared : { false, true })
        {
            SCOPED_TRACE (testing::Message() << "mode " << mode << (prepared ? ", ramping" : ", held"));
            stk::Stk context;
            context.setSampleRate (44100.0);
            StageSaturator perSample (context), perBlock (context);
            for (auto* o : { &perSample, &perBlock })
            {
                o->setSatMode (mode);
                o->setDCBlockerHpfFreq (5.0f);
                if (prepared)
                    o->prepare (44100.0);
            }

            std::vector<std::vector<double>> expected ((size_t) channels, inputs), actual ((size_t) channels, inputs);
            for (int pass = 0; pass < 2; ++pass) // the second pass continues from the first one's state
            {
                for (int i = 0; i < n; ++i)
                    for (int k = 0; k < channels; ++k)
                    {
                        perSample.setVolume (volumes[(size_t) k][(size_t) i]);
                        perSample.render (expected[(size_t) k][(size_t) i], k);
                    }
                for (int k = 0; k < channels; ++k)
                    perBlock.renderAtVolumes (actual[(size_t) k].data(), volumes[(size_t) k].data(), n, k);

                for (int k = 0; k < channels; ++k)
                    for (int i = 0; i < n; ++i)
                        ASSERT_TRUE (sameBits (actual[(size_t) k][(size_t) i], expected[(size_t) k][(size_t) i]))
                            << "pass " << pass << ", channel " << k << ", sample " << i;
                EXPECT_EQ (perBlock.volume, perSample.volume);
                EXPECT_TRUE (perBlock.isRendering());
            }
        }
}
