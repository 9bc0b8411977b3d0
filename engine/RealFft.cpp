#include "engine/RealFft.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

namespace ov
{
std::mutex& fftwPlannerMutex()
{
    static std::mutex mutex;
    return mutex;
}

namespace
{
    float* allocateZeroed (int floats)
    {
        // 64 bytes suits every SIMD width FFTW may pick, so any of these buffers can stand in
        // for any other in the new-array execute calls.
        const auto bytes = (sizeof (float) * (size_t) floats + 63) & ~(size_t) 63;
        auto* block = static_cast<float*> (std::aligned_alloc (64, bytes));
        if (block == nullptr)
            throw std::bad_alloc();
        std::memset (block, 0, bytes);
        return block;
    }
} // namespace

RealFft::~RealFft()
{
    release();
}

RealFft::RealFft (RealFft&& other) noexcept
{
    *this = std::move (other);
}

RealFft& RealFft::operator= (RealFft&& other) noexcept
{
    if (this != &other)
    {
        release();
        forwardPlan = std::exchange (other.forwardPlan, nullptr);
        inversePlan = std::exchange (other.inversePlan, nullptr);
        input = std::exchange (other.input, nullptr);
        output = std::exchange (other.output, nullptr);
        work = std::exchange (other.work, nullptr);
        size = std::exchange (other.size, 0);
    }
    return *this;
}

void RealFft::release() noexcept
{
    if (forwardPlan != nullptr || inversePlan != nullptr)
    {
        const std::scoped_lock lock (fftwPlannerMutex());
        if (forwardPlan != nullptr)
            fftwf_destroy_plan (forwardPlan);
        if (inversePlan != nullptr)
            fftwf_destroy_plan (inversePlan);
    }

    std::free (input);
    std::free (output);
    std::free (work);
    forwardPlan = inversePlan = nullptr;
    input = output = work = nullptr;
    size = 0;
}

void RealFft::prepare (int newSize)
{
    release();
    const auto n = std::max (4, newSize);

    input = allocateZeroed (n + 2);
    output = allocateZeroed (n + 2);
    work = allocateZeroed (n + 2);

    {
        // ESTIMATE plans cost microseconds and never touch the arrays; MEASURE would stall prepare.
        const std::scoped_lock lock (fftwPlannerMutex());
        forwardPlan = fftwf_plan_dft_r2c_1d (n, input, reinterpret_cast<fftwf_complex*> (output), FFTW_ESTIMATE);
        inversePlan = fftwf_plan_dft_c2r_1d (n, reinterpret_cast<fftwf_complex*> (work), input, FFTW_ESTIMATE);
    }

    if (forwardPlan == nullptr || inversePlan == nullptr)
    {
        release();
        throw std::bad_alloc();
    }
    size = n;
}

void RealFft::forward (const float* timeIn, float* spectrumOut) noexcept
{
    // r2c leaves its input alone when out of place, so the cast away from const is safe.
    fftwf_execute_dft_r2c (forwardPlan, const_cast<float*> (timeIn), reinterpret_cast<fftwf_complex*> (spectrumOut));
}

void RealFft::inverse (const float* spectrumIn, float* timeOut) noexcept
{
    // c2r overwrites its input, so it runs on a copy in work.
    if (spectrumIn != work)
        std::memcpy (work, spectrumIn, sizeof (float) * (size_t) (size + 2));
    fftwf_execute_dft_c2r (inversePlan, reinterpret_cast<fftwf_complex*> (work), timeOut);
}
} // namespace ov
