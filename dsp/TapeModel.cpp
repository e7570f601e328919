/*
 * Measures programme level and maps it onto a pair of model snapshots. Levels come either from
 * whole blocks through measureBlockLevel, or from fixed periods built up with accumulate and
 * closed by takePeriodLevel. Either way they go into a ring buffer whose running mean becomes the
 * averaged level. selectSegment turns that mean into two neighbouring reference points and a
 * fraction, using the thresholds for the formulation and speed.
 */
#include "dsp/TapeModel.h"

TapeModel::Thresholds TapeModel::getThresholds (int formulation, int speed) noexcept
{
    // Any nonzero formulation counts as 456, and any nonzero speed as 30 ips.
    const bool is456 = formulation != 0;
    const bool is30 = speed != 0;

    if (! is456)
        return is30 ? Thresholds { -13.9f, -19.9f, -24.6f, -40.2f }
                    : Thresholds { -12.9f, -18.9f, -22.6f, -50.0f };

    return is30 ? Thresholds { -13.9f, -17.9f, -22.2f, -50.0f }
                : Thresholds { -14.9f, -18.9f, -22.6f, -50.0f };
}

int TapeModel::historyLengthFor (int maximumBlockSize) noexcept
{
    const auto blockSize = juce::jmax (1, maximumBlockSize);
    // At 512 samples, (1024 / 512)^0.8 is about 1.741; times 16 that is 27.86, truncated to 27
    // entries.
    const auto n = (int) std::trunc (16.0 * std::pow (1024.0 / (double) blockSize, 0.8));
    // From 32768 samples up the formula gives 0; an empty history has no mean.
    return juce::jmax (1, n);
}

float TapeModel::measureBlockLevel (const juce::AudioBuffer<double>& buffer) noexcept
{
    if (buffer.getNumChannels() < 2)
        return 0.0f;

    const auto numSamples = buffer.getNumSamples();
    double levels[2];

    for (int ch = 0; ch < 2; ++ch)
    {
        double rms = 0.0;
        if (numSamples > 0)
        {
            const auto* x = buffer.getReadPointer (ch);
            double acc = 0.0;
            for (int i = 0; i < numSamples; ++i)
                acc += x[i] * x[i];
            rms = std::sqrt (acc / numSamples);
        }
        // A NaN must survive so the caller can refuse the block.
        if (std::isnan (rms))
            levels[ch] = rms;
        else
            levels[ch] = rms > 0.0 ? juce::jmax (-100.0, 20.0 * std::log10 (rms)) : -100.0;
    }

    // A NaN in either channel makes the mean NaN, and update() then refuses the block.
    return (float) ((levels[0] + levels[1]) * 0.5);
}

TapeModel::Segment TapeModel::selectSegment (float level, const Thresholds& t) noexcept
{
    Segment s;
    if (std::isnan (level))
        return s;

    s.valid = true;
    // Levels at or above t0 pin to +9 VU with fraction 0; levels below t3 pin to -4 VU.
    if (level >= t.t0)
    {
        s.lower = s.upper = Globals::plus9VU;
    }
    else if (level >= t.t1)
    {
        s.lower = Globals::plus4VU;
        s.upper = Globals::plus9VU;
        // The fraction runs from 0 at t1 to 1 at t0. For 900 at 15 ips, -15.9 dB gives (-15.9 +
        // 18.9) / 6 = 0.5.
        s.fraction = (level - t.t1) / (t.t0 - t.t1);
    }
    else if (level >= t.t2)
    {
        s.lower = Globals::zeroVU;
        s.upper = Globals::plus4VU;
        s.fraction = (level - t.t2) / (t.t1 - t.t2);
    }
    else if (level >= t.t3)
    {
        s.lower = Globals::minus4VU;
        s.upper = Globals::zeroVU;
        s.fraction = (level - t.t3) / (t.t2 - t.t3);
    }
    else
    {
        s.lower = s.upper = Globals::minus4VU;
    }
    return s;
}

void TapeModel::prepare (int maximumBlockSize)
{
    history.assign ((size_t) historyLengthFor (maximumBlockSize), 0.0f);
    resetPending = false;
    fillHistory();
}

void TapeModel::fillHistory() noexcept
{
    std::fill (history.begin(), history.end(), 0.0f);
    writeIndex = 0;
    pushesSinceResum = 0;
    sum = 0.0;
    averagedLevel = 0.0f;
}

float TapeModel::pushLevel (float levelDb) noexcept
{
    // Oldest entry goes, newest comes in: the same as shifting the history towards its start.
    sum += (double) levelDb - (double) history[writeIndex];
    history[writeIndex] = levelDb;
    // With one entry the index wraps straight back to 0, and the mean is the latest level.
    writeIndex = (writeIndex + 1) % history.size();

    if (++pushesSinceResum >= history.size())
    {
        pushesSinceResum = 0;
        sum = 0.0;
        for (auto v : history)
            sum += (double) v;
    }

    averagedLevel = (float) (sum / (double) history.size());
    return averagedLevel;
}

int TapeModel::periodFor (double sampleRate) noexcept
{
    // At 48 kHz this gives lround(1114.56) = 1115 samples per period.
    return juce::jmax (1, (int) std::lround (periodAt44k * sampleRate / 44100.0));
}

void TapeModel::prepareForPeriods()
{
    history.assign ((size_t) periodsInHistory, 0.0f);
    resetPending = false;
    fillHistory();
    periodSquares[0] = periodSquares[1] = 0.0;
    periodSamples = periodChannels = 0;
}

void TapeModel::accumulate (const juce::AudioBuffer<double>& buffer) noexcept
{
    const auto n = buffer.getNumSamples();
    // Only the last stretch's channel count is kept; if it has fewer than two channels,
    // takePeriodLevel returns 0 dB.
    periodChannels = buffer.getNumChannels();
    for (int ch = 0; ch < juce::jmin (2, periodChannels); ++ch)
    {
        const auto* x = buffer.getReadPointer (ch);
        double acc = 0.0;
        for (int i = 0; i < n; ++i)
            acc += x[i] * x[i];
        periodSquares[ch] += acc;
    }
    periodSamples += n;
}

float TapeModel::takePeriodLevel() noexcept
{
    double levels[2] { 0.0, 0.0 };
    for (int ch = 0; ch < 2; ++ch)
    {
        // A period with no samples reads as rms 0, which becomes -100 dB.
        const double rms = periodSamples > 0 ? std::sqrt (periodSquares[ch] / periodSamples) : 0.0;
        // A NaN must survive so the caller can refuse the period.
        levels[ch] = std::isnan (rms) ? rms : (rms > 0.0 ? juce::jmax (-100.0, 20.0 * std::log10 (rms)) : -100.0);
    }
    const bool stereo = periodChannels >= 2;
    // The sums are cleared even when the level is discarded as mono, which opens the next period.
    periodSquares[0] = periodSquares[1] = 0.0;
    periodSamples = 0;
    return stereo ? (float) ((levels[0] + levels[1]) * 0.5) : 0.0f;
}
