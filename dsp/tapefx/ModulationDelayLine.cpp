/*
 * A circular float store written at writeIndex and read at readIndex minus a glided delay, with
 * linear interpolation between the two samples around that point. Both indices start at 0 and
 * advance together, so the read position counts back from the sample just written. setDelay clamps
 * milliseconds to what the store holds and converts them to a target in samples. glideAndLocate
 * moves the current delay a fraction of the remaining way each sample. processRun repeats those
 * steps over a run and, for two lines in step, computes them once for both.
 */
#include "dsp/tapefx/ModulationDelayLine.h"

#include <algorithm>

void ModulationDelayLine::prepare (const juce::dsp::ProcessSpec& spec, double newSampleRate)
{
    juce::ignoreUnused (spec);
    sampleRate = newSampleRate;
    // spec is not used. At 48 kHz the store holds 9601 floats, so 9600 samples is the longest
    // delay.
    buffer.assign ((size_t) (int) (0.2 * sampleRate) + 1, 0.0f);
    writeIndex = 0;
    readIndex = 0;
}

void ModulationDelayLine::reset()
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
    writeIndex = 0;
    readIndex = 0;
}

float ModulationDelayLine::getMaximumDelayMs() const noexcept
{
    // (size - 1) x 1000 / rate: 9601 floats at 48 kHz give 200 ms, and an empty store gives 0.
    return buffer.empty() ? 0.0f : (float) ((double) (buffer.size() - 1) * 1000.0 / sampleRate);
}

float ModulationDelayLine::refreshedLimitMs() noexcept
{
    // The limit is recomputed only when the length or rate has changed since the last call; the
    // negated comparison also recomputes while the rate is NaN.
    if (limitLength != buffer.size() || ! (limitRate == sampleRate))
    {
        limitLength = buffer.size();
        limitRate = sampleRate;
        limitMs = getMaximumDelayMs();
    }
    return limitMs;
}

void ModulationDelayLine::setDelay (float milliseconds) noexcept
{
    delay = juce::jlimit (0.0f, refreshedLimitMs(), milliseconds);
    // Example: 1.65 ms at 48 kHz gives a target of 79.2 samples.
    targetDelay = (float) (sampleRate * (double) delay / 1000.0);
}

ModulationDelayLine::ReadPosition ModulationDelayLine::glideAndLocate (float& current, float& previousTarget, float target,
                                                                      float glide, int readIndex, int length) noexcept
{
    // In single precision the glide stalls a few thousandths of a sample short of its target
    // (the step drops below half an ulp). Only a target that has stopped moving is snapped to:
    // a slowly moving one (the wow's sine) keeps its glide, which softens the swing a little.
    const auto next = current + (target - current) * glide;
    const bool stalledOnHeldTarget = next == current && target == previousTarget;
    previousTarget = target;
    current = (stalledOnHeldTarget || std::abs (target - next) < 1.0e-5f) ? target : next;

    // The clamp in setDelay keeps k within the line, so one wrap suffices.
    const auto k = (int) current;
    // Example: readIndex 5, a delay of 79.2 samples and length 9601 give k = 79, first = 9527 and
    // second = 9526, with weight 0.2 on the older sample.
    auto ia = readIndex - k;
    if (ia < 0)
        ia += length;
    auto ib = ia - 1;
    if (ib < 0)
        ib += length;
    return { ia, ib, current - (float) k };
}

float ModulationDelayLine::processSample (float input) noexcept
{
    const auto length = (int) buffer.size();
    if (length == 0)
        return input;

    // Writing before reading lets a delay of 0 return this very input, since readIndex equals
    // writeIndex while both advance together from 0.
    buffer[(size_t) writeIndex] = input;
    const auto at = glideAndLocate (currentDelay, previousTargetDelay, targetDelay, glideCoefficient, readIndex, length);
    const auto a = buffer[(size_t) at.first];
    const auto b = buffer[(size_t) at.second];
    const auto out = a + at.fraction * (b - a);

    if (++writeIndex >= length)
        writeIndex = 0;
    if (++readIndex >= length)
        readIndex = 0;

    return out;
}

bool ModulationDelayLine::inStepWith (const ModulationDelayLine& other) const noexcept
{
    // The millisecond delay and the limit cache are not compared; everything that steers the glide
    // and the read position is.
    return buffer.size() == other.buffer.size() && writeIndex == other.writeIndex && readIndex == other.readIndex
           && sampleRate == other.sampleRate && currentDelay == other.currentDelay && targetDelay == other.targetDelay
           && previousTargetDelay == other.previousTargetDelay && glideCoefficient == other.glideCoefficient;
}

void ModulationDelayLine::processRun (ModulationDelayLine* const* lines, double* const* samples, int count,
                                      const float* delaysMs, int numSamples) noexcept
{
    if (count <= 0 || numSamples <= 0)
        return;
    // More than two lines, lines out of step, or an empty store take the per-sample path, which is
    // the behaviour the shortcut below reproduces.
    if (count > 2 || (count == 2 && ! lines[0]->inStepWith (*lines[1])) || lines[0]->buffer.empty())
    {
        for (int k = 0; k < count; ++k)
            for (int i = 0; i < numSamples; ++i)
            {
                lines[k]->setDelay (delaysMs[i]);
                samples[k][i] = (double) lines[k]->processSample ((float) samples[k][i]);
            }
        return;
    }

    // processSample's steps with the state in locals: stores into the float lines would
    // otherwise force every float member to be reloaded.
    auto& first = *lines[0];
    // The second line's cache is refreshed too, as its own setDelay calls would have done. Its
    // limit equals the first's because in-step lines share length and rate.
    const float limit = first.refreshedLimitMs();
    if (count == 2)
        lines[1]->refreshedLimitMs();
    const double rate = first.sampleRate;
    const float glide = first.glideCoefficient;
    const int length = (int) first.buffer.size();
    // With one line, both entries point at the same store, but only the first is used.
    float* stores[2] { first.buffer.data(), lines[count - 1]->buffer.data() };
    float clamped = first.delay, target = first.targetDelay, current = first.currentDelay, previousTarget = first.previousTargetDelay;
    int writeIndex = first.writeIndex, readIndex = first.readIndex;

    for (int i = 0; i < numSamples; ++i)
    {
        clamped = juce::jlimit (0.0f, limit, delaysMs[i]);
        target = (float) (rate * (double) clamped / 1000.0);

        // One glide and read position serve both lines; this shared arithmetic is what lets the
        // shortcut give the same bits.
        const auto at = glideAndLocate (current, previousTarget, target, glide, readIndex, length);
        for (int c = 0; c < count; ++c)
        {
            float* store = stores[c];
            store[writeIndex] = (float) samples[c][i];
            const auto a = store[at.first];
            const auto b = store[at.second];
            samples[c][i] = (double) (a + at.fraction * (b - a));
        }

        if (++writeIndex >= length)
            writeIndex = 0;
        if (++readIndex >= length)
            readIndex = 0;
    }

    for (int c = 0; c < count; ++c)
    {
        auto& line = *lines[c];
        // Both lines end with identical state, so they stay in step for the next run.
        line.delay = clamped;
        line.targetDelay = target;
        line.currentDelay = current;
        line.previousTargetDelay = previousTarget;
        line.writeIndex = writeIndex;
        line.readIndex = readIndex;
    }
}
