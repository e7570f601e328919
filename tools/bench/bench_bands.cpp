#include <benchmark/benchmark.h>

#include "dsp/DynamicEqBand.h"
#include "dsp/TapeModel.h"
#include "dsp/TapeSnapshots.h"

#include <array>
#include <memory>

namespace
{
constexpr double kRate = 48000.0;

struct Bands
{
    explicit Bands (int block)
    {
        for (auto& b : bands)
            b.prepare ({ kRate, (juce::uint32) block, 2 });
        apply (Globals::F_456_15IPS_plus4VU, 0.0f);
    }

    // The processor's dispatch of model indices 0..64 into the bands.
    void dispatch (int index, float value)
    {
        if (index < Globals::numModelBands * Globals::numBandParams)
            bands[(size_t) (index / Globals::numBandParams)].parameterChanged (
                DynamicEqBand::operationForModelPosition (index % Globals::numBandParams), value);
    }

    void apply (const Globals::ModelSnapshot& s, float f)
    {
        TapeModel::send (s, s, f, [this] (int i, float v) { dispatch (i, v); });
    }

    std::array<DynamicEqBand, Globals::numModelBands> bands;
};

void fillNoise (juce::AudioBuffer<double>& b, juce::Random& r)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (ch, i, 0.25 * (2.0 * r.nextDouble() - 1.0));
}

// Five bands in series on a stereo block, each with a fresh copy of the side-chain signal.
void BM_FiveBands (benchmark::State& state)
{
    const int block = (int) state.range (0);
    auto bands = std::make_unique<Bands> (block);
    juce::AudioBuffer<double> work (2, block), sideChain (2, block), detector (2, block);
    juce::Random r (1);
    fillNoise (work, r);
    sideChain.makeCopyOf (work);

    for (auto _ : state)
    {
        for (auto& band : bands->bands)
        {
            detector.copyFrom (0, 0, sideChain, 0, 0, block);
            detector.copyFrom (1, 0, sideChain, 1, 0, block);
            band.process (work, detector);
        }
        // Keep the level steady so the filters never decay to denormals or blow up.
        work.makeCopyOf (sideChain, true);
        benchmark::DoNotOptimize (work.getReadPointer (0));
    }
    state.counters["rtf"] = benchmark::Counter ((double) block / kRate, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK (BM_FiveBands)->Arg (512)->Arg (64);

// The per-block model step alone: level, history, segment and 81 values to a trivial sink.
void BM_TapeModelUpdate (benchmark::State& state)
{
    const int block = (int) state.range (0);
    TapeModel model;
    model.prepare (block);
    juce::AudioBuffer<double> work (2, block);
    juce::Random r (2);
    fillNoise (work, r);

    float acc = 0.0f;
    for (auto _ : state)
    {
        model.update (work, 0, 0, [&acc] (int, float v) { acc += v; });
        benchmark::DoNotOptimize (acc);
    }
}
BENCHMARK (BM_TapeModelUpdate)->Arg (512)->Arg (64);

// The model step with its values dispatched into the five bands.
void BM_TapeModelUpdateIntoBands (benchmark::State& state)
{
    const int block = (int) state.range (0);
    TapeModel model;
    model.prepare (block);
    auto bands = std::make_unique<Bands> (block);
    juce::AudioBuffer<double> work (2, block);
    juce::Random r (3);
    fillNoise (work, r);

    for (auto _ : state)
        model.update (work, 1, 0, [&bands] (int i, float v) { bands->dispatch (i, v); });
}
BENCHMARK (BM_TapeModelUpdateIntoBands)->Arg (512);
} // namespace
