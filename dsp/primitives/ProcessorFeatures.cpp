#include "dsp/primitives/ProcessorFeatures.h"

namespace processorfeatures
{
namespace
{
#if defined (__x86_64__) || defined (__i386__)
bool detectAvx() noexcept
{
    // Static initialisers may run before the library's own processor detection.
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx");
}

bool detectAvx512() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512dq") && __builtin_cpu_supports ("avx512vl");
}
#else
bool detectAvx() noexcept { return false; }
bool detectAvx512() noexcept { return false; }
#endif

// Found during static initialisation, so the audio thread only ever reads them.
const bool avx = detectAvx();
const bool avx512 = detectAvx512();
} // namespace

bool hasAvx() noexcept { return avx; }
bool hasAvx512() noexcept { return avx512; }
} // namespace processorfeatures
