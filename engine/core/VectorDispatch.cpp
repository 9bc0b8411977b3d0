/*
 * Detects AVX2 with FMA during static initialisation and holds the switch that dispatch reads.
 */
#include "engine/core/VectorDispatch.h"

namespace ov::vec
{
namespace
{
    bool detectAvx2() noexcept
    {
#if OV_X86
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
#else
        return false;
#endif
    }

    const bool hasAvx2 = detectAvx2();
} // namespace

// Must stay below hasAvx2: initialisation follows the order of definition.
bool avx2Chosen = hasAvx2;

bool avx2Available() noexcept { return hasAvx2; }
void useAvx2 (bool shouldUse) noexcept { avx2Chosen = shouldUse && hasAvx2; }
} // namespace ov::vec
