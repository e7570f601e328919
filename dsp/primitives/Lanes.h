#pragma once

#include <cmath>
#include <cstdint>

// Two independent channels doing identical arithmetic, one per lane of a 16-byte vector: each
// lane takes exactly the steps the scalar code takes, so the bits are the same, and code written
// once against these helpers runs for one channel (double) or two (Pair).
namespace lanes
{
using Pair = double __attribute__ ((vector_size (16)));
using PairBits = std::int64_t __attribute__ ((vector_size (16)));
using FloatPair = float __attribute__ ((vector_size (8)));

template <typename V> constexpr int count = 1;
template <> constexpr int count<Pair> = 2;

template <typename V> struct FloatOf { using type = float; };
template <> struct FloatOf<Pair> { using type = FloatPair; };

inline double get (double v, int) noexcept { return v; }
inline double get (Pair v, int lane) noexcept { return v[lane]; }
inline void set (double& v, int, double x) noexcept { v = x; }
inline void set (Pair& v, int lane, double x) noexcept { v[lane] = x; }
inline float get (float v, int) noexcept { return v; }
inline float get (FloatPair v, int lane) noexcept { return v[lane]; }
inline void set (float& v, int, float x) noexcept { v = x; }
inline void set (FloatPair& v, int lane, float x) noexcept { v[lane] = x; }

template <typename V> V broadcast (double x) noexcept;
template <> inline double broadcast<double> (double x) noexcept { return x; }
template <> inline Pair broadcast<Pair> (double x) noexcept { return Pair { x, x }; }

inline double abs (double v) noexcept { return std::abs (v); }
inline Pair abs (Pair v) noexcept
{
    const PairBits magnitude { INT64_MAX, INT64_MAX };
    return reinterpret_cast<Pair> (reinterpret_cast<PairBits> (v) & magnitude);
}

inline float toFloat (double v) noexcept { return static_cast<float> (v); }
inline FloatPair toFloat (Pair v) noexcept { return __builtin_convertvector (v, FloatPair); }
inline double toDouble (float v) noexcept { return static_cast<double> (v); }
inline Pair toDouble (FloatPair v) noexcept { return __builtin_convertvector (v, Pair); }
} // namespace lanes
