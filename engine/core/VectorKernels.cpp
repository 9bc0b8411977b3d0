#include "engine/core/VectorKernels.h"
#include "engine/core/VectorDispatch.h"

#include <algorithm>
#include <cmath>

#include <bit>
#include <cstdint>

#if OV_X86
#include <immintrin.h>
#endif

namespace ov::vec
{
namespace
{
    // 2^i x e^(r ln 2) with |r| <= 0.5 and a degree-7 Taylor series: plain arithmetic that
    // vectorises, unlike the library's exp. Float, eight lanes; the bell bank has its own double
    // series for its coefficients.
    [[gnu::always_inline]] inline void exponentialsBody (const float* x, float* out, int n) noexcept
    {
        // Clamped in a pass of its own: fused with the rest, the loop no longer vectorises.
        for (int k = 0; k < n; ++k)
            out[k] = std::min (std::max (x[k] * 1.44269504f, -126.0f), 126.0f);

        for (int k = 0; k < n; ++k)
        {
            const float t = out[k];
            const int i = (int) (t + 126.5f) - 126; // nearest, by truncating a positive value
            const float r = (t - (float) i) * 0.693147181f;
            float p = 1.0f / 5040.0f;
            p = p * r + 1.0f / 720.0f;
            p = p * r + 1.0f / 120.0f;
            p = p * r + 1.0f / 24.0f;
            p = p * r + 1.0f / 6.0f;
            p = p * r + 0.5f;
            p = p * r + 1.0f;
            p = p * r + 1.0f;
            out[k] = p * std::bit_cast<float> ((int32_t) ((uint32_t) (i + 127) << 23));
        }
    }

    void exponentialsPortable (const float* x, float* out, int n) noexcept { exponentialsBody (x, out, n); }

    // tanh|x| = (1 - t) / (1 + t) with t = e^(-2|x|) in (0, 1], so nothing overflows; the sign put back.
    [[gnu::always_inline]] inline void hyperbolicTangentsBody (const float* x, float* out, int n) noexcept
    {
        constexpr int chunk = 64;
        float t[chunk];
        for (int start = 0; start < n; start += chunk)
        {
            const int m = std::min (chunk, n - start);
            for (int k = 0; k < m; ++k)
                t[k] = -2.0f * std::abs (x[start + k]);
            exponentialsBody (t, t, m);
            for (int k = 0; k < m; ++k)
                out[start + k] = std::copysign ((1.0f - t[k]) / (1.0f + t[k]), x[start + k]);
        }
    }

    void hyperbolicTangentsPortable (const float* x, float* out, int n) noexcept { hyperbolicTangentsBody (x, out, n); }

    // x = 2^e m with m in [sqrt(1/2), sqrt(2)), ln m = 2 atanh((m - 1) / (m + 1)) by its odd series.
    [[gnu::always_inline]] inline void decibelsBody (const float* energy, float* out, int n) noexcept
    {
        // Clamped in a pass of its own, as above: a compare inside the loop keeps it scalar. The
        // compare is false for a NaN, which thus becomes the floor instead of a huge level.
        for (int k = 0; k < n; ++k)
            out[k] = energy[k] > 1.0e-14f ? energy[k] : 1.0e-14f;

        for (int k = 0; k < n; ++k)
        {
            const float x = out[k];
            const auto bits = std::bit_cast<int32_t> (x);
            const int32_t high = (bits & 0x007fffff) > 0x003504f3 ? 1 : 0; // mantissa above sqrt(2)
            const float m = std::bit_cast<float> ((bits & 0x007fffff) | ((127 - high) << 23));
            const float e = (float) (((bits >> 23) & 0xff) - 127 + high);
            const float s = (m - 1.0f) / (m + 1.0f);
            const float s2 = s * s;
            float p = 1.0f / 9.0f;
            p = p * s2 + 1.0f / 7.0f;
            p = p * s2 + 1.0f / 5.0f;
            p = p * s2 + 1.0f / 3.0f;
            p = p * s2 + 1.0f;
            const float ln = e * 0.693147181f + 2.0f * s * p;
            out[k] = ln * 4.34294482f; // 10 / ln 10
        }
    }

    void decibelsPortable (const float* energy, float* out, int n) noexcept { decibelsBody (energy, out, n); }

    // Eight partial sums, one per lane of an AVX2 register, added pairwise at the end; the tail
    // of fewer than eight values is added in order.
    float addPartials (const float* partial) noexcept
    {
        return ((partial[0] + partial[4]) + (partial[1] + partial[5])) + ((partial[2] + partial[6]) + (partial[3] + partial[7]));
    }

    [[gnu::always_inline]] inline float dotProductAlikeBody (const float* a, const float* b, int n) noexcept
    {
        float partial[8] = {};
        int k = 0;
        for (; k + 8 <= n; k += 8)
            for (int j = 0; j < 8; ++j)
                partial[j] += a[k + j] * b[k + j];

        float sum = addPartials (partial);
        for (; k < n; ++k)
            sum += a[k] * b[k];
        return sum;
    }

    [[gnu::always_inline]] inline float sumAlikeBody (const float* a, int n) noexcept
    {
        float partial[8] = {};
        int k = 0;
        for (; k + 8 <= n; k += 8)
            for (int j = 0; j < 8; ++j)
                partial[j] += a[k + j];

        float sum = addPartials (partial);
        for (; k < n; ++k)
            sum += a[k];
        return sum;
    }

    float dotProductAlikePortable (const float* a, const float* b, int n) noexcept { return dotProductAlikeBody (a, b, n); }
    float sumAlikePortable (const float* a, int n) noexcept { return sumAlikeBody (a, n); }

    // Weight by weight over all values at once, so the loop over the values vectorises.
    [[gnu::always_inline]] inline void weightedSumsBody (const float* x, const float* weights, int numWeights, float* out, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            out[i] = 0.0f;
        for (int j = 0; j < numWeights; ++j)
        {
            const float w = weights[j];
            const float* shifted = x + j;
            for (int i = 0; i < n; ++i)
                out[i] += w * shifted[i];
        }
    }

    void weightedSumsPortable (const float* x, const float* weights, int numWeights, float* out, int n) noexcept
    {
        weightedSumsBody (x, weights, numWeights, out, n);
    }

    [[gnu::always_inline]] inline void multiplyBody (const float* a, const float* b, float* out, int n) noexcept
    {
        for (int k = 0; k < n; ++k)
            out[k] = a[k] * b[k];
    }

    [[gnu::always_inline]] inline void powerSpectrumBody (const float* bins, float scale, float* out, int numBins) noexcept
    {
        for (int k = 0; k < numBins; ++k)
            out[k] = (bins[2 * k] * bins[2 * k] + bins[2 * k + 1] * bins[2 * k + 1]) * scale;
    }

    void multiplyPortable (const float* a, const float* b, float* out, int n) noexcept { multiplyBody (a, b, out, n); }
    void powerSpectrumPortable (const float* bins, float scale, float* out, int numBins) noexcept
    {
        powerSpectrumBody (bins, scale, out, numBins);
    }

#if OV_X86
    __attribute__ ((target ("avx2,fma"))) void exponentialsAvx2 (const float* x, float* out, int n) noexcept
    {
        exponentialsBody (x, out, n);
    }

    // AVX2 without fused multiply-adds, so the results match the portable version bit for bit.
    __attribute__ ((target ("avx2"))) void exponentialsAlikeAvx2 (const float* x, float* out, int n) noexcept
    {
        exponentialsBody (x, out, n);
    }

    __attribute__ ((target ("avx2"))) void hyperbolicTangentsAvx2 (const float* x, float* out, int n) noexcept
    {
        hyperbolicTangentsBody (x, out, n);
    }

    __attribute__ ((target ("avx2"))) void decibelsAvx2 (const float* energy, float* out, int n) noexcept
    {
        decibelsBody (energy, out, n);
    }

    __attribute__ ((target ("avx2,fma"))) float dotProductAvx2 (const float* a, const float* b, int n) noexcept
    {
        __m256 s0 = _mm256_setzero_ps(), s1 = _mm256_setzero_ps(), s2 = _mm256_setzero_ps(), s3 = _mm256_setzero_ps();
        int k = 0;
        for (; k + 32 <= n; k += 32)
        {
            s0 = _mm256_fmadd_ps (_mm256_loadu_ps (a + k), _mm256_loadu_ps (b + k), s0);
            s1 = _mm256_fmadd_ps (_mm256_loadu_ps (a + k + 8), _mm256_loadu_ps (b + k + 8), s1);
            s2 = _mm256_fmadd_ps (_mm256_loadu_ps (a + k + 16), _mm256_loadu_ps (b + k + 16), s2);
            s3 = _mm256_fmadd_ps (_mm256_loadu_ps (a + k + 24), _mm256_loadu_ps (b + k + 24), s3);
        }
        for (; k + 8 <= n; k += 8)
            s0 = _mm256_fmadd_ps (_mm256_loadu_ps (a + k), _mm256_loadu_ps (b + k), s0);

        const __m256 s = _mm256_add_ps (_mm256_add_ps (s0, s1), _mm256_add_ps (s2, s3));
        __m128 h = _mm_add_ps (_mm256_castps256_ps128 (s), _mm256_extractf128_ps (s, 1));
        h = _mm_add_ps (h, _mm_movehl_ps (h, h));
        h = _mm_add_ss (h, _mm_shuffle_ps (h, h, 1));
        float sum = _mm_cvtss_f32 (h);
        for (; k < n; ++k)
            sum += a[k] * b[k];
        return sum;
    }

    __attribute__ ((target ("avx2"))) void multiplyAvx2 (const float* a, const float* b, float* out, int n) noexcept
    {
        multiplyBody (a, b, out, n);
    }

    // No fused multiply-adds: the same bits as the portable version.
    __attribute__ ((target ("avx2"))) void powerSpectrumAvx2 (const float* bins, float scale, float* out, int numBins) noexcept
    {
        powerSpectrumBody (bins, scale, out, numBins);
    }

    // No fused multiply-adds: the same bits as the portable version.
    __attribute__ ((target ("avx2"))) void weightedSumsAvx2 (const float* x, const float* weights, int numWeights, float* out, int n) noexcept
    {
        weightedSumsBody (x, weights, numWeights, out, n);
    }

    // The eight partial sums in one register, multiplies and adds apart: the same bits as the
    // portable version.
    __attribute__ ((target ("avx2"))) float dotProductAlikeAvx2 (const float* a, const float* b, int n) noexcept
    {
        return dotProductAlikeBody (a, b, n);
    }

    __attribute__ ((target ("avx2"))) float sumAlikeAvx2 (const float* a, int n) noexcept { return sumAlikeBody (a, n); }
#endif
} // namespace

float dotProductAlike (const float* a, const float* b, int n) noexcept
{
    return OV_DISPATCH (dotProductAlikePortable, dotProductAlikeAvx2, a, b, n);
}

float sumAlike (const float* a, int n) noexcept
{
    return OV_DISPATCH (sumAlikePortable, sumAlikeAvx2, a, n);
}

float dotProduct (const float* a, const float* b, int n) noexcept
{
    return OV_DISPATCH (dotProductAlikePortable, dotProductAvx2, a, b, n);
}

void exponentials (const float* x, float* out, int n) noexcept
{
    OV_DISPATCH (exponentialsPortable, exponentialsAvx2, x, out, n);
}

void exponentialsAlike (const float* x, float* out, int n) noexcept
{
    OV_DISPATCH (exponentialsPortable, exponentialsAlikeAvx2, x, out, n);
}

void hyperbolicTangents (const float* x, float* out, int n) noexcept
{
    OV_DISPATCH (hyperbolicTangentsPortable, hyperbolicTangentsAvx2, x, out, n);
}

void decibels (const float* energy, float* out, int n) noexcept
{
    OV_DISPATCH (decibelsPortable, decibelsAvx2, energy, out, n);
}

void weightedSums (const float* x, const float* weights, int numWeights, float* out, int n) noexcept
{
    OV_DISPATCH (weightedSumsPortable, weightedSumsAvx2, x, weights, numWeights, out, n);
}

void multiply (const float* a, const float* b, float* out, int n) noexcept
{
    OV_DISPATCH (multiplyPortable, multiplyAvx2, a, b, out, n);
}

void powerSpectrum (const float* bins, float scale, float* out, int numBins) noexcept
{
    OV_DISPATCH (powerSpectrumPortable, powerSpectrumAvx2, bins, scale, out, numBins);
}
} // namespace ov::vec
