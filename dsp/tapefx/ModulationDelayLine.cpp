#include "dsp/tapefx/ModulationDelayLine.h"

#include <algorithm>

void ModulationDelayLine::prepare (const juce::dsp::ProcessSpec& spec, double newSampleRate)
{
    juce::ignoreUnused (spec);
    sampleRate = newSampleRate;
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
    return buffer.empty() ? 0.0f : (float) ((double) (buffer.size() - 1) * 1000.0 / sampleRate);
}

void ModulationDelayLine::setDelay (float milliseconds) noexcept
{
    if (limitLength != buffer.size() || ! (limitRate == sampleRate))
    {
        limitLength = buffer.size();
        limitRate = sampleRate;
        limitMs = getMaximumDelayMs();
    }
    delay = juce::jlimit (0.0f, limitMs, milliseconds);
    targetDelay = (float) (sampleRate * (double) delay / 1000.0);
}

float ModulationDelayLine::processSample (float input) noexcept
{
    const auto length = (int) buffer.size();
    if (length == 0)
        return input;

    buffer[(size_t) writeIndex] = input;

    // In single precision the glide stalls a few thousandths of a sample short of its target
    // (the step drops below half an ulp). Only a target that has stopped moving is snapped to:
    // a slowly moving one (the wow's sine) keeps its glide, which softens the swing a little.
    const auto next = currentDelay + (targetDelay - currentDelay) * glideCoefficient;
    const bool stalledOnHeldTarget = next == currentDelay && targetDelay == previousTargetDelay;
    previousTargetDelay = targetDelay;
    currentDelay = (stalledOnHeldTarget || std::abs (targetDelay - next) < 1.0e-5f) ? targetDelay : next;

    // The clamp in setDelay keeps k within the line, so one wrap suffices.
    const auto k = (int) currentDelay;
    auto ia = readIndex - k;
    if (ia < 0)
        ia += length;
    auto ib = ia - 1;
    if (ib < 0)
        ib += length;

    const auto a = buffer[(size_t) ia];
    const auto b = buffer[(size_t) ib];
    const auto out = a + (currentDelay - (float) k) * (b - a);

    if (++writeIndex >= length)
        writeIndex = 0;
    if (++readIndex >= length)
        readIndex = 0;

    return out;
}
