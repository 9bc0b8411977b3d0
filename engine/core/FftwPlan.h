#pragma once

#include <fftw3.h>

#include <memory>
#include <mutex>
#include <new>
#include <type_traits>

namespace ov
{
// FFTW's planner keeps global state: every plan in the process is made and destroyed under this.
std::mutex& fftwPlannerMutex();

// One FFTW plan, made and destroyed under the planner lock; a move hands it over.
class FftwPlan
{
public:
    FftwPlan() = default;

    // makePlan runs under the planner lock; a plan FFTW cannot make throws std::bad_alloc.
    template <typename MakePlan>
    explicit FftwPlan (MakePlan&& makePlan)
    {
        const std::scoped_lock lock (fftwPlannerMutex());
        plan.reset (makePlan());
        if (plan == nullptr)
            throw std::bad_alloc();
    }

    fftwf_plan get() const noexcept { return plan.get(); }

private:
    struct Destroy
    {
        void operator() (fftwf_plan p) const noexcept;
    };
    std::unique_ptr<std::remove_pointer_t<fftwf_plan>, Destroy> plan;
};

struct FreeAligned
{
    void operator() (float* p) const noexcept;
};
using AlignedFloats = std::unique_ptr<float[], FreeAligned>;

// Zeroed and 64-byte aligned: that suits every SIMD width FFTW may pick, so any of these buffers
// can stand in for any other in the new-array execute calls.
AlignedFloats allocateAlignedFloats (int floats);
} // namespace ov
