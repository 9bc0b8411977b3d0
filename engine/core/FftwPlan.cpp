/*
 * Guards FFTW plan destruction with the one process-wide mutex that planning also takes, and
 * allocates zeroed sample buffers that free themselves.
 */
#include "engine/core/FftwPlan.h"

#include <cstdlib>
#include <cstring>

namespace ov
{
std::mutex& fftwPlannerMutex()
{
    static std::mutex mutex;
    return mutex;
}

void FftwPlan::Destroy::operator() (fftwf_plan p) const noexcept
{
    const std::scoped_lock lock (fftwPlannerMutex());
    fftwf_destroy_plan (p);
}

void FreeAligned::operator() (float* p) const noexcept
{
    std::free (p);
}

AlignedFloats allocateAlignedFloats (int floats)
{
    // std::aligned_alloc expects a size that is a multiple of the alignment: 1025 floats are 4100
    // bytes, rounded up to 4160.
    const auto bytes = (sizeof (float) * (size_t) floats + 63) & ~(size_t) 63;
    auto* block = static_cast<float*> (std::aligned_alloc (64, bytes));
    if (block == nullptr)
        throw std::bad_alloc();
    std::memset (block, 0, bytes);
    return AlignedFloats (block);
}
} // namespace ov
