#include "engine/filters/BellWavefront.h"
#include "engine/core/VectorDispatch.h"

#if OV_X86
#include <immintrin.h>

#include <utility>

namespace ov
{
namespace
{
    constexpr int lanes = BellPairLanes::size;

    // Register j holds bands 2j and 2j + 1: lanes [2j left, 2j right, 2j + 1 left, 2j + 1 right].
    // The states live in registers; the coefficient ramps in memory, as registers are too few for both.
    template <int registers>
    struct Wave
    {
        __m256d s2[registers];
        __m256d y[registers]; // each band's last output, already rounded to float
    };

    // In memory, as registers are too few for everything; s1's recursion has time to spare.
    struct Ramp
    {
        alignas (32) double value[4][lanes];
        alignas (32) double increment[4][lanes];
        alignas (32) double s1[lanes];
    };

    // Lanes of band p's half of its register.
    template <int p>
    constexpr int halfMask = p % 2 == 0 ? 0x3 : 0xc;

    // Band p reaches its first sample: its coefficients jump to the run's.
    template <int p>
    __attribute__ ((target ("avx2"), always_inline)) inline void start (Ramp& r, const BellPairRun& run) noexcept
    {
        constexpr int at = 4 * (p / 2);
        for (int c = 0; c < 4; ++c)
        {
            _mm256_store_pd (r.value[c] + at, _mm256_blend_pd (_mm256_load_pd (r.value[c] + at), _mm256_load_pd (run.start[c] + at), halfMask<p>));
            _mm256_store_pd (r.increment[c] + at, _mm256_blend_pd (_mm256_load_pd (r.increment[c] + at), _mm256_load_pd (run.increment[c] + at), halfMask<p>));
        }
    }

    // Band p has filtered its last sample: its states (cleared where it was neutral) and coefficients go out.
    template <int registers, int p>
    __attribute__ ((target ("avx2"), always_inline)) inline void finish (const Wave<registers>& w, const Ramp& r, const BellPairRun& run, BellPairGroupState& state) noexcept
    {
        constexpr int j = p / 2, half = 2 * (p % 2), at = 2 * p;
        const __m128d keep = _mm_load_pd (reinterpret_cast<const double*> (run.keep + at));
        const __m128d s1 = _mm_load_pd (r.s1 + at);
        const __m128d s2 = half == 0 ? _mm256_castpd256_pd128 (w.s2[j]) : _mm256_extractf128_pd (w.s2[j], 1);
        _mm_store_pd (state.s1 + at, _mm_and_pd (s1, keep));
        _mm_store_pd (state.s2 + at, _mm_and_pd (s2, keep));
        for (int c = 0; c < 4; ++c)
            _mm_store_pd (state.end[c] + at, _mm_load_pd (r.value[c] + at));
    }

    // Band p meets its first sample (step p) or has passed its last (step n + p) in this step.
    template <int registers, int p>
    __attribute__ ((target ("avx2"), always_inline)) inline void switchBand (Wave<registers>& w, Ramp& r, const BellPairRun& run, BellPairGroupState& state, int t) noexcept
    {
        if (t == p)
            start<p> (r, run);
        else
            finish<registers, p> (w, r, run, state);
    }

    template <int registers, int... p>
    __attribute__ ((target ("avx2"), always_inline)) inline void switchBands (Wave<registers>& w, Ramp& r, const BellPairRun& run, BellPairGroupState& state, int t, unsigned mask, std::integer_sequence<int, p...>) noexcept
    {
        ((mask & (1u << p) ? switchBand<registers, p> (w, r, run, state, t) : void()), ...);
    }

    // One sample of every band: ramp the coefficients, then the trapezoidal state-variable bell.
    // At the edges (edge = true) only the registers with a band at work run: register j from step 2j to 2j + n.
    template <int registers, bool edge>
    __attribute__ ((target ("avx2"), always_inline)) inline void step (Wave<registers>& w, Ramp& ramp, float* x, int n, int t) noexcept
    {
        // The ramps stay in memory: through a pointer the compiler cannot follow, they are loaded
        // and stored each step rather than held in registers the states need.
        Ramp* rp = &ramp;
        asm(""
            : "+r"(rp));
        Ramp& r = *rp;

        constexpr int bands = 2 * registers;

        // Band 0 takes sample t; every other band takes what the band before it made one step earlier.
        __m128d in = _mm_setzero_pd();
        if (t < n)
            in = _mm_cvtps_pd (_mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (x + 2 * t))));

            // From the last register down, so each reads its neighbour's output of the step before.
#pragma GCC unroll 8
        for (int j = registers - 1; j >= 0; --j)
        {
            if (edge && (t < 2 * j || t > 2 * j + n))
                continue;

            const __m256d input = j == 0 ? _mm256_permute2f128_pd (_mm256_castpd128_pd256 (in), w.y[0], 0x20)
                                         : _mm256_permute2f128_pd (w.y[j - 1], w.y[j], 0x21);
            __m256d a[4];
            for (int c = 0; c < 4; ++c)
            {
                a[c] = _mm256_add_pd (_mm256_load_pd (r.value[c] + 4 * j), _mm256_load_pd (r.increment[c] + 4 * j));
                _mm256_store_pd (r.value[c] + 4 * j, a[c]);
            }

            const __m256d s1 = _mm256_load_pd (r.s1 + 4 * j);
            const __m256d d = _mm256_sub_pd (input, w.s2[j]);
            const __m256d bp = _mm256_add_pd (_mm256_mul_pd (a[0], s1), _mm256_mul_pd (a[1], d));
            const __m256d lp = _mm256_add_pd (_mm256_add_pd (w.s2[j], _mm256_mul_pd (a[1], s1)), _mm256_mul_pd (a[2], d));
            const __m256d two = _mm256_set1_pd (2.0);
            _mm256_store_pd (r.s1 + 4 * j, _mm256_sub_pd (_mm256_mul_pd (two, bp), s1));
            w.s2[j] = _mm256_sub_pd (_mm256_mul_pd (two, lp), w.s2[j]);
            w.y[j] = _mm256_cvtps_pd (_mm256_cvtpd_ps (_mm256_add_pd (input, _mm256_mul_pd (a[3], bp))));
        }

        // The last band finished sample t - (bands - 1).
        if (t >= bands - 1)
            _mm_store_sd (reinterpret_cast<double*> (x + 2 * (t - (bands - 1))), _mm_castps_pd (_mm_cvtpd_ps (_mm256_extractf128_pd (w.y[registers - 1], 1))));
    }

    template <int registers>
    __attribute__ ((target ("avx2"))) void runWavefront (const BellPairRun& run, BellPairGroupState& state, float* x, int n) noexcept
    {
        constexpr int bands = 2 * registers;
        constexpr int maxSteps = BellPairLanes::maxSamples + bands;
        const int steps = n + bands - 1;

        // Which bands start or finish in each step.
        uint8_t switches[maxSteps] = {};
        for (int p = 0; p < bands; ++p)
        {
            switches[p] = (uint8_t) (switches[p] | (1u << p));
            switches[n + p] = (uint8_t) (switches[n + p] | (1u << p));
        }

        // Until its first sample a band holds: a1 = 1, a2 = a3 = m1 = 0 give bp = s1 and lp = s2,
        // so its states stay exactly as they are.
        Ramp r;
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < lanes; ++k)
                r.value[c][k] = r.increment[c][k] = 0.0;
        for (int k = 0; k < lanes; ++k)
            r.value[0][k] = 1.0;

        Wave<registers> w;
        for (int j = 0; j < registers; ++j)
        {
            _mm256_store_pd (r.s1 + 4 * j, _mm256_load_pd (state.s1 + 4 * j));
            w.s2[j] = _mm256_load_pd (state.s2 + 4 * j);
            w.y[j] = _mm256_setzero_pd();
        }

        for (int t = 0; t < steps; ++t)
        {
            if (switches[t] != 0)
                switchBands (w, r, run, state, t, switches[t], std::make_integer_sequence<int, bands> {});
            if (t >= bands - 1 && t < n)
                step<registers, false> (w, r, x, n, t);
            else
                step<registers, true> (w, r, x, n, t);
        }
        finish<registers, bands - 1> (w, r, run, state);
    }
} // namespace

void runBellPairWavefrontAvx2 (int numBands, const BellPairRun& run, BellPairGroupState& state, float* interleaved, int numSamples) noexcept
{
    switch (numBands)
    {
        case 8:
            return runWavefront<4> (run, state, interleaved, numSamples);
        case 6:
            return runWavefront<3> (run, state, interleaved, numSamples);
        case 4:
            return runWavefront<2> (run, state, interleaved, numSamples);
        case 2:
            return runWavefront<1> (run, state, interleaved, numSamples);
        default:
            return;
    }
}
} // namespace ov
#endif
