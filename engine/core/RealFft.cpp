#include "engine/core/RealFft.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace ov
{
void RealFft::prepare (int newSize)
{
    // Unprepared until both plans exist, so a throw leaves nothing half made.
    forwardPlan = FftwPlan();
    inversePlan = FftwPlan();
    size = 0;
    const auto n = std::max (4, newSize);

    input = allocateAlignedFloats (n + 2);
    output = allocateAlignedFloats (n + 2);
    work = allocateAlignedFloats (n + 2);

    // ESTIMATE plans cost microseconds and never touch the arrays; MEASURE would stall prepare.
    auto* spectrum = reinterpret_cast<fftwf_complex*> (output.get());
    FftwPlan forwardMade ([&]
                          { return fftwf_plan_dft_r2c_1d (n, input.get(), spectrum, FFTW_ESTIMATE); });
    inversePlan = FftwPlan ([&]
                            { return fftwf_plan_dft_c2r_1d (n, reinterpret_cast<fftwf_complex*> (work.get()), input.get(), FFTW_ESTIMATE); });
    forwardPlan = std::move (forwardMade);
    size = n;
}

void RealFft::forward (const float* timeIn, float* spectrumOut) noexcept
{
    // r2c leaves its input alone when out of place, so the cast away from const is safe.
    fftwf_execute_dft_r2c (forwardPlan.get(), const_cast<float*> (timeIn), reinterpret_cast<fftwf_complex*> (spectrumOut));
}

void RealFft::inverse (const float* spectrumIn, float* timeOut) noexcept
{
    // c2r overwrites its input, so it runs on a copy in work.
    if (spectrumIn != work.get())
        std::memcpy (work.get(), spectrumIn, sizeof (float) * (size_t) (size + 2));
    fftwf_execute_dft_c2r (inversePlan.get(), reinterpret_cast<fftwf_complex*> (work.get()), timeOut);
}
} // namespace ov
