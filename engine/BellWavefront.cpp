#include "engine/BellWavefront.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace ov
{
namespace
{
    // Register j holds bands 2j and 2j + 1: lanes [2j left, 2j right, 2j + 1 left, 2j + 1 right].
    // Held in locals, not members, so the compiler keeps them in registers: the sample stores cannot alias them.
    template <int registers>
    struct Lanes
    {
        __m256d a1[registers], a2[registers], a3[registers], m1[registers], s1[registers], s2[registers];
        __m256d y[registers]; // each band's last output, already rounded to float
    };

    // One step of every band; at the edges of the run some bands have no sample yet, or none
    // left: a register with no band at work is skipped, and in the one register with a single
    // band at work the other band's lanes keep their state.
    template <int registers, bool edge>
    __attribute__ ((target ("avx2"), always_inline)) inline void step (Lanes<registers>& l, const BellPairGroup& g, float* x, int n, int t) noexcept
    {
        constexpr int bands = 2 * registers;

        // Band 0 takes sample t; every other band takes what the band before it made one step earlier.
        __m128d in = _mm_setzero_pd();
        if (! edge || t < n)
            in = _mm_cvtps_pd (_mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (x + 2 * t))));

        // From the last register down, so each reads its neighbour's output of the step before.
#pragma GCC unroll 8
        for (int j = registers - 1; j >= 0; --j)
        {
            const bool lowAtWork = ! edge || (t - 2 * j >= 0 && t - 2 * j < n);
            const bool highAtWork = ! edge || (t - 2 * j - 1 >= 0 && t - 2 * j - 1 < n);
            if (! lowAtWork && ! highAtWork)
                continue;

            const __m256d input = j == 0 ? _mm256_permute2f128_pd (_mm256_castpd128_pd256 (in), l.y[0], 0x20)
                                         : _mm256_permute2f128_pd (l.y[j - 1], l.y[j], 0x21);

            const __m256d a1 = _mm256_add_pd (l.a1[j], _mm256_load_pd (g.da1 + 4 * j));
            const __m256d a2 = _mm256_add_pd (l.a2[j], _mm256_load_pd (g.da2 + 4 * j));
            const __m256d a3 = _mm256_add_pd (l.a3[j], _mm256_load_pd (g.da3 + 4 * j));
            const __m256d m1 = _mm256_add_pd (l.m1[j], _mm256_load_pd (g.dm1 + 4 * j));

            const __m256d d = _mm256_sub_pd (input, l.s2[j]);
            const __m256d bp = _mm256_add_pd (_mm256_mul_pd (a1, l.s1[j]), _mm256_mul_pd (a2, d));
            const __m256d lp = _mm256_add_pd (_mm256_add_pd (l.s2[j], _mm256_mul_pd (a2, l.s1[j])), _mm256_mul_pd (a3, d));
            const __m256d two = _mm256_set1_pd (2.0);
            const __m256d s1 = _mm256_sub_pd (_mm256_mul_pd (two, bp), l.s1[j]);
            const __m256d s2 = _mm256_sub_pd (_mm256_mul_pd (two, lp), l.s2[j]);
            l.y[j] = _mm256_cvtps_pd (_mm256_cvtpd_ps (_mm256_add_pd (input, _mm256_mul_pd (m1, bp))));

            if (edge && lowAtWork != highAtWork)
            {
                const __m256d keep = lowAtWork ? _mm256_castsi256_pd (_mm256_set_epi64x (0, 0, -1, -1))
                                               : _mm256_castsi256_pd (_mm256_set_epi64x (-1, -1, 0, 0));
                l.a1[j] = _mm256_blendv_pd (l.a1[j], a1, keep);
                l.a2[j] = _mm256_blendv_pd (l.a2[j], a2, keep);
                l.a3[j] = _mm256_blendv_pd (l.a3[j], a3, keep);
                l.m1[j] = _mm256_blendv_pd (l.m1[j], m1, keep);
                l.s1[j] = _mm256_blendv_pd (l.s1[j], s1, keep);
                l.s2[j] = _mm256_blendv_pd (l.s2[j], s2, keep);
            }
            else
            {
                l.a1[j] = a1;
                l.a2[j] = a2;
                l.a3[j] = a3;
                l.m1[j] = m1;
                l.s1[j] = s1;
                l.s2[j] = s2;
            }
        }

        // The last band finished sample t - (bands - 1).
        const int done = t - (bands - 1);
        if (! edge || (done >= 0 && done < n))
            _mm_store_sd (reinterpret_cast<double*> (x + 2 * done), _mm_castps_pd (_mm_cvtpd_ps (_mm256_extractf128_pd (l.y[registers - 1], 1))));
    }

    template <int registers>
    __attribute__ ((target ("avx2"))) void runWavefront (BellPairGroup& g, float* x, int n) noexcept
    {
        Lanes<registers> l;
        for (int j = 0; j < registers; ++j)
        {
            l.a1[j] = _mm256_load_pd (g.a1 + 4 * j);
            l.a2[j] = _mm256_load_pd (g.a2 + 4 * j);
            l.a3[j] = _mm256_load_pd (g.a3 + 4 * j);
            l.m1[j] = _mm256_load_pd (g.m1 + 4 * j);
            l.s1[j] = _mm256_load_pd (g.s1 + 4 * j);
            l.s2[j] = _mm256_load_pd (g.s2 + 4 * j);
            l.y[j] = _mm256_setzero_pd();
        }

        constexpr int bands = 2 * registers;
        const int steps = n + bands - 1;
        for (int t = 0; t < steps; ++t)
        {
            if (t >= bands - 1 && t < n)
                step<registers, false> (l, g, x, n, t);
            else
                step<registers, true> (l, g, x, n, t);
        }

        for (int j = 0; j < registers; ++j)
        {
            _mm256_store_pd (g.a1 + 4 * j, l.a1[j]);
            _mm256_store_pd (g.a2 + 4 * j, l.a2[j]);
            _mm256_store_pd (g.a3 + 4 * j, l.a3[j]);
            _mm256_store_pd (g.m1 + 4 * j, l.m1[j]);
            _mm256_store_pd (g.s1 + 4 * j, l.s1[j]);
            _mm256_store_pd (g.s2 + 4 * j, l.s2[j]);
        }
    }
} // namespace

void runBellPairGroupAvx2 (BellPairGroup& group, int numBands, float* interleaved, int numSamples) noexcept
{
    switch (numBands)
    {
        case 8: return runWavefront<4> (group, interleaved, numSamples);
        case 6: return runWavefront<3> (group, interleaved, numSamples);
        case 4: return runWavefront<2> (group, interleaved, numSamples);
        case 2: return runWavefront<1> (group, interleaved, numSamples);
        default: return;
    }
}
} // namespace ov
#else
namespace ov
{
void runBellPairGroupAvx2 (BellPairGroup&, int, float*, int) noexcept {}
} // namespace ov
#endif
