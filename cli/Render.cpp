/*
 * Holds the render and measuring helpers used by the command-line tool. renderStream configures
 * the processor, then moves audio from a source callback through the processor in whole-block
 * chunks to a sink callback, while render wraps it over buffers in memory. LevelMeter collects
 * peak and RMS across blocks, and measure runs it once over a buffer. Strict parsers turn
 * command-line texts into numbers and parameter values, and makeDemoSignal builds a fixed test
 * signal.
 */
#include "cli/Render.h"

#include "plugin/PluginProcessor.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace k340cli
{
Levels measure (const juce::AudioBuffer<float>& buffer)
{
    LevelMeter meter;
    meter.add (buffer, buffer.getNumSamples());
    return meter.result();
}

void LevelMeter::add (const juce::AudioBuffer<float>& block, int numSamples)
{
    for (int ch = 0; ch < block.getNumChannels(); ++ch)
    {
        const float* x = block.getReadPointer (ch);
        for (int i = 0; i < numSamples; ++i)
        {
            // Squares are summed in double, so long renders keep precision in the RMS.
            sumOfSquares += (double) x[i] * x[i];
            peak = std::max (peak, std::abs (x[i]));
        }
    }
    // The count is samples times channels, so the RMS averages over every channel: a stereo block
    // of 512 adds 1024.
    count += (juce::int64) numSamples * juce::jmax (1, block.getNumChannels());
}

Levels LevelMeter::result() const
{
    Levels l;
    l.peak = peak;
    l.peakDb = Globals::gainToDb (peak);
    // A meter that has taken no samples reports the -100 floor instead of dividing by zero.
    l.rmsDb = count > 0 ? Globals::gainToDb (std::sqrt (sumOfSquares / (double) count)) : -100.0;
    return l;
}

void setParameter (PluginProcessor& processor, int index, float value)
{
    // The index must be valid in the parameter table; the real value is mapped into the
    // parameter's normalised range before it is set.
    auto* param = processor.getValueTreeState().getParameter (*Globals::paramTable()[(size_t) index].id);
    jassert (param != nullptr);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

bool parseNumber (const juce::String& text, double& value)
{
    const auto s = text.toStdString();
    // The count covers mantissa digits on both sides of the point, so "5." and ".5" pass but "."
    // alone fails.
    size_t i = 0, digits = 0;
    const auto isDigit = [&] { return i < s.size() && s[i] >= '0' && s[i] <= '9'; };

    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        ++i;
    for (; isDigit(); ++i)
        ++digits;
    if (i < s.size() && s[i] == '.')
        for (++i; isDigit(); ++i)
            ++digits;
    if (digits == 0)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E'))
    {
        ++i;
        if (i < s.size() && (s[i] == '-' || s[i] == '+'))
            ++i;
        size_t exponentDigits = 0;
        for (; isDigit(); ++i)
            ++exponentDigits;
        // A missing or over-long exponent fails; "1e999" passes this check, but strtod returns
        // infinity and the isfinite test rejects it.
        if (exponentDigits == 0 || exponentDigits > 3)
            return false;
    }
    if (i != s.size())
        return false;

    value = std::strtod (s.c_str(), nullptr);
    return std::isfinite (value);
}

bool parseUnsigned64 (const juce::String& text, std::uint64_t& value)
{
    if (text.isEmpty() || ! text.containsOnly ("0123456789"))
        return false;
    std::uint64_t v = 0;
    for (auto c : text)
    {
        const auto digit = (std::uint64_t) (c - '0');
        // Overflow is checked before each step. For "18446744073709551616", v is
        // 1844674407370955161 before the last digit, which is larger than (max - 6) / 10 =
        // 1844674407370955160, so the text fails.
        if (v > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return false;
        v = v * 10 + digit;
    }
    value = v;
    return true;
}

std::optional<juce::String> parseValue (int index, const juce::String& text, float& value)
{
    const auto& info = Globals::paramTable()[(size_t) index];
    const auto t = text.trim();
    if (info.isSwitch)
    {
        // The parameter's own texts first: "Tape SW" shows ON for 0 and THRU for 1.
        juce::StringArray accepted;
        // Both switch states are tried; a state whose text is empty is neither matched nor offered
        // in the error.
        for (const float v : { 0.0f, 1.0f })
        {
            const auto own = Globals::valueToText (info.text, v);
            if (own.isNotEmpty() && t.equalsIgnoreCase (own))
            {
                value = v;
                return std::nullopt;
            }
            if (own.isNotEmpty())
                accepted.addIfNotAlreadyThere (own);
        }

        if (t == "1" || t.equalsIgnoreCase ("on"))
            value = 1.0f;
        else if (t == "0" || t.equalsIgnoreCase ("off"))
            value = 0.0f;
        else
        {
            // The generic forms are added after the parameter's own texts, and duplicates are
            // removed ignoring case, so "ON" and "on" appear only once.
            accepted.addArray ({ "0", "1", "on", "off" });
            accepted.removeDuplicates (true);
            return "\"" + juce::String (info.name) + "\" is a switch: use " + accepted.joinIntoString (", ")
                   + " (got \"" + text + "\")";
        }
        return std::nullopt;
    }

    double number = 0.0;
    if (! parseNumber (t, number))
        return "value \"" + text + "\" for \"" + juce::String (info.name) + "\" is not a number";
    // The range check runs on the double, before narrowing to float.
    if (number < info.minimum || number > info.maximum)
        return "value " + t + " for \"" + juce::String (info.name) + "\" is outside its range "
               + juce::String (info.minimum) + " to " + juce::String (info.maximum);
    value = (float) number;
    return std::nullopt;
}

bool renderStream (PluginProcessor& processor, int channels, double sampleRate, juce::int64 inputSamples,
                   const RenderSettings& settings, const BlockSource& read, const BlockSink& write)
{
    // A channel count of 1 gets a mono layout and any other count gets stereo, while the buffers
    // below use the count as given.
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    processor.setBusesLayout (layout);
    processor.setNonRealtime (true);
    if (settings.seed)
        processor.setRandomSeed (*settings.seed);

    // The preset is applied before the parameter loop below, so explicit parameters override the
    // values it holds.
    if (settings.preset.getSize() > 0)
        processor.setStateInformation (settings.preset.getData(), (int) settings.preset.getSize());

    // Before prepare, so the render starts at this factor instead of fading over to it.
    if (settings.oversampling != 0)
        processor.setOversamplingFactor (settings.oversampling);

    // Parameters go in before prepare, so the first block already runs with them.
    for (const auto& [index, value] : settings.parameters)
        setParameter (processor, index, value);

    const int blockSize = juce::jmax (1, settings.blockSize);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    // Input and output move in chunks of whole processing blocks, so the blocks the processor
    // sees are the same as over one buffer holding everything.
    const int chunk = blockSize * juce::jmax (1, 4096 / blockSize);
    // The tail is rounded to whole samples: 0.5 s at 44100 Hz gives 22050.
    const auto tail = (juce::int64) std::llround (juce::jmax (0.0, settings.tailSeconds) * sampleRate);
    const auto total = juce::jmax ((juce::int64) 0, inputSamples) + tail;

    juce::AudioBuffer<float> io (channels, chunk);
    juce::AudioBuffer<double> work (channels, chunk);
    juce::MidiBuffer midi;

    for (juce::int64 start = 0; start < total; start += chunk)
    {
        const int len = (int) juce::jmin ((juce::int64) chunk, total - start);
        // The number of input samples left, clamped to the chunk. With 5000 input samples and a
        // chunk of 4096, the second chunk reads 904, and any chunk after that reads 0 and stays
        // silent.
        const int fromInput = (int) juce::jlimit ((juce::int64) 0, (juce::int64) len, inputSamples - start);

        // Clearing first makes the tail and any unread part of a chunk silence.
        io.clear();
        if (fromInput > 0 && ! read (io, fromInput))
            return false;

        // The audio is copied into double buffers so processBlock runs its double-precision path.
        for (int ch = 0; ch < channels; ++ch)
        {
            const float* src = io.getReadPointer (ch);
            double* dst = work.getWritePointer (ch);
            for (int i = 0; i < len; ++i)
                dst[i] = src[i];
        }

        for (int b = 0; b < len; b += blockSize)
        {
            // Each block points into work at offset b without copying, and the last block may be
            // short: a len of 904 with blocks of 512 gives 512, then 392.
            juce::AudioBuffer<double> block (work.getArrayOfWritePointers(), channels, b, juce::jmin (blockSize, len - b));
            processor.processBlock (block, midi);
        }

        for (int ch = 0; ch < channels; ++ch)
        {
            const double* src = work.getReadPointer (ch);
            float* dst = io.getWritePointer (ch);
            for (int i = 0; i < len; ++i)
                dst[i] = (float) src[i];
        }

        if (! write (io, len))
            return false;
    }
    return true;
}

juce::AudioBuffer<float> render (PluginProcessor& processor, const juce::AudioBuffer<float>& input,
                                 double sampleRate, const RenderSettings& settings)
{
    const int channels = input.getNumChannels();
    // The tail is rounded the same way renderStream rounds it, so out has room for every sample
    // the sink is given.
    const auto tail = (int) std::llround (juce::jmax (0.0, settings.tailSeconds) * sampleRate);
    juce::AudioBuffer<float> out (channels, input.getNumSamples() + tail);
    // The callbacks advance these positions in step as renderStream calls them, one chunk at a
    // time.
    int readPos = 0, writePos = 0;

    renderStream (
        processor, channels, sampleRate, input.getNumSamples(), settings,
        [&] (juce::AudioBuffer<float>& block, int n)
        {
            for (int ch = 0; ch < channels; ++ch)
                block.copyFrom (ch, 0, input, ch, readPos, n);
            readPos += n;
            return true;
        },
        [&] (const juce::AudioBuffer<float>& block, int n)
        {
            for (int ch = 0; ch < channels; ++ch)
                out.copyFrom (ch, writePos, block, ch, 0, n);
            writePos += n;
            return true;
        });
    return out;
}

juce::AudioBuffer<float> makeDemoSignal (double sampleRate, double seconds)
{
    const int n = (int) (seconds * sampleRate);
    juce::AudioBuffer<float> b (2, n);
    // A fixed seed makes the hat noise the same on every call.
    juce::Random rng (340);
    const double twoPi = juce::MathConstants<double>::twoPi;
    double sweepPhase = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double t = i / sampleRate;
        // A bass line, a chord and a slow sweep, with a kick-like burst every half second.
        const double bass = 0.25 * std::sin (twoPi * 55.0 * t) * (0.6 + 0.4 * std::sin (twoPi * 0.5 * t));
        const double chord = 0.08 * (std::sin (twoPi * 220.0 * t) + std::sin (twoPi * 277.18 * t) + std::sin (twoPi * 329.63 * t));
        // The sweep rises exponentially from 100 Hz toward 100 × 100 = 10000 Hz over the length of
        // the signal.
        const double sweepHz = 100.0 * std::pow (100.0, std::fmod (t, seconds) / seconds);
        // The phase is accumulated rather than computed from t, so the rising frequency causes no
        // jumps in the waveform.
        sweepPhase += twoPi * sweepHz / sampleRate;
        const double sweep = 0.05 * std::sin (sweepPhase);
        const double beat = std::fmod (t, 0.5);
        // Each burst decays while its pitch falls from 150 Hz at the start of the beat toward 50
        // Hz.
        const double kick = 0.5 * std::exp (-beat * 30.0) * std::sin (twoPi * (50.0 + 100.0 * std::exp (-beat * 40.0)) * beat);
        // A noise burst lasts 20 ms, from 0.25 s to 0.27 s into each half-second beat.
        const double hat = (beat > 0.25 && beat < 0.27) ? 0.05 * (rng.nextFloat() * 2.0 - 1.0) : 0.0;
        const double mono = bass + chord + kick;
        b.setSample (0, i, (float) (mono + sweep + hat));
        // The right channel carries the sweep inverted at half level and the hat at 0.7, so the
        // channels differ.
        b.setSample (1, i, (float) (mono - 0.5 * sweep + 0.7 * hat));
    }
    return b;
}
} // namespace k340cli
