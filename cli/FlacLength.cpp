/*
 * Finds whether a FLAC file holds fewer samples than claimed. It first seeks to the last claimed
 * sample and stops there if that works. Only when the seek fails does it reset the decoder and
 * decode the whole stream, adding up frame sizes in a Counter passed to the callbacks as client
 * data.
 */
#include "cli/FlacLength.h"

#include <FLAC/stream_decoder.h>

#include <memory>

namespace k340cli
{
namespace
{
struct Counter
{
    // Stays false while the metadata is read and the seek runs, so frames decoded in those steps
    // are never counted; only the full pass after the reset adds to samples.
    bool counting = false;
    juce::int64 samples = 0;
};

// Adds each decoded frame's block size, so three frames of 4096 give 12288, without reading the
// audio.
FLAC__StreamDecoderWriteStatus onFrame (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const*, void* data)
{
    auto& counter = *static_cast<Counter*> (data);
    if (counter.counting)
        counter.samples += frame->header.blocksize;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// The decoder requires these callbacks; stream errors are not recorded, so only the sample count
// decides the result.
void onMetadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata*, void*) {}
void onError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

struct DecoderDeleter
{
    void operator() (FLAC__StreamDecoder* d) const
    {
        // Finishing before deleting runs for every return path, since the decoder is held by a
        // unique_ptr with this deleter.
        FLAC__stream_decoder_finish (d);
        FLAC__stream_decoder_delete (d);
    }
};
} // namespace

std::optional<juce::int64> flacSamplesMissingFrom (const juce::File& file, juce::int64 claimedSamples)
{
    // A claim of zero or fewer samples leaves nothing that could be missing.
    if (claimedSamples <= 0)
        return std::nullopt;
    std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter> decoder (FLAC__stream_decoder_new());
    if (decoder == nullptr)
        return std::nullopt;
    Counter counter;
    if (FLAC__stream_decoder_init_file (decoder.get(), file.getFullPathName().toRawUTF8(), onFrame, onMetadata, onError, &counter)
            != FLAC__STREAM_DECODER_INIT_STATUS_OK
        || ! FLAC__stream_decoder_process_until_end_of_metadata (decoder.get()))
        return std::nullopt;

    // A seek to the last claimed sample must decode the frame that holds it: quick for a whole
    // file. Only a file that fails it is decoded through to count what is there.
    if (FLAC__stream_decoder_seek_absolute (decoder.get(), (FLAC__uint64) (claimedSamples - 1)))
        return std::nullopt;

    // The reset returns decoding to the start of the stream, so the counting pass covers every
    // frame.
    if (! FLAC__stream_decoder_reset (decoder.get()))
        return std::nullopt;
    counter.counting = true;
    FLAC__stream_decoder_process_until_end_of_stream (decoder.get());
    // Counting as many samples as claimed, or more, means the file is not cut short.
    if (counter.samples >= claimedSamples)
        return std::nullopt;
    return counter.samples;
}
} // namespace k340cli
