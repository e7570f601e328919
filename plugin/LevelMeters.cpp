/*
 * Carries the meter levels from the audio thread to the message thread through atomics only.
 * measureRms() and measurePeak() raise per-tick maxima. advance() moves those maxima into the
 * shown values once per tick and runs the peak release ramp. prepare() must run before any of
 * these.
 */
#include "plugin/LevelMeters.h"

#include "dsp/AudioBuffers.h"
#include "dsp/Decibels.h"

namespace
{
// Raises an atomic maximum without a lock.
void raise (std::atomic<double>& target, double value) noexcept
{
    double current = target.load (std::memory_order_relaxed);
    // On failure compare_exchange_weak reloads current, so the loop stops once another thread has
    // stored something at least as high.
    while (value > current && ! target.compare_exchange_weak (current, value))
    {
    }
}
} // namespace

void LevelMeters::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    for (auto& r : rms)
    {
        r.history.fill (0.0f);
        r.accumulated.store (floorDb);
        r.shown.store (floorDb);
        r.fresh.store (false);
    }
    for (auto& p : peaks)
    {
        p.smoother.reset (sampleRate, 0.5);
        p.smoother.setCurrentAndTargetValue (floorDb);
        // The -1000 sentinel means no block has been measured since the last tick.
        p.pending.store (-1000.0);
        p.shown.store (floorDb);
    }
}

void LevelMeters::measureRms (const juce::AudioBuffer<double>& buffer, int channel, Meter meter) noexcept
{
    auto& record = rms[(size_t) meter];
    const int n = buffer.getNumSamples();
    double level = -100.0;
    if (n > 0 && channel < buffer.getNumChannels() && ! buffer.hasBeenCleared())
        level = gainToDb (channelRms (buffer, channel, n));

    auto& h = record.history;
    // Shifts the eight-entry history left by one and appends this block. The mean is taken over dB
    // values, not power.
    for (int i = 0; i < rmsHistoryLength - 1; ++i)
        h[(size_t) i] = h[(size_t) i + 1];
    h[rmsHistoryLength - 1] = (float) level;

    double sum = 0.0;
    for (float v : h)
        sum += v;
    // accumulated starts each tick at floorDb and can only rise, so a mean below the floor, such
    // as -100 dB of silence, shows as -63 dB.
    raise (record.accumulated, sum / rmsHistoryLength);
    record.fresh.store (true, std::memory_order_release);
}

void LevelMeters::measurePeak (const juce::AudioBuffer<double>& buffer, int channel, Meter meter) noexcept
{
    double level = -100.0;
    if (! buffer.hasBeenCleared() && channel < buffer.getNumChannels())
        level = gainToDb (buffer.getMagnitude (channel, 0, buffer.getNumSamples()));
    raise (peaks[(size_t) meter].pending, level);
}

void LevelMeters::PeakMeter::absorbPending() noexcept
{
    // The release ramp lives on the message thread; a block peak above it takes over at once,
    // anything lower starts (or continues) the fall to the floor.
    const double level = pending.exchange (-1000.0);
    // A new peak jumps straight in. A lower measured level starts the fall only if none is under
    // way, so the ramp is not restarted every tick. With no measurement at all, whatever the
    // smoother was doing carries on.
    if (level > smoother.getCurrentValue())
        smoother.setCurrentAndTargetValue (level);
    else if (level > -1000.0 && smoother.getTargetValue() != floorDb)
        smoother.setTargetValue (floorDb);
}

void LevelMeters::advance() noexcept
{
    for (auto& r : rms)
        if (r.fresh.exchange (false, std::memory_order_acquire))
            r.shown.store (r.accumulated.exchange (floorDb), std::memory_order_relaxed);

    // Each tick moves the ramp by a tenth of a second's worth of samples; with the 0.5 s ramp set
    // in prepare(), a full fall takes five ticks.
    const int skip = (int) (0.1 * sampleRate);
    for (auto& p : peaks)
    {
        p.absorbPending();
        p.smoother.skip (skip);
        p.shown.store (p.smoother.getCurrentValue(), std::memory_order_relaxed);
    }
}
