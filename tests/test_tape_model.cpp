/*
 * Tests how TapeModel turns each block's level into a running average, picks the two reference
 * snapshots around that average and sends an interpolated parameter set through a callback, and
 * checks the stored snapshot tables that feed it. A Recorder callback checks that each update
 * sends every index once, in ascending order. runBlock ties the return value of update to whether
 * a full block was recorded. The later tests judge the tables through a DynamicEqDetector driven
 * at a steady level, so the gain limits they assert come from the band's real gain curve.
 */
#include <gtest/gtest.h>

#include "dsp/DynamicEqBand.h"
#include "dsp/TapeModel.h"
#include "dsp/DynamicEqDetector.h"
#include "dsp/TapeSnapshots.h"

#include <cmath>
#include <limits>
#include <vector>

using Globals::ModelSnapshot;

namespace
{
// Records what the model sends and checks that every block sends indices 0..80 in order.
struct Recorder
{
    // Compares the incoming index with the running counter, then stores the value under the index
    // it was given.
    void operator() (int index, float value)
    {
        EXPECT_EQ (index, expected) << "indices must arrive in ascending order, each once";
        ++expected;
        values[(size_t) index] = value;
    }
    // Must be called before every update, or completeBlock would count calls from earlier blocks.
    void startBlock() { expected = 0; }
    // True only when exactly numModelParams calls arrived since startBlock; the order itself is
    // checked in operator().
    bool completeBlock() const { return expected == Globals::numModelParams; }

    int expected { 0 };
    // Keeps the last value per index across blocks, so after a refused block it still holds the
    // previous full snapshot.
    ModelSnapshot values {};
};

// Constant signal of a given RMS level on every channel.
juce::AudioBuffer<double> steadyBlock (int channels, int samples, double levelDb)
{
    // Samples alternate between +A and -A with A = 10^(dB/20), so every squared sample equals A²
    // and the RMS is A for any length: -20 dB gives 0.1.
    juce::AudioBuffer<double> b (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            b.setSample (ch, i, (i % 2 == 0 ? 1.0 : -1.0) * std::pow (10.0, levelDb / 20.0));
    return b;
}

// Wraps update so that every call also checks its result: true must mean a complete block was
// sent, false must mean not a single index was sent.
bool runBlock (TapeModel& model, const juce::AudioBuffer<double>& b, int formulation, int speed, Recorder& rec)
{
    rec.startBlock();
    const bool sent = model.update (b, formulation, speed, rec);
    EXPECT_EQ (sent, rec.completeBlock());
    if (! sent)
    {
        EXPECT_EQ (rec.expected, 0) << "a refused block sends nothing";
    }
    return sent;
}

// Exact equality is intended, because at fraction 0 the snapshot values must come through
// unchanged; the ASSERT leaves this helper at the first mismatch.
void expectSnapshot (const ModelSnapshot& got, const ModelSnapshot& want)
{
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ (got[i], want[i]) << "index " << i;
}
} // namespace

// ---------------------------------------------------------------------------------------------

TEST (TapeModelTest, HistoryLengthFollowsBlockSizeAndNeverEmpties)
{
    // Shorter blocks get more history entries. From 16384 samples up the length bottoms out at 1,
    // and a block size of 0 maps to 4096.
    struct Case { int blockSize, expected; };
    const Case cases[] { { 64, 147 }, { 512, 27 }, { 1024, 16 }, { 8192, 3 },
                         { 16384, 1 }, { 32768, 1 }, { 65536, 1 }, { 0, 4096 } };
    for (const auto c : cases)
        EXPECT_EQ (TapeModel::historyLengthFor (c.blockSize), c.expected) << c.blockSize;

    // With the largest blocks the model still has a level to work with.
    TapeModel model;
    // With a single entry, one push replaces the whole history, so the average equals the block's
    // own -30 dB at once.
    model.prepare (65536);
    EXPECT_EQ (model.getHistoryLength(), 1);
    Recorder rec;
    EXPECT_TRUE (runBlock (model, steadyBlock (2, 64, -30.0), 0, 0, rec));
    EXPECT_NEAR (model.getAveragedLevel(), -30.0f, 1e-4);
}

TEST (TapeModelTest, ThresholdsPerFormulationAndSpeed)
{
    // Per formulation and speed, t0 to t3 descend. They are compared with exact float equality, so
    // the table literals must match.
    struct Case { int formulation, speed; float t0, t1, t2, t3; };
    const Case cases[] {
        { 0, 0, -12.9f, -18.9f, -22.6f, -50.0f }, // 900, 15 ips
        { 0, 1, -13.9f, -19.9f, -24.6f, -40.2f }, // 900, 30 ips
        { 1, 0, -14.9f, -18.9f, -22.6f, -50.0f }, // 456, 15 ips
        { 1, 1, -13.9f, -17.9f, -22.2f, -50.0f }, // 456, 30 ips
    };
    for (const auto c : cases)
    {
        const auto t = TapeModel::getThresholds (c.formulation, c.speed);
        EXPECT_EQ (t.t0, c.t0);
        EXPECT_EQ (t.t1, c.t1);
        EXPECT_EQ (t.t2, c.t2);
        EXPECT_EQ (t.t3, c.t3);
    }
}

TEST (TapeModelTest, SegmentSelectionAtAndBetweenThresholds)
{
    using namespace Globals;
    // Fractions are measured up from the lower threshold. For example, -15.9 lies between t1 =
    // -18.9 and t0 = -12.9, giving 3/6 = 0.5; -20.75 gives 1.85/3.7 = 0.5; -36.3 gives 13.7/27.4 =
    // 0.5.
    const auto t = TapeModel::getThresholds (0, 0); // 900, 15 ips
    struct Case { float level; int lower, upper; float fraction; };
    // At or above t0 both ends are +9 VU, and below t3 both are -4 VU. A value exactly on a lower
    // threshold, such as -18.9, belongs to the segment above it with fraction 0.
    const Case cases[] {
        { 0.0f, plus9VU, plus9VU, 0.0f },
        { -12.9f, plus9VU, plus9VU, 0.0f },  // exactly t0: the +9 VU snapshot as is
        { -15.9f, plus4VU, plus9VU, 0.5f },
        { -18.9f, plus4VU, plus9VU, 0.0f },
        { -20.75f, zeroVU, plus4VU, 0.5f },
        { -22.6f, zeroVU, plus4VU, 0.0f },
        { -36.3f, minus4VU, zeroVU, 0.5f },
        { -50.0f, minus4VU, zeroVU, 0.0f },  // exactly t3: bottom segment, fraction 0
        { -50.01f, minus4VU, minus4VU, 0.0f },
        { -100.0f, minus4VU, minus4VU, 0.0f },
    };
    for (const auto c : cases)
    {
        const auto s = TapeModel::selectSegment (c.level, t);
        EXPECT_TRUE (s.valid);
        EXPECT_EQ (s.lower, c.lower) << c.level;
        EXPECT_EQ (s.upper, c.upper) << c.level;
        EXPECT_NEAR (s.fraction, c.fraction, 1e-5) << c.level;
    }
    // NaN compares false against every threshold, so it must come back as an invalid segment
    // rather than fall into either end.
    EXPECT_FALSE (TapeModel::selectSegment (std::numeric_limits<float>::quiet_NaN(), t).valid);
}

TEST (TapeModelTest, BlockLevelMeasurement)
{
    const double a = std::pow (10.0, -20.0 / 20.0);
    auto stereo = steadyBlock (2, 256, -20.0);
    EXPECT_NEAR (TapeModel::measureBlockLevel (stereo), -20.0f, 1e-4);

    // The mean of -20 and -100 dB is -60. The channel levels are averaged in dB, not in power, and
    // a silent channel is floored at -100.
    stereo.clear (1, 0, 256); // one silent channel counts as -100 dB in the mean
    EXPECT_NEAR (TapeModel::measureBlockLevel (stereo), -60.0f, 1e-4);

    juce::AudioBuffer<double> silent (2, 256);
    silent.clear();
    // All-silent and zero-length stereo blocks both give the -100 dB floor.
    EXPECT_EQ (TapeModel::measureBlockLevel (silent), -100.0f);
    EXPECT_EQ (TapeModel::measureBlockLevel (juce::AudioBuffer<double> (2, 0)), -100.0f);

    // A one-channel block reads 0 dB whatever its content, and so does an empty mono block. This
    // is what keeps mono on the +9 VU snapshot in MonoAlwaysStaysOnPlusNine.
    EXPECT_EQ (TapeModel::measureBlockLevel (steadyBlock (1, 256, -20.0)), 0.0f);
    EXPECT_EQ (TapeModel::measureBlockLevel (juce::AudioBuffer<double> (1, 0)), 0.0f);

    // Only channels 0 and 1 count.
    auto three = steadyBlock (3, 256, -20.0);
    // Raising channel 2 to 0 dB leaves the result at -20, which shows that a third channel is
    // ignored.
    three.applyGain (2, 0, 256, 1.0 / a);
    EXPECT_NEAR (TapeModel::measureBlockLevel (three), -20.0f, 1e-4);
}

TEST (TapeModelTest, AverageIsTheMeanOfTheLastEntries)
{
    TapeModel model;
    // 1024-sample blocks give 16 entries, as pinned in the history-length cases above.
    model.prepare (1024); // 16 entries
    const int n = model.getHistoryLength();
    ASSERT_EQ (n, 16);

    // A fresh history holds zeros.
    EXPECT_NEAR (model.pushLevel (-32.0f), -2.0f, 1e-6);

    std::vector<float> pushed { -32.0f };
    for (int k = 0; k < 10 * n + 5; ++k)
    {
        // Levels step through 101 values from -100 dB up to about -3.7 dB. The 10n+5 pushes wrap
        // the history ring many times.
        const float level = -100.0f + 97.3f * (float) ((k * 37) % 101) / 101.0f;
        pushed.push_back (level);
        const float averaged = model.pushLevel (level);
        double expected = 0.0;
        for (int j = 0; j < n; ++j)
        {
            const int idx = (int) pushed.size() - 1 - j;
            // Entries older than the first push count as zero, matching the zero-filled history
            // after prepare.
            expected += idx >= 0 ? pushed[(size_t) idx] : 0.0;
        }
        ASSERT_NEAR (averaged, expected / n, 1e-4) << "push " << k;
    }
}

TEST (TapeModelTest, InterpolatedBandTwoFrequencyAtMinus20Point75Db)
{
    TapeModel model;
    model.prepare (512);
    Recorder rec;
    const auto block = steadyBlock (2, 512, -20.75);
    // Filling all 27 entries with -20.75 flushes the initial zeros, so the average is exactly the
    // midpoint of the 0 VU / +4 VU segment for 900 at 15 ips.
    for (int b = 0; b < model.getHistoryLength(); ++b)
        ASSERT_TRUE (runBlock (model, block, 0, 0, rec));

    EXPECT_FLOAT_EQ (model.getAveragedLevel(), -20.75f);
    const auto s = model.getLastSegment();
    EXPECT_EQ (s.lower, Globals::zeroVU);
    EXPECT_EQ (s.upper, Globals::plus4VU);
    EXPECT_NEAR (s.fraction, 0.5f, 1e-5);
    // Index 14 for 900/15 is 43.84 at 0 VU and 51.05 at +4 VU, so half of each gives 47.445; index
    // 75 is interpolated the same way.
    EXPECT_NEAR (rec.values[14], 47.445f, 1e-3); // midway between 43.84 and 51.05
    EXPECT_NEAR (rec.values[75], -3.65f, 1e-4);  // limiter threshold midway between -4.7 and -2.6
}

TEST (TapeModelTest, StartsOnPlusNineAfterPrepareAndAfterReset)
{
    TapeModel model;
    model.prepare (512);
    Recorder rec;

    // Silence right after preparing: the zero-filled history still reads hot.
    juce::AudioBuffer<double> silence (2, 512);
    silence.clear();
    // The zeros in a fresh history average 0 dB, which is at or above t0, so the first block
    // selects +9 VU even though the input is silent.
    ASSERT_TRUE (runBlock (model, silence, 1, 0, rec));
    expectSnapshot (rec.values, Globals::F_456_15IPS_plus9VU);

    // 200 silent blocks is far more than the 27 entries, so the average settles at -100 dB, below
    // t3, which selects -4 VU.
    for (int b = 0; b < 200; ++b)
        runBlock (model, silence, 1, 0, rec);
    expectSnapshot (rec.values, Globals::F_456_15IPS_minus4VU);

    // A tape-switch change refills the history: the next block starts from 0 dB again.
    model.requestReset();
    // Formulation and speed change together with the reset. The refilled history holds 26 zeros
    // and one -100, giving -100/27 ≈ -3.7 dB. That is still above the 900/30 t0 of -13.9, so +9 VU
    // is expected.
    ASSERT_TRUE (runBlock (model, silence, 0, 1, rec));
    expectSnapshot (rec.values, Globals::F_900_30IPS_plus9VU);
    EXPECT_NEAR (model.getAveragedLevel(), -100.0f / 27.0f, 1e-4);
}

TEST (TapeModelTest, MonoAlwaysStaysOnPlusNine)
{
    TapeModel model;
    model.prepare (256);
    Recorder rec;
    for (double level : { -100.0, -60.0, -20.0, 0.0 })
    {
        const auto mono = steadyBlock (1, 256, level);
        // Since one channel measures 0 dB, the average never leaves 0 and every level sends the
        // same +9 VU snapshot.
        for (int b = 0; b < 100; ++b)
            ASSERT_TRUE (runBlock (model, mono, 1, 1, rec));
        expectSnapshot (rec.values, Globals::F_456_30IPS_plus9VU);
    }
}

TEST (TapeModelTest, NonFiniteBlockSendsNothingAndLeavesHistoryAlone)
{
    // The reference model gets the same steady blocks without the bad ones, and serves as the
    // expected history state.
    TapeModel model, reference;
    model.prepare (512);
    reference.prepare (512);
    Recorder rec;

    const auto steady = steadyBlock (2, 512, -30.0);
    for (int b = 0; b < 5; ++b)
    {
        runBlock (model, steady, 0, 0, rec);
        runBlock (reference, steady, 0, 0, rec);
    }

    for (double bad : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        auto poisoned = steadyBlock (2, 512, -30.0);
        // A single non-finite sample anywhere in channel 1 is enough for update to refuse the
        // whole block.
        poisoned.setSample (1, 100, bad);
        EXPECT_FALSE (runBlock (model, poisoned, 0, 0, rec));
    }

    // Afterwards the model carries on exactly as if the bad blocks never came.
    for (int b = 0; b < 40; ++b)
    {
        ASSERT_TRUE (runBlock (model, steady, 0, 0, rec));
        runBlock (reference, steady, 0, 0, rec);
        // Exact equality at every step holds only if the refused blocks neither pushed a level nor
        // moved the history position.
        ASSERT_FLOAT_EQ (model.getAveragedLevel(), reference.getAveragedLevel());
    }
}

TEST (TapeModelTest, SettingsReachTheBandsThroughTheirOperations)
{
    // The model sends release before attack and knee before ratio; the band must get each
    // value into the right place.
    DynamicEqBand bands[Globals::numModelBands];
    for (auto& b : bands)
        b.prepare ({ 48000.0, 512, 2 });

    const auto& snap = Globals::F_900_15IPS_plus4VU;
    // A fraction of 0 sends the snapshot itself. Indices below numModelBands × numBandParams are
    // routed to band index/numBandParams, using the operation mapped from index%numBandParams, and
    // the remaining indices are dropped.
    TapeModel::send (snap, snap, 0.0f, [&] (int index, float value) {
        if (index < Globals::numModelBands * Globals::numBandParams)
            bands[index / Globals::numBandParams].parameterChanged (
                DynamicEqBand::operationForModelPosition (index % Globals::numBandParams), value);
    });

    for (int k = 0; k < Globals::numModelBands; ++k)
    {
        const auto* v = snap.data() + k * Globals::numBandParams;
        const auto& band = bands[k];
        // A zero in position 0 must leave the filter bypassed. The checks alternate between the
        // left and right detectors, and the detector fields are compared as double.
        EXPECT_EQ (band.filter.bypassed, v[0] == 0.0f);
        EXPECT_EQ (band.filter.frequency[0], v[1]);
        EXPECT_EQ (band.filter.q[1], v[2]);
        EXPECT_EQ (band.getSetting (DynamicEqBand::opGain), v[3]);
        EXPECT_EQ (band.getSetting (DynamicEqBand::opDynamicMode), v[4]);
        EXPECT_EQ (band.leftDetector.threshold, (double) v[5]);
        EXPECT_EQ (band.rightDetector.release, (double) v[6]);
        EXPECT_EQ (band.leftDetector.attack, (double) v[7]);
        EXPECT_EQ (band.rightDetector.kneeWidth, (double) v[8]);
        EXPECT_EQ (band.leftDetector.ratio, (double) v[9]);
        EXPECT_EQ (band.sideChainLowPass.frequency[0], v[10]);
        EXPECT_EQ (band.sideChainHighPass.frequency[1], v[11]);
        EXPECT_EQ (band.getSetting (DynamicEqBand::opSolo), v[12]);
    }
}

// ---------------------------------------------------------------------------------------------

namespace
{
struct Set { int formulation, speed; const char* name; };
// The order 456/15, 456/30, 900/15, 900/30 is the column order of the FixedRowsAreExact rows.
// Formulation 1 is 456 and formulation 0 is 900.
const Set kSets[] { { 1, 0, "456/15" }, { 1, 1, "456/30" }, { 0, 0, "900/15" }, { 0, 1, "900/30" } };

// The level index runs 0 to 3 for -4, 0, +4 and +9 VU, as in the lookup table below.
const ModelSnapshot& snap (const Set& s, int level) { return Globals::getModelSnapshot (s.formulation, s.speed, level); }

// Band k's settled filter gain (dB) for a steady detector level, from the band's real detector.
double bandGainDb (const float* v, int k, double detectorDb)
{
    // Positions 3, 4, 5, 8 and 9 within band k are the static gain, dynamic mode, threshold, knee
    // width and ratio.
    const float* p = v + k * Globals::numBandParams;
    DynamicEqDetector<double> det;
    det.threshold = p[5];
    det.kneeWidth = p[8];
    det.ratio = p[9];
    // Zero attack and release let a single sample reach the settled gain.
    det.attack = det.release = 0.0;
    det.prepare ({ 48000.0, 512, 1 });
    const double g = 20.0 * std::log10 (det.processSampleAnfGetGain (std::pow (10.0, detectorDb / 20.0)));
    // In mode 1 the detector's dB gain is added to the static gain; in any other mode it is
    // subtracted.
    return p[4] == 1.0f ? p[3] + g : p[3] - g;
}
} // namespace

TEST (TapeSnapshotsTest, LookupFindsEveryNamedTable)
{
    using namespace Globals;
    // Indexed as [formulation][speed][level]. Addresses are compared, so the lookup must return
    // references to the named tables themselves.
    const ModelSnapshot* expected[2][2][4] {
        { { &F_900_15IPS_minus4VU, &F_900_15IPS_0VU, &F_900_15IPS_plus4VU, &F_900_15IPS_plus9VU },
          { &F_900_30IPS_minus4VU, &F_900_30IPS_0VU, &F_900_30IPS_plus4VU, &F_900_30IPS_plus9VU } },
        { { &F_456_15IPS_minus4VU, &F_456_15IPS_0VU, &F_456_15IPS_plus4VU, &F_456_15IPS_plus9VU },
          { &F_456_30IPS_minus4VU, &F_456_30IPS_0VU, &F_456_30IPS_plus4VU, &F_456_30IPS_plus9VU } }
    };
    for (int f = 0; f < 2; ++f)
        for (int s = 0; s < 2; ++s)
            for (int l = 0; l < 4; ++l)
                EXPECT_EQ (&getModelSnapshot (f, s, l), expected[f][s][l]) << f << s << l;
}

TEST (TapeSnapshotsTest, EveryValueInsideItsRange)
{
    // The measured ranges, widened where driving the tape asked for more: a 30 ips head bump
    // at 80-120 Hz with a dip under it (static gains, oomph frequency), self-erasure that grows
    // up to 20 kHz (band frequency) and a main saturation whose first stage is fully in.
    struct Range { float lo, hi; };
    const Range bandRanges[Globals::numBandParams] {
        { 0.0f, 1.0f },       // active
        { 24.12f, 19000.0f }, // frequency
        { 0.24f, 3.69f },     // Q
        { -0.8f, 1.8f },      // static gain
        { 0.0f, 1.0f },       // dynamic mode
        { -36.6f, -9.4f },    // threshold
        { 3.8f, 229.1f },
        { 5.1f, 182.3f },
        { 0.2f, 6.8f },
        { 1.2f, 4.1f },
        { 120.0f, 20000.0f }, // detector low-pass
        { 10.0f, 927.24f },   // detector high-pass
        { 0.0f, 0.0f },       // solo
    };
    const Range otherRanges[16] {
        { 6, 16 }, { 1, 9 }, { 1, 1 }, { 1, 1 }, { 3, 4 }, { 0.35f, 30.45f }, { 1, 1 }, { 21.7f, 50.0f },
        { 37, 89 }, { 1, 1 }, { -7.1f, 0 }, { 3, 4.1f }, { 100, 100 }, { 0.19f, 2.84f }, { 0, 1 }, { 0, 1 },
    };
    for (const auto& s : kSets)
        for (int l = 0; l < 4; ++l)
        {
            const auto& v = snap (s, l);
            for (int i = 0; i < Globals::numModelParams; ++i)
            {
                // The first 65 indices are five bands of 13, checked by position within the band;
                // indices 65 to 80 each have their own range.
                const auto r = i < 65 ? bandRanges[i % 13] : otherRanges[i - 65];
                EXPECT_GE (v[(size_t) i], r.lo) << s.name << " level " << l << " index " << i;
                EXPECT_LE (v[(size_t) i], r.hi) << s.name << " level " << l << " index " << i;
            }
            // Only band 2 of 456 at 15 ips, 0 VU is switched off.
            for (int k = 0; k < Globals::numModelBands; ++k)
                EXPECT_EQ (v[(size_t) (13 * k)], (s.formulation == 1 && s.speed == 0 && l == 1 && k == 1) ? 0.0f : 1.0f);
            // Modes and the stepped settings never differ within one formulation and speed, so
            // interpolation cannot land between two of them.
            for (int i : { 4, 17, 30, 43, 56, 69, 79, 80 })
                EXPECT_EQ (v[(size_t) i], snap (s, 0)[(size_t) i]) << s.name << " index " << i;
        }
}

TEST (TapeSnapshotsTest, FixedRowsAreExact)
{
    // Column si × 4 + l picks formulation/speed set si at level l.
    struct Row { int index; float v[16]; }; // 456/15, 456/30, 900/15, 900/30; each -4, 0, +4, +9 VU
    const Row rows[] {
        { 14, { 62.89f, 43.84f, 62.89f, 62.89f, 85.62f, 79.58f, 79.58f, 79.58f, 47.34f, 43.84f, 51.05f, 51.05f, 91.6f, 91.6f, 91.6f, 91.6f } },
        { 65, { 10, 9, 10, 10, 16, 16, 16, 16, 11, 10, 7, 7, 6, 9, 11, 11 } },
        { 66, { 1, 3, 1, 1, 9, 9, 9, 9, 2, 2, 2, 2, 3, 3, 3, 3 } },
        { 70, { 1.14f, 1.14f, 1.14f, 1.14f, 3.98f, 12.94f, 12.94f, 12.94f, 30.45f, 0.35f, 0.35f, 0.35f, 0.35f, 0.35f, 0.35f, 0.35f } },
        { 75, { -7.1f, -4.6f, -2.8f, 0, -4, -3.6f, -2, 0, -6.2f, -4.7f, -2.6f, 0, -6.2f, -3, -1.4f, 0 } },
        // The main saturation is the tape's own curve, the same at every level: how hard it is
        // driven comes from the signal.
        { 77, { 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100 } },
        { 78, { 0.38f, 1.49f, 0.38f, 0.38f, 0.2f, 0.19f, 0.19f, 0.19f, 2.24f, 2.24f, 2.74f, 2.74f, 2.84f, 2.84f, 2.84f, 2.84f } },
        { 79, { 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0 } },
    };
    for (int si = 0; si < 4; ++si)
        for (int l = 0; l < 4; ++l)
        {
            const auto& v = snap (kSets[si], l);
            for (const auto& r : rows)
                EXPECT_EQ (v[(size_t) r.index], r.v[si * 4 + l]) << kSets[si].name << " level " << l << " index " << r.index;
            // Indices 67, 68, 71 and 74 are 1 in every table, and each band's solo position (13k +
            // 12) is 0.
            for (int i : { 67, 68, 71, 74 })
                EXPECT_EQ (v[(size_t) i], 1.0f);
            for (int k = 0; k < Globals::numModelBands; ++k)
                EXPECT_EQ (v[(size_t) (13 * k + 12)], 0.0f);
        }
}

TEST (TapeSnapshotsTest, BandGainsStayWithinSixDbAtAnyLevel)
{
    // Every snapshot and every point between neighbours, detector levels up to 0 dBFS RMS.
    for (const auto& s : kSets)
        for (int l = 0; l < 3; ++l)
            for (int step = 0; step <= 10; ++step)
            {
                ModelSnapshot v {};
                // Steps 0 to 10 cover both ends of each of the three segments, so step 10 of one
                // segment repeats step 0 of the next.
                TapeModel::send (snap (s, l), snap (s, l + 1), (float) step / 10.0f,
                                 [&] (int i, float x) { v[(size_t) i] = x; });
                for (int k = 0; k < Globals::numModelBands; ++k)
                    for (int level = -100; level <= 0; ++level)
                    {
                        // Each band is swept from -100 to 0 dB in 1 dB steps; one gain outside ±6
                        // dB stops the test.
                        const double g = bandGainDb (v.data(), k, level);
                        ASSERT_LE (std::abs (g), 6.0) << s.name << " segment " << l << " step " << step
                                                      << " band " << k + 1 << " level " << level;
                    }
            }
}

TEST (TapeSnapshotsTest, BehavesLikeTapeAsTheLevelRises)
{
    constexpr double detector = -20.0; // a hot programme in the detector's band
    for (int l = 0; l < 4; ++l)
        for (int f = 0; f < 2; ++f)
        {
            const auto& at15 = Globals::getModelSnapshot (f, 0, l);
            const auto& at30 = Globals::getModelSnapshot (f, 1, l);
            // Head bump (band 2): higher and broader at 30 ips, and it lifts with level.
            EXPECT_GT (at30[14], at15[14]);
            EXPECT_LT (at30[15], at15[15]);
            EXPECT_GT (bandGainDb (at15.data(), 1, detector), 1.0);
            EXPECT_GT (bandGainDb (at30.data(), 1, detector), bandGainDb (at15.data(), 1, detector));
            // Self-erasure (band 5): stronger at 15 ips.
            EXPECT_LT (bandGainDb (at15.data(), 4, detector), bandGainDb (at30.data(), 4, detector));
            // Gentle low-mid warmth (band 3).
            for (const auto* v : { &at15, &at30 })
            {
                const double warmth = bandGainDb (v->data(), 2, detector);
                EXPECT_GT (warmth, 0.0);
                EXPECT_LT (warmth, 1.5);
            }
        }

    for (const auto& s : kSets)
        for (int l = 0; l < 4; ++l)
        {
            // Self-erasure grows from one reference level to the next and with the signal.
            if (l > 0)
            {
                // Growing self-erasure shows up as a lower band 5 gain, meaning more cut, at each
                // higher reference level.
                EXPECT_LT (bandGainDb (snap (s, l).data(), 4, detector), bandGainDb (snap (s, l - 1).data(), 4, detector)) << s.name;
            }
            // A louder detector input of -10 dB must cut band 5 more than -20 dB does.
            EXPECT_LT (bandGainDb (snap (s, l).data(), 4, -10.0), bandGainDb (snap (s, l).data(), 4, detector)) << s.name;
        }

    // 456 compresses and colours more than 900 at the same speed and level.
    for (int speed = 0; speed < 2; ++speed)
        for (int l = 0; l < 4; ++l)
        {
            const auto& f456 = Globals::getModelSnapshot (1, speed, l);
            const auto& f900 = Globals::getModelSnapshot (0, speed, l);
            EXPECT_LT (bandGainDb (f456.data(), 4, detector), bandGainDb (f900.data(), 4, detector));
            for (int k = 0; k < Globals::numModelBands; ++k)
                EXPECT_LT (f456[(size_t) (13 * k + 5)], f900[(size_t) (13 * k + 5)]) << "threshold of band " << k + 1;
            // Colour is the sum of the absolute band gains, so boosts and cuts both count towards
            // it.
            double colour456 = 0.0, colour900 = 0.0;
            for (int k = 0; k < Globals::numModelBands; ++k)
            {
                colour456 += std::abs (bandGainDb (f456.data(), k, detector));
                colour900 += std::abs (bandGainDb (f900.data(), k, detector));
            }
            EXPECT_GT (colour456, colour900) << "speed " << speed << " level " << l;
        }
}
