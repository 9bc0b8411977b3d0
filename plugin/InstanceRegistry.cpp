/*
 * Hands out instance numbers under a mutex and maps a number to a phase.
 */
#include "plugin/InstanceRegistry.h"

#include <algorithm>
#include <cmath>

namespace ov
{
InstanceRegistry& InstanceRegistry::get()
{
    // Built on the first call; C++ makes that initialisation thread-safe.
    static InstanceRegistry registry;
    return registry;
}

int InstanceRegistry::acquire()
{
    const std::lock_guard lock (mutex);
    const auto freeSlot = std::find (inUse.begin(), inUse.end(), false);

    if (freeSlot != inUse.end())
    {
        *freeSlot = true;
        return (int) std::distance (inUse.begin(), freeSlot);
    }

    inUse.push_back (true);
    return (int) inUse.size() - 1;
}

void InstanceRegistry::release (int index)
{
    // An index out of range is ignored.
    const std::lock_guard lock (mutex);

    if (index >= 0 && (size_t) index < inUse.size())
        inUse[(size_t) index] = false;
}

float analysisPhaseForIndex (int index)
{
    // Keeps the fractional part: index 1 gives 0.618, 2 gives 0.236 and 3 gives 0.854.
    const auto x = index * 0.6180339887498949;
    return std::clamp ((float) (x - std::floor (x)), 0.0f, 1.0f);
}
} // namespace ov
