#pragma once

// The stage saturators' waveshapers, one sample at a time and over runs. The runs give the same
// bits as the single-sample forms: every lane does the scalar operations in the same precision
// and order (SSE2 pairs everywhere, AVX quads or AVX-512 octets where the processor has them,
// never fused multiply-adds), so only the speed depends on the machine.
namespace saturatorshapes
{
// -4 dB and +4 dB, formed in single precision.
extern const float clipGain;
extern const float stageGain;

// Three cubic soft-clip stages on the input clamped to +-1, at -4 dB.
float clipCascade (double t) noexcept;
// The crossfade at volume r from the dry sample to the clip cascade of r * sample.
double shapeClip (double sample, float r) noexcept;
// The sine stage cascade of t, before DC blocking.
float unblockedStageCascade (float t) noexcept;

// How a run is computed: the best the processor offers, or one path on purpose (a path the
// processor lacks falls back to the next narrower one).
enum class Path { best, scalar, sse2, avx, avx512 };

// shapeClip (samples[i], volumes[i]) for every sample, in place.
void shapeClipRun (double* samples, const float* volumes, int numSamples, Path path = Path::best) noexcept;
// cascaded[i] = unblockedStageCascade (float (volumes[i] * samples[i])) for every sample.
void stageCascadeRun (const double* samples, const float* volumes, float* cascaded, int numSamples, Path path = Path::best) noexcept;
} // namespace saturatorshapes
