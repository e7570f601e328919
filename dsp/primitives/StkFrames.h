#pragma once

#include <cstddef>
#include <vector>

namespace stk
{
// Interleaved block of frames x channels doubles. Only resized off the audio thread.
class StkFrames
{
public:
    explicit StkFrames (unsigned int nFrames = 0, unsigned int nChannels = 1) { resize (nFrames, nChannels); }
    StkFrames (double value, unsigned int nFrames, unsigned int nChannels) { resize (nFrames, nChannels, value); }

    // Keeps the capacity when shrinking, so a later grow back within it does not allocate.
    void resize (std::size_t nFrames, unsigned int nChannels = 1);
    void resize (std::size_t nFrames, unsigned int nChannels, double value);

    void zero() noexcept;

    double& operator[] (std::size_t n) noexcept { return data[n]; }
    double operator[] (std::size_t n) const noexcept { return data[n]; }
    double& operator() (std::size_t frame, unsigned int channel) noexcept { return data[frame * nChans + channel]; }
    double operator() (std::size_t frame, unsigned int channel) const noexcept { return data[frame * nChans + channel]; }

    std::size_t size() const noexcept { return numSamples; }
    bool empty() const noexcept { return numSamples == 0; }
    unsigned int frames() const noexcept { return static_cast<unsigned int> (numFrames); }
    unsigned int channels() const noexcept { return nChans; }
    std::size_t capacity() const noexcept { return data.size(); }

    double* getData() noexcept { return data.data(); }
    const double* getData() const noexcept { return data.data(); }

private:
    std::vector<double> data;
    std::size_t numFrames = 0;
    unsigned int nChans = 1;
    std::size_t numSamples = 0;
};
} // namespace stk
