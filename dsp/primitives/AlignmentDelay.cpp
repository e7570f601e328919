/*
 * Circular-buffer delay: prepare and setDelayInSamples size the store to the longer of the delay
 * and maximumDelay plus one prepared block, while setDelay only moves the read offset. process
 * feeds the host buffer through in pieces of at most one block, each written at writePosition and
 * read back delay samples earlier, wrapping at the store's end.
 */
#include "dsp/primitives/AlignmentDelay.h"

#include <algorithm>

void AlignmentDelay::prepare (const juce::dsp::ProcessSpec& newSpec)
{
    spec = newSpec;
    // Seconds become whole samples, truncated: 0.0015 s at 48000 Hz gives 72.
    delay = static_cast<int> (static_cast<double> (delayTime) * spec.sampleRate);
    bypassed = delay <= 0;
    delay = std::max (delay, 0);
    allocateStore();
}

void AlignmentDelay::setDelayInSamples (int delayInSamples)
{
    bypassed = delayInSamples <= 0;
    delay = std::max (delayInSamples, 0);
    allocateStore();
}

void AlignmentDelay::setDelay (int delayInSamples) noexcept
{
    // The cap keeps at least one block between the read point and the write point, so a piece
    // never overwrites samples not yet read: maximumDelay 100 with blocks of 256 gives length 356,
    // so the delay stays within 0 to 100.
    delay = std::clamp (delayInSamples, 0, std::max (0, length - static_cast<int> (spec.maximumBlockSize)));
    bypassed = delay <= 0;
}

void AlignmentDelay::allocateStore()
{
    length = std::max (delay, maximumDelay) + static_cast<int> (spec.maximumBlockSize);
    const int channels = static_cast<int> (spec.numChannels);

    if (store.getNumSamples() != length || store.getNumChannels() != channels)
    {
        store.setSize (channels, length);
        store.clear();
        storeIsClear = true;
    }
    else if (! storeIsClear)
    {
        store.clear();
        storeIsClear = true;
    }

    writePosition = 0;
}

void AlignmentDelay::process (juce::AudioBuffer<double>& buffer) noexcept
{
    if (bypassed || length <= 0)
        return;

    const int numChannels = std::min (buffer.getNumChannels(), store.getNumChannels());
    const int total = buffer.getNumSamples();
    // The store only guarantees that a piece never overwrites unread samples up to the
    // prepared block size, so longer host blocks go through in pieces.
    const int maxPiece = std::max (1, static_cast<int> (spec.maximumBlockSize));

    for (int start = 0; start < total; start += maxPiece)
        processPiece (buffer, start, std::min (maxPiece, total - start), numChannels);
}

void AlignmentDelay::processPiece (juce::AudioBuffer<double>& buffer, int startSample, int numSamples, int numChannels) noexcept
{
    // A piece can wrap, so the first part runs to the store's end and the rest restarts at index
    // 0, for writing and reading alike.
    const int firstWrite = std::min (length - writePosition, numSamples);
    int readPosition = writePosition - delay;
    if (readPosition < 0)
        readPosition += length;
    const int firstRead = std::min (length - readPosition, numSamples);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        double* io = buffer.getWritePointer (ch, startSample);
        double* line = store.getWritePointer (ch);

        // Writing before reading lets a delay shorter than the piece read samples of this same
        // piece.
        std::copy (io, io + firstWrite, line + writePosition);
        std::copy (io + firstWrite, io + numSamples, line);

        std::copy (line + readPosition, line + readPosition + firstRead, io);
        std::copy (line, line + (numSamples - firstRead), io + firstRead);
    }

    storeIsClear = false;
    writePosition = (writePosition + numSamples) % length;
}
