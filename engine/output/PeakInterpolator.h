#pragma once

namespace ov
{
// The limiter's eight-phase, 96-tap interpolator over a run of samples.
namespace peakinterp
{
    inline constexpr int taps = 96;
    inline constexpr int phases = 8;

    // For each i < count: peaks[i] = the largest |y_p| over the eight phases, where
    // y_p = sum over t < 96 of coefficients[t * 8 + p] * newest[i - t]. Each phase is summed in
    // four partial sums (taps t = l mod 4) added as (s0 + s1) + (s2 + s3), without fused
    // multiply-adds, so both vector paths give the same values. A NaN phase is
    // passed over. newest[i - 95] must be readable for every i.
    void largestInterpolated (const float* coefficients, const float* newest, int count, float* peaks) noexcept;

    // out[i] = sum over t < 96 of magnitudes[t] * |newest[i - t]|, in tap order on both paths. With
    // magnitudes[t] the largest |coefficient| of tap t over the phases, it bounds every phase of
    // sample i to within float rounding (a few parts in 1e6).
    void magnitudeBounds (const float* magnitudes, const float* newest, int count, float* out) noexcept;
} // namespace peakinterp
} // namespace ov
