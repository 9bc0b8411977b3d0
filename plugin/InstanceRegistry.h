#pragma once

#include <mutex>
#include <vector>

namespace ov
{
// Numbers the live processors of this process, reusing the lowest free number, so that
// instances can spread their analysis work over different control blocks.
struct InstanceRegistry
{
    static InstanceRegistry& get();

    int acquire();
    void release (int index);

    std::mutex mutex;
    std::vector<bool> inUse; // never shrinks
};

// Golden-ratio spacing keeps the phases of any number of instances well apart.
float analysisPhaseForIndex (int index);
} // namespace ov
