#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

// One channel of modulated delay. The audio is stored in single precision on purpose:
// the line is the tape's wobble, not a precision path, and half the memory keeps it in cache.
class ModulationDelayLine
{
public:
    ModulationDelayLine() = default;

    // Sizes the line for 200 ms at the given rate and clears it.
    void prepare (const juce::dsp::ProcessSpec& spec, double sampleRate);

    // Zeroes the store and rewinds both indices; the glided delay keeps its value.
    void reset();

    // Requests a delay in milliseconds for the next sample, limited to what the line holds.
    void setDelay (float milliseconds) noexcept;

    // Stores one input and returns the sample at the glided delay.
    float processSample (float input) noexcept;

    // setDelay (delaysMs[i]) then samples[i] = processSample ((float) samples[i]) over a run, for
    // one line or two side by side (each on its own samples, the same delays). Lines in step
    // (same length, positions and glide) share the delay arithmetic; the bits are the same.
    static void processRun (ModulationDelayLine* const* lines, double* const* samples, int count, const float* delaysMs,
                            int numSamples) noexcept;

    // Longest delay the line can give, in milliseconds.
    float getMaximumDelayMs() const noexcept;

    std::vector<float> buffer;
    int writeIndex = 0;
    int readIndex = 0;
    double sampleRate = 44100.0;
    float delay = 0.0f;          // ms
    float targetDelay = 0.0f;    // samples
    float currentDelay = 0.0f;   // samples
    float glideCoefficient = 0.001f;
    float previousTargetDelay = 0.0f; // samples, the target of the sample before

private:
    // The two samples to interpolate between and the weight of the second.
    struct ReadPosition
    {
        int first, second;
        float fraction;
    };
    // The glide's step towards target, then where the line is read for the new delay.
    static ReadPosition glideAndLocate (float& current, float& previousTarget, float target, float glide, int readIndex,
                                        int length) noexcept;
    bool inStepWith (const ModulationDelayLine& other) const noexcept;
    float refreshedLimitMs() noexcept;

    // getMaximumDelayMs for the line length and rate it was last worked out for: setDelay runs
    // every sample and the length seldom changes.
    std::size_t limitLength = 0;
    double limitRate = 0.0;
    float limitMs = 0.0f;
};
