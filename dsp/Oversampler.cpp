#include "dsp/Oversampler.h"

#include <cmath>

namespace
{
// Half-band stages as (transition width, stopband dB) for up- and down-sampling, the stage next
// to the host rate first. That stage must pass 20 kHz at 44.1 kHz and stop what would fold
// below it; the stage above it only has to keep its images and aliases out of the band that
// the first stage passes, so its transition can be far wider and its filters short.
struct StageDesign
{
    float widthUp, stopUpDb, widthDown, stopDownDb;
};
// At 44.1 kHz the first stage passes 20 kHz within 0.1 dB; -90 dB keeps the aliases of a
// saturated tone's strong third harmonic about 100 dB below the tone.
constexpr StageDesign hostRateStage { 0.05f, -90.0f, 0.06f, -90.0f };
constexpr StageDesign upperStage { 0.25f, -90.0f, 0.25f, -90.0f };
} // namespace

std::unique_ptr<juce::dsp::Oversampling<double>> Oversampler::makeFilters (int factor, int numChannels)
{
    auto filters = std::make_unique<juce::dsp::Oversampling<double>> ((size_t) numChannels);
    filters->clearOversamplingStages();
    const auto type = juce::dsp::Oversampling<double>::filterHalfBandFIREquiripple;
    for (int rate = 2; rate <= factor; rate *= 2)
    {
        const auto& s = rate == 2 ? hostRateStage : upperStage;
        filters->addOversamplingStage (type, s.widthUp, s.stopUpDb, s.widthDown, s.stopDownDb);
    }
    return filters;
}

namespace
{
// The filters' delay in samples at the high rate: whole, since every half-band filter has an
// even order.
int highRateDelay (juce::dsp::Oversampling<double>& filters, int factor)
{
    return (int) std::lround (filters.getLatencyInSamples() * factor);
}

int paddingFor (int highRateSamples, int factor)
{
    return (factor - highRateSamples % factor) % factor;
}
} // namespace

int Oversampler::latencyFor (int factor)
{
    // Fixed by the filter designs alone: computed once, on the first call (message thread).
    static const std::array<int, 2> latencies = []
    {
        std::array<int, 2> l {};
        for (int i = 0; i < 2; ++i)
        {
            const int f = i == 0 ? 2 : 4;
            const int delay = highRateDelay (*makeFilters (f, 1), f);
            l[(size_t) i] = (delay + paddingFor (delay, f)) / f;
        }
        return l;
    }();
    return factor == 2 ? latencies[0] : factor == 4 ? latencies[1] : 0;
}

void Oversampler::prepare (int numChannels, int maxBlockSize)
{
    preparedChannels = juce::jlimit (1, 2, numChannels);
    for (int i = 0; i < 2; ++i)
    {
        const int factor = i == 0 ? 2 : 4;
        auto& section = sections[(size_t) i];
        section.filters = makeFilters (factor, preparedChannels);
        section.filters->initProcessing ((size_t) juce::jmax (1, maxBlockSize));
        section.padding.delay = paddingFor (highRateDelay (*section.filters, factor), factor);
    }
    reset();
}

void Oversampler::reset() noexcept
{
    for (auto& section : sections)
    {
        if (section.filters != nullptr)
            section.filters->reset();
        for (auto& h : section.padding.history)
            h.fill (0.0);
        section.padding.position = 0;
    }
}

void Oversampler::Padding::process (juce::AudioBuffer<double>& buffer) noexcept
{
    if (delay <= 0)
        return;
    constexpr int size = (int) std::tuple_size<decltype (history)::value_type>::value;
    const int n = buffer.getNumSamples();
    for (int ch = 0; ch < juce::jmin (2, buffer.getNumChannels()); ++ch)
    {
        auto& line = history[(size_t) ch];
        double* x = buffer.getWritePointer (ch);
        int pos = position;
        for (int i = 0; i < n; ++i)
        {
            line[(size_t) pos] = x[i];
            x[i] = line[(size_t) ((pos - delay + size) % size)];
            pos = (pos + 1) % size;
        }
    }
    position = (position + n) % size;
}
