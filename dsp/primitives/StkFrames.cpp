/*
 * Owns calloc storage that only reserveZeroed allocates; it grows but never shrinks, and a copy
 * duplicates the whole capacity, not just the used samples.
 */
#include "dsp/primitives/StkFrames.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace stk
{
StkFrames::StkFrames (const StkFrames& other) : numFrames (other.numFrames), nChans (other.nChans), numSamples (other.numSamples)
{
    // Copying the full capacity gives the copy the same spare room, so it can also grow back
    // without allocating.
    reserveZeroed (other.allocated);
    if (other.allocated > 0)
        std::memcpy (data.get(), other.data.get(), other.allocated * sizeof (double));
}

StkFrames& StkFrames::operator= (const StkFrames& other)
{
    if (this != &other)
    {
        // The copy is built first, so this object stays unchanged if the allocation throws.
        StkFrames copy (other);
        std::swap (data, copy.data);
        std::swap (allocated, copy.allocated);
        numFrames = other.numFrames;
        nChans = other.nChans;
        numSamples = other.numSamples;
    }
    return *this;
}

void StkFrames::reserveZeroed (std::size_t n)
{
    if (n <= allocated)
        return;
    // calloc leaves fresh pages to the system's zero mapping instead of writing them.
    auto* fresh = static_cast<double*> (std::calloc (n, sizeof (double)));
    if (fresh == nullptr)
        throw std::bad_alloc();
    if (allocated > 0)
        std::memcpy (fresh, data.get(), allocated * sizeof (double));
    data.reset (fresh);
    allocated = n;
}

void StkFrames::resize (std::size_t newFrames, unsigned int newChannels)
{
    numFrames = newFrames;
    nChans = newChannels;
    numSamples = newFrames * newChannels;
    // Shrinking only changes the counts, so growing back within the capacity shows the old values
    // again, not zeros.
    reserveZeroed (numSamples);
}

void StkFrames::resize (std::size_t newFrames, unsigned int newChannels, double value)
{
    resize (newFrames, newChannels);
    std::fill (data.get(), data.get() + numSamples, value);
}

void StkFrames::zero() noexcept
{
    if (numSamples > 0)
        std::fill (data.get(), data.get() + numSamples, 0.0);
}
} // namespace stk
