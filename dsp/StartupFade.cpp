/*
 * Runs the startup fade. prepare sizes a linear ramp and a dry/wet blend of one or two channels.
 * process walks each buffer on a fixed grid of pieces: at each grid point it moves the ramp by a
 * whole piece, then blends that piece against a cleared buffer at the ramp's current value. Once
 * the ramp has held exactly zero for settleLength samples, isFinished ends the loop and the buffer
 * passes through untouched.
 */
#include "dsp/StartupFade.h"

#include <algorithm>
#include <cmath>

void StartupFade::prepare (const juce::dsp::ProcessSpec& spec)
{
    // The ramp takes floor(0.01 * rate) steps, e.g. 441 at 44.1 kHz. It starts at 1 (fully wet)
    // and is first aimed at 0 by the first piece.
    mixRamp.reset (static_cast<int> (std::floor (0.01 * spec.sampleRate)));
    mixRamp.setCurrentAndTargetValue (1.0);
    const juce::dsp::ProcessSpec blendSpec { spec.sampleRate, spec.maximumBlockSize,
                                             (juce::uint32) std::clamp ((int) spec.numChannels, 1, 2) };
    blend.prepareToPlay (blendSpec);
    blend.mixer.setMixingRule (juce::dsp::DryWetMixingRule::sin3dB);
    // The ramp heads for fully dry from the first block on.
    targetPending = true;
    settledSamples = 0;
    settleLength = (int) (0.1 * spec.sampleRate);
    // The piece length scales 16 samples at 44.1 kHz with the rate: 48 kHz gives lround(17.41) =
    // 17. It is never below 1.
    pieceLength = std::max (1, (int) std::lround (16.0 * spec.sampleRate / 44100.0));
    piecePosition = 0;
}

void StartupFade::process (juce::AudioBuffer<double>& buffer) noexcept
{
    const int n = buffer.getNumSamples();
    for (int start = 0; start < n && ! isFinished();)
    {
        // A piece may straddle two buffers. piecePosition carries the offset, so the grid stays
        // fixed whatever block size the host uses.
        const int length = std::min (n - start, pieceLength - piecePosition);
        if (piecePosition == 0)
        {
            // Each piece moves the ramp by a whole piece before it is heard.
            if (std::exchange (targetPending, false))
                mixRamp.setTargetValue (0.0);
            mixRamp.skip (pieceLength);
        }
        processPiece (buffer, start, length);
        piecePosition = (piecePosition + length) % pieceLength;
        start += length;
    }
}

void StartupFade::processPiece (juce::AudioBuffer<double>& buffer, int start, int n) noexcept
{
    const int numChannels = std::min (buffer.getNumChannels(), blend.getNumChannels());
    if (numChannels <= 0 || n <= 0)
        return;

    double* dryChannels[2] {};
    for (int ch = 0; ch < numChannels; ++ch)
        dryChannels[ch] = buffer.getWritePointer (ch, start);
    juce::AudioBuffer<double> dry (dryChannels, numChannels, n);

    blend.mixer.setWetMixProportion (std::clamp (mixRamp.getCurrentValue(), 0.0, 1.0));
    for (int ch = 0; ch < numChannels; ++ch)
        juce::FloatVectorOperations::clear (blend.getWritePointer (ch), n);
    blend.processBlock (dry);

    // Only samples heard with the ramp both at and aimed at exactly 0 count towards settleLength,
    // which is 4410 at 44.1 kHz.
    if (mixRamp.getCurrentValue() == 0.0 && mixRamp.getTargetValue() == 0.0)
        settledSamples += n;
}
