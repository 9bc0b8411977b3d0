/*
 * Computes, for a run of samples, either the exact largest interpolated magnitude of each or a
 * cheaper upper bound on it. The limiter asks for the bounds first and then interpolates just the
 * stretches whose bound may reach the ceiling. Both entry points dispatch to a portable or an AVX2
 * wrapper around one shared template, and the work keeps no state between calls. Each output
 * depends on its own sample and the 95 before it, so a run can be split anywhere without changing
 * the values.
 */
#include "engine/output/PeakInterpolator.h"

#include "engine/core/VectorDispatch.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace ov::peakinterp
{
namespace
{
    using Four = float __attribute__ ((vector_size (16)));
    using Eight = float __attribute__ ((vector_size (32)));
    using FourBits = int32_t __attribute__ ((vector_size (16)));
    using EightBits = int32_t __attribute__ ((vector_size (32)));

    // Several samples at once share each tap's load; their sums are independent, so they also
    // hide the adds' latency. Lane by lane the arithmetic of one sample alone. Vector holds
    // phases / parts of the eight phases.
    template <typename Vector, int samples>
    [[gnu::always_inline]] inline void group (const float* coefficients, const float* newest, float* peaks) noexcept
    {
        constexpr int width = (int) (sizeof (Vector) / sizeof (float));
        constexpr int parts = phases / width;
        Vector acc[samples][4][parts] = {};
        for (int t = 0; t < taps; t += 4)
            for (int l = 0; l < 4; ++l)
                for (int q = 0; q < parts; ++q)
                {
                    // The table keeps the eight phases of one tap together, so with four lanes tap
                    // 5 at q = 1 starts at 5 * 8 + 4 = 44, its phases 4 to 7. Loading through
                    // memcpy asks no vector alignment of the table.
                    Vector h;
                    std::memcpy (&h, coefficients + (t + l) * phases + q * width, sizeof (h));
                    for (int s = 0; s < samples; ++s)
                        acc[s][l][q] += h * newest[s - (t + l)];
                }

        for (int s = 0; s < samples; ++s)
        {
            // Starting from 0 also settles the case where every phase is NaN: the peak is then 0.
            float peak = 0.0f;
            for (int q = 0; q < parts; ++q)
            {
                // Float addition is not associative, so this grouping must be the same for every
                // width and group size.
                const Vector y = (acc[s][0][q] + acc[s][1][q]) + (acc[s][2][q] + acc[s][3][q]);
                for (int p = 0; p < width; ++p)
                {
                    const float magnitude = std::abs (y[p]);
                    peak = magnitude > peak ? magnitude : peak; // a NaN compares false
                }
            }
            peaks[s] = peak;
        }
    }

    // Inlining is forced so that the body is compiled for its caller's target, AVX2 inside
    // runAvx2. With groups of three, a count of 8 runs as 3 + 3 and then two single samples.
    template <typename Vector, int groupSize>
    [[gnu::always_inline]] inline void run (const float* coefficients, const float* newest, int count, float* peaks) noexcept
    {
        int i = 0;
        for (; i + groupSize <= count; i += groupSize)
            group<Vector, groupSize> (coefficients, newest + i, peaks + i);
        for (; i < count; ++i)
            group<Vector, 1> (coefficients, newest + i, peaks + i);
    }

    void runPortable (const float* coefficients, const float* newest, int count, float* peaks) noexcept
    {
        run<Four, 3> (coefficients, newest, count, peaks);
    }

    // Consecutive samples side by side, a vector of them per accumulator.
    template <typename Vector, typename Bits>
    [[gnu::always_inline]] inline void bounds (const float* magnitudes, const float* newest, int count, float* out) noexcept
    {
        constexpr int width = (int) (sizeof (Vector) / sizeof (float));
        int i = 0;
        for (; i + 2 * width <= count; i += 2 * width)
        {
            Vector acc[2] = {};
            for (int t = 0; t < taps; ++t)
                for (int k = 0; k < 2; ++k)
                {
                    // Lane j holds sample i + k * width + j, delayed by t. Clearing the sign bit
                    // takes the magnitude (-0.5 becomes 0.5) and leaves a NaN a NaN, which the
                    // limiter then treats as needing interpolation.
                    Vector x;
                    std::memcpy (&x, newest + i + k * width - t, sizeof (x));
                    acc[k] += magnitudes[t] * (Vector) ((Bits) x & 0x7fffffff);
                }
            std::memcpy (out + i, &acc[0], sizeof (Vector));
            std::memcpy (out + i + width, &acc[1], sizeof (Vector));
        }
        // With eight lanes a count of 20 leaves four samples here. They are summed in the same tap
        // order, so a sample's bound does not depend on which loop it falls in.
        for (; i < count; ++i)
        {
            float acc = 0.0f;
            for (int t = 0; t < taps; ++t)
                acc += magnitudes[t] * std::abs (newest[i - t]);
            out[i] = acc;
        }
    }

    void boundsPortable (const float* magnitudes, const float* newest, int count, float* out) noexcept
    {
        bounds<Four, FourBits> (magnitudes, newest, count, out);
    }

#if OV_X86
    // No fused multiply-adds, so the results match the portable path bit for bit.
    __attribute__ ((target ("avx2"))) void runAvx2 (const float* coefficients, const float* newest, int count, float* peaks) noexcept
    {
        run<Eight, 4> (coefficients, newest, count, peaks);
    }

    __attribute__ ((target ("avx2"))) void boundsAvx2 (const float* magnitudes, const float* newest, int count, float* out) noexcept
    {
        bounds<Eight, EightBits> (magnitudes, newest, count, out);
    }
#endif
} // namespace

void largestInterpolated (const float* coefficients, const float* newest, int count, float* peaks) noexcept
{
    OV_DISPATCH (runPortable, runAvx2, coefficients, newest, count, peaks);
}

void magnitudeBounds (const float* magnitudes, const float* newest, int count, float* out) noexcept
{
    OV_DISPATCH (boundsPortable, boundsAvx2, magnitudes, newest, count, out);
}
} // namespace ov::peakinterp
