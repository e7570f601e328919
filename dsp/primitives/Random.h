#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace k340
{
// Per-instance pseudo-random source for the audio thread. The C library's rand() takes a lock,
// so noise, drift and timers draw from this instead. A counter and a splitmix64 finaliser,
// reproducible from its seed. The counter is an atomic advanced by a relaxed load and store,
// not a read-modify-write: the audio thread draws per sample, and a locked add would stall
// the pipeline every time. Any thread may draw; two drawing at the same instant may get the
// same value, which noise does not mind.
class Random
{
public:
    Random() noexcept { seedFromClock(); }
    explicit Random (std::uint64_t seed) noexcept { setSeed (seed); }

    void setSeed (std::uint64_t seed) noexcept { state.store (seed, std::memory_order_relaxed); }

    void seedFromClock() noexcept
    {
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        static std::atomic<std::uint64_t> instanceCounter { 0 };
        setSeed (static_cast<std::uint64_t> (now) ^ (instanceCounter.fetch_add (0x632be59bd9b4e019ull) + 0x9e3779b97f4a7c15ull));
    }

    std::uint64_t next64() noexcept
    {
        auto z = state.load (std::memory_order_relaxed) + 0x9e3779b97f4a7c15ull;
        state.store (z, std::memory_order_relaxed);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }

    // Same range as the C library's rand() here: 0 ... 2^31 - 1.
    int nextRand() noexcept { return static_cast<int> (next64() >> 33); }

    // Uniform in [0, 1).
    double nextDouble() noexcept { return static_cast<double> (next64() >> 11) * (1.0 / 9007199254740992.0); }

private:
    std::atomic<std::uint64_t> state { 0 };
};
} // namespace k340
