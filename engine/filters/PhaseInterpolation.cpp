/*
 * Computes a full cycle of phases for two signals in one sweep over the shared tap rows. The
 * public function passes its arguments to OV_DISPATCH together with a plain loop and, for x86, an
 * AVX2 and FMA loop. Neither loop keeps state between calls, and both overwrite the outputs
 * instead of adding to them.
 */
#include "engine/filters/PhaseInterpolation.h"

#include "engine/core/VectorDispatch.h"

#include <algorithm>

#if OV_X86
#include <immintrin.h>
#endif

namespace ov
{
namespace
{
    void interpolatePortable (const float* __restrict taps, int stride, const float* __restrict a, const float* __restrict b, int n, float* __restrict outA, float* __restrict outB) noexcept
    {
        // Every row adds onto these sums, so they must start at zero; with n = 0 the outputs stay
        // zero.
        std::fill (outA, outA + stride, 0.0f);
        std::fill (outB, outB + stride, 0.0f);
        for (int k = 0; k < n; ++k)
        {
            const float* __restrict row = taps + k * stride;
            for (int p = 0; p < stride; ++p)
            {
                outA[p] += row[p] * a[k];
                outB[p] += row[p] * b[k];
            }
        }
    }

#if OV_X86
    // Eight phases at a time; two sets of sums (even and odd k) so the adds don't wait on each other.
    __attribute__ ((target ("avx2,fma"))) void interpolateAvx2 (const float* taps, int stride, const float* a, const float* b, int n, float* outA, float* outB) noexcept
    {
        // Each pass reads and writes eight full lanes, so a stride of 12 would run past the row on
        // its second pass.
        for (int base = 0; base < stride; base += 8)
        {
            __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps(), b0 = _mm256_setzero_ps(), b1 = _mm256_setzero_ps();
            int k = 0;
            for (; k + 2 <= n; k += 2)
            {
                const __m256 t0 = _mm256_loadu_ps (taps + k * stride + base);
                const __m256 t1 = _mm256_loadu_ps (taps + (k + 1) * stride + base);
                a0 = _mm256_fmadd_ps (t0, _mm256_set1_ps (a[k]), a0);
                b0 = _mm256_fmadd_ps (t0, _mm256_set1_ps (b[k]), b0);
                a1 = _mm256_fmadd_ps (t1, _mm256_set1_ps (a[k + 1]), a1);
                b1 = _mm256_fmadd_ps (t1, _mm256_set1_ps (b[k + 1]), b1);
            }
            // An odd n leaves one row over: with n = 5 the pairs cover k = 0 to 3 and this takes k
            // = 4.
            if (k < n)
            {
                const __m256 t0 = _mm256_loadu_ps (taps + k * stride + base);
                a0 = _mm256_fmadd_ps (t0, _mm256_set1_ps (a[k]), a0);
                b0 = _mm256_fmadd_ps (t0, _mm256_set1_ps (b[k]), b0);
            }
            // Adding even and odd rows separately rounds differently from the portable loop, so
            // the last bits may differ.
            _mm256_storeu_ps (outA + base, _mm256_add_ps (a0, a1));
            _mm256_storeu_ps (outB + base, _mm256_add_ps (b0, b1));
        }
    }
#endif
} // namespace

void interpolateAllPhases (const float* taps, int stride, const float* a, const float* b, int n, float* outA, float* outB) noexcept
{
    OV_DISPATCH (interpolatePortable, interpolateAvx2, taps, stride, a, b, n, outA, outB);
}
} // namespace ov
