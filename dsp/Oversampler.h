#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <memory>

// Runs a nonlinear stage at 2 or 4 times the host rate, so the harmonics it makes above the
// host's Nyquist frequency are filtered out instead of folding back into the audio band.
//
// Linear-phase half-band filters: every frequency is delayed alike, so the section is a pure
// delay of a whole number of host samples (a short delay at the high rate rounds the filters'
// delay up), and dry paths delayed by the same count line up exactly.
class Oversampler
{
public:
    static constexpr int maxFactor = 4;

    // The section's delay in host samples at factor 1, 2 or 4 (0 at 1).
    static int latencyFor (int factor);

    // Builds the 2x and 4x filters for blocks of up to maxBlockSize host samples. Allocates.
    void prepare (int numChannels, int maxBlockSize);
    // Clears the filters' history (no allocation).
    void reset() noexcept;

    // Up-samples the buffer, runs stage on a buffer at factor times the rate (factor 2 or 4) and
    // down-samples the result into the buffer. At factor 1 the stage runs on the buffer itself.
    template <typename Stage>
    void process (juce::AudioBuffer<double>& buffer, int factor, Stage&& stage) noexcept
    {
        if (factor <= 1)
        {
            stage (buffer);
            return;
        }

        auto& section = sections[factor == 2 ? 0 : 1];
        const int numChannels = juce::jmin (buffer.getNumChannels(), preparedChannels);
        juce::dsp::AudioBlock<double> block (buffer.getArrayOfWritePointers(), (size_t) numChannels, (size_t) buffer.getNumSamples());
        auto high = section.filters->processSamplesUp (block);

        double* channels[2] {};
        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch] = high.getChannelPointer ((size_t) ch);
        juce::AudioBuffer<double> highRate (channels, numChannels, (int) high.getNumSamples());
        section.padding.process (highRate);
        stage (highRate);

        section.filters->processSamplesDown (block);
    }

private:
    // Whole-sample delay at the high rate, a few samples long.
    struct Padding
    {
        int delay = 0;
        std::array<std::array<double, 2 * maxFactor>, 2> history {};
        int position = 0;
        void process (juce::AudioBuffer<double>& buffer) noexcept;
    };

    struct Section
    {
        std::unique_ptr<juce::dsp::Oversampling<double>> filters;
        Padding padding;
    };

    static std::unique_ptr<juce::dsp::Oversampling<double>> makeFilters (int factor, int numChannels);

    std::array<Section, 2> sections; // 2x, 4x
    int preparedChannels = 0;
};
