#include "cli/Render.h"

#include "plugin/PluginProcessor.h"

#include <cmath>

namespace k340cli
{
Levels measure (const juce::AudioBuffer<float>& buffer)
{
    Levels l;
    double sum = 0.0;
    float peak = 0.0f;
    const int n = buffer.getNumSamples();
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const float* x = buffer.getReadPointer (ch);
        for (int i = 0; i < n; ++i)
        {
            sum += (double) x[i] * x[i];
            peak = std::max (peak, std::abs (x[i]));
        }
    }
    const double count = (double) n * juce::jmax (1, buffer.getNumChannels());
    l.peakDb = Globals::gainToDb (peak);
    l.rmsDb = n > 0 ? Globals::gainToDb (std::sqrt (sum / count)) : -100.0;
    return l;
}

void setParameter (PluginProcessor& processor, int index, float value)
{
    auto* param = processor.getValueTreeState().getParameter (*Globals::paramTable()[(size_t) index].id);
    jassert (param != nullptr);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

std::optional<juce::String> parseValue (int index, const juce::String& text, float& value)
{
    const auto& info = Globals::paramTable()[(size_t) index];
    const auto t = text.trim();
    if (info.isSwitch)
    {
        if (t == "1" || t.equalsIgnoreCase ("on"))
            value = 1.0f;
        else if (t == "0" || t.equalsIgnoreCase ("off"))
            value = 0.0f;
        else
            return "\"" + juce::String (info.name) + "\" is a switch: use 0, 1, on or off (got \"" + text + "\")";
        return std::nullopt;
    }

    if (t.isEmpty() || ! t.containsOnly ("0123456789.-+eE") || ! std::isfinite (t.getDoubleValue()))
        return "value \"" + text + "\" for \"" + juce::String (info.name) + "\" is not a number";
    value = t.getFloatValue();
    if (value < info.minimum || value > info.maximum)
        return "value " + t + " for \"" + juce::String (info.name) + "\" is outside its range "
               + juce::String (info.minimum) + " to " + juce::String (info.maximum);
    return std::nullopt;
}

juce::AudioBuffer<float> render (PluginProcessor& processor, const juce::AudioBuffer<float>& input,
                                 double sampleRate, const RenderSettings& settings)
{
    const int channels = input.getNumChannels();
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    processor.setBusesLayout (layout);
    processor.setNonRealtime (true);
    if (settings.seed)
        processor.setRandomSeed (*settings.seed);

    if (settings.preset.getSize() > 0)
        processor.setStateInformation (settings.preset.getData(), (int) settings.preset.getSize());

    // Parameters go in before prepare, so the first block already runs with them.
    for (const auto& [index, value] : settings.parameters)
        setParameter (processor, index, value);

    const int blockSize = juce::jmax (1, settings.blockSize);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    const int tail = (int) std::round (juce::jmax (0.0, settings.tailSeconds) * sampleRate);
    const int total = input.getNumSamples() + tail;
    juce::AudioBuffer<double> all (channels, total);
    all.clear();
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            all.setSample (ch, i, input.getSample (ch, i));

    juce::MidiBuffer midi;
    for (int start = 0; start < total; start += blockSize)
    {
        const int len = juce::jmin (blockSize, total - start);
        juce::AudioBuffer<double> block (all.getArrayOfWritePointers(), channels, start, len);
        processor.processBlock (block, midi);
    }

    juce::AudioBuffer<float> out (channels, total);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < total; ++i)
            out.setSample (ch, i, (float) all.getSample (ch, i));
    return out;
}

juce::AudioBuffer<float> makeDemoSignal (double sampleRate, double seconds)
{
    const int n = (int) (seconds * sampleRate);
    juce::AudioBuffer<float> b (2, n);
    juce::Random rng (340);
    const double twoPi = juce::MathConstants<double>::twoPi;
    double sweepPhase = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double t = i / sampleRate;
        // A bass line, a chord and a slow sweep, with a kick-like burst every half second.
        const double bass = 0.25 * std::sin (twoPi * 55.0 * t) * (0.6 + 0.4 * std::sin (twoPi * 0.5 * t));
        const double chord = 0.08 * (std::sin (twoPi * 220.0 * t) + std::sin (twoPi * 277.18 * t) + std::sin (twoPi * 329.63 * t));
        const double sweepHz = 100.0 * std::pow (100.0, std::fmod (t, seconds) / seconds);
        sweepPhase += twoPi * sweepHz / sampleRate;
        const double sweep = 0.05 * std::sin (sweepPhase);
        const double beat = std::fmod (t, 0.5);
        const double kick = 0.5 * std::exp (-beat * 30.0) * std::sin (twoPi * (50.0 + 100.0 * std::exp (-beat * 40.0)) * beat);
        const double hat = (beat > 0.25 && beat < 0.27) ? 0.05 * (rng.nextFloat() * 2.0 - 1.0) : 0.0;
        const double mono = bass + chord + kick;
        b.setSample (0, i, (float) (mono + sweep + hat));
        b.setSample (1, i, (float) (mono - 0.5 * sweep + 0.7 * hat));
    }
    return b;
}
} // namespace k340cli
