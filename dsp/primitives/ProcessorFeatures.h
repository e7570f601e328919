#pragma once

// What the processor offers beyond the x86-64 baseline, found once at start-up. Vector paths
// that need more check here and otherwise take a narrower path with the same results.
namespace processorfeatures
{
bool hasAvx() noexcept;
// AVX-512 F, DQ and VL.
bool hasAvx512() noexcept;
} // namespace processorfeatures
