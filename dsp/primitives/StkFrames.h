#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace stk
{
// Interleaved block of frames x channels doubles. Only resized off the audio thread.
//
// The storage comes zeroed from calloc: a long buffer (a delay line) is mapped by the system
// page by page as it is first written, so a line that is never used costs no memory.
class StkFrames
{
public:
    explicit StkFrames (unsigned int nFrames = 0, unsigned int nChannels = 1) { resize (nFrames, nChannels); }
    StkFrames (double value, unsigned int nFrames, unsigned int nChannels) { resize (nFrames, nChannels, value); }
    StkFrames (const StkFrames& other);
    StkFrames& operator= (const StkFrames& other);

    // Keeps the capacity when shrinking, so a later grow back within it does not allocate.
    void resize (std::size_t nFrames, unsigned int nChannels = 1);
    void resize (std::size_t nFrames, unsigned int nChannels, double value);

    void zero() noexcept;

    double& operator[] (std::size_t n) noexcept { return data.get()[n]; }
    double operator[] (std::size_t n) const noexcept { return data.get()[n]; }
    double& operator() (std::size_t frame, unsigned int channel) noexcept { return data.get()[frame * nChans + channel]; }
    double operator() (std::size_t frame, unsigned int channel) const noexcept { return data.get()[frame * nChans + channel]; }

    std::size_t size() const noexcept { return numSamples; }
    bool empty() const noexcept { return numSamples == 0; }
    unsigned int frames() const noexcept { return static_cast<unsigned int> (numFrames); }
    unsigned int channels() const noexcept { return nChans; }
    std::size_t capacity() const noexcept { return allocated; }

    double* getData() noexcept { return data.get(); }
    const double* getData() const noexcept { return data.get(); }

private:
    struct Free
    {
        void operator() (double* p) const noexcept { std::free (p); }
    };
    // Grows to at least n zeroed values, keeping the current ones.
    void reserveZeroed (std::size_t n);

    std::unique_ptr<double, Free> data;
    std::size_t allocated = 0;
    std::size_t numFrames = 0;
    unsigned int nChans = 1;
    std::size_t numSamples = 0;
};
} // namespace stk
