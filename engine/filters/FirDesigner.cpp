#include "engine/filters/FirDesigner.h"

#include "engine/analysis/BandGrid.h"
#include "engine/core/ErbScale.h"
#include "engine/core/KaiserWindow.h"
#include "engine/core/VectorKernels.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#if OV_X86
#include <immintrin.h>
#endif

namespace ov
{
namespace
{
    constexpr float dbToNeper = 0.11512925f; // ln(10) / 20

    int designSize (int half)
    {
        int size = 1024;
        while (size < 8 * half + 4 && size < (1 << 18))
            size *= 2;
        return size;
    }

    // The fold of the even spectrum for j = 1 .. m / 2 - 1 (see cosineTransform).
    [[gnu::always_inline]] inline void foldBody (const float* __restrict g, const float* __restrict sine, int m, float* __restrict folded, float* __restrict difference) noexcept
    {
        for (int j = 1; j < m / 2; ++j)
        {
            const float mean = 0.5f * (g[j] + g[m - j]);
            difference[j] = g[j] - g[m - j];
            folded[j] = mean - sine[j] * difference[j];
            folded[m - j] = mean + sine[j] * difference[j];
        }
    }

    void foldPortable (const float* g, const float* sine, int m, float* folded, float* difference) noexcept
    {
        foldBody (g, sine, m, folded, difference);
    }

#if OV_X86
    // No fused multiply-adds: the same bits as the portable version.
    __attribute__ ((target ("avx2"))) void foldAvx2 (const float* g, const float* sine, int m, float* folded, float* difference) noexcept
    {
        foldBody (g, sine, m, folded, difference);
    }

    // Each tap once, on the sum of its two samples (half the multiplies and fewer loads), in sixteen
    // partial sums with fused multiply-adds: the last bits differ from the portable sum.
    __attribute__ ((target ("avx2,fma"))) float symmetricDotProductAvx2 (const float* taps, const float* window, int n) noexcept
    {
        const __m256i reverse = _mm256_set_epi32 (0, 1, 2, 3, 4, 5, 6, 7);
        const int half = n / 2; // the mirror of window[k .. k + 7] starts at window[n - 8 - k]
        __m256 s0 = _mm256_setzero_ps(), s1 = _mm256_setzero_ps();
        int k = 0;
        for (; k + 16 <= half; k += 16)
        {
            const __m256 pair0 = _mm256_add_ps (_mm256_loadu_ps (window + k), _mm256_permutevar8x32_ps (_mm256_loadu_ps (window + (n - 8 - k)), reverse));
            const __m256 pair1 = _mm256_add_ps (_mm256_loadu_ps (window + k + 8), _mm256_permutevar8x32_ps (_mm256_loadu_ps (window + (n - 16 - k)), reverse));
            s0 = _mm256_fmadd_ps (_mm256_loadu_ps (taps + k), pair0, s0);
            s1 = _mm256_fmadd_ps (_mm256_loadu_ps (taps + k + 8), pair1, s1);
        }
        for (; k + 8 <= half; k += 8)
            s0 = _mm256_fmadd_ps (_mm256_loadu_ps (taps + k), _mm256_add_ps (_mm256_loadu_ps (window + k), _mm256_permutevar8x32_ps (_mm256_loadu_ps (window + (n - 8 - k)), reverse)), s0);

        const __m256 s = _mm256_add_ps (s0, s1);
        __m128 h = _mm_add_ps (_mm256_castps256_ps128 (s), _mm256_extractf128_ps (s, 1));
        h = _mm_add_ps (h, _mm_movehl_ps (h, h));
        h = _mm_add_ss (h, _mm_shuffle_ps (h, h, 1));
        float sum = _mm_cvtss_f32 (h);
        for (; k < half; ++k)
            sum += taps[k] * (window[k] + window[n - 1 - k]);
        if (n % 2 != 0)
            sum += taps[half] * window[half];
        return sum;
    }
#endif

    void fold (const float* g, const float* sine, int m, float* folded, float* difference) noexcept
    {
        OV_DISPATCH (foldPortable, foldAvx2, g, sine, m, folded, difference);
    }

    // sum over k of taps[k] x window[k] for taps with taps[k] = taps[n - 1 - k]. Without AVX2 the
    // plain sum over every tap is the faster one: the mirrored loads cost more than the multiplies
    // they save (dotProductAlike runs its portable loop here, as the portable loops are chosen).
    float symmetricDotProduct (const float* taps, const float* window, int n) noexcept
    {
        return OV_DISPATCH (vec::dotProductAlike, symmetricDotProductAvx2, taps, window, n);
    }
} // namespace

void FirDesigner::prepare (double rate, const BandGrid& grid, int half)
{
    sampleRate = rate;
    halfLength = std::max (half, 1);
    taps = 2 * halfLength + 1;
    numBands = grid.numBands;
    fftSize = designSize (halfLength);
    const int m = fftSize / 2;
    fft.prepare (m);

    const int bins = m + 1;
    binGain.assign ((size_t) bins, 1.0f);
    binBand.assign ((size_t) bins, 0);
    binFrac.assign ((size_t) bins, 0.0f);
    const float firstErb = numBands > 0 ? grid.erbPos.front() : 0.0f;
    const float erbStep = numBands > 1 ? (grid.erbPos.back() - firstErb) / (float) (numBands - 1) : 1.0f;
    for (int j = 0; j < bins; ++j)
    {
        const auto hz = (float) (j * rate / fftSize);
        const float position = (erbRate (std::max (hz, 1.0f)) - firstErb) / std::max (erbStep, 0.0001f);
        // Bins below the first band take its gain, bins above the last take the last one's.
        const float e = std::clamp (position, 0.0f, (float) std::max (numBands - 1, 0));
        const int band = std::max (0, std::min (numBands - 2, (int) e));
        binBand[(size_t) j] = band;
        binFrac[(size_t) j] = e - (float) band;
    }
    // binBand never falls with the bin, so each band owns one run of bins.
    bandFirstBin.assign ((size_t) std::max (numBands, 1) + 1, bins);
    for (int j = bins - 1; j >= 0; --j)
        bandFirstBin[(size_t) binBand[(size_t) j]] = j;
    for (size_t b = bandFirstBin.size() - 1; b-- > 0;)
        bandFirstBin[b] = std::min (bandFirstBin[b], bandFirstBin[b + 1]);

    foldCos.resize ((size_t) m / 2);
    foldSin.resize ((size_t) m / 2);
    for (int j = 0; j < m / 2; ++j)
    {
        const double angle = std::numbers::pi * j / m;
        foldCos[(size_t) j] = (float) std::cos (angle);
        foldSin[(size_t) j] = (float) std::sin (angle);
    }

    kaiser.resize ((size_t) taps);
    for (int k = 0; k < taps; ++k)
        kaiser[(size_t) k] = (float) kaiserWindow (3.0, (double) (k - halfLength) / halfLength);

    // A flat spectrum must come back as exactly 1 at the centre.
    response.assign ((size_t) halfLength + 1, 0.0f);
    cosineTransform();
    norm = 1.0f / std::max (response[0], 1e-12f);

    currentTaps.resize ((size_t) taps);
    previousTaps.resize ((size_t) taps);
    nextTaps.resize ((size_t) taps);
    setUnitImpulse (currentTaps);
    setUnitImpulse (previousTaps);
    setUnitImpulse (nextTaps);
    history.assign (2 * (size_t) taps, 0.0f);
    historyPos = 0;
}

// binGain in nepers: the dB gains interpolated on the ERB-rate scale, one band's run at a time.
void FirDesigner::binGainsFromDb (const float* gainsDb) noexcept
{
    if (numBands == 1)
    {
        std::fill (binGain.begin(), binGain.end(), dbToNeper * gainsDb[0]);
        return;
    }
    float* gain = binGain.data();
    const float* frac = binFrac.data();
    for (int b = 0; b + 1 < numBands; ++b)
    {
        const float low = dbToNeper * gainsDb[b];
        const float slope = dbToNeper * (gainsDb[b + 1] - gainsDb[b]);
        for (int j = bandFirstBin[(size_t) b]; j < bandFirstBin[(size_t) b + 1]; ++j)
            gain[j] = low + slope * frac[j];
    }
}

// response[n] = sum over all fftSize bins of the even spectrum's gain x cos(2 pi k n / fftSize),
// for n = 0 .. halfLength. The even spectrum is folded into m = fftSize / 2 real points whose FFT
// gives the even times directly; the odd times are running sums of its imaginary parts.
void FirDesigner::cosineTransform() noexcept
{
    const int m = fftSize / 2;
    const float* g = binGain.data();
    float* folded = fft.input.get();
    float* difference = fft.output.get(); // free until the transform writes it
    difference[0] = 0.5f * (g[0] - g[m]);
    folded[0] = 0.5f * (g[0] + g[m]);
    folded[m / 2] = g[m / 2];
    fold (g, foldSin.data(), m, folded, difference);
    double oddSum = (double) vec::dotProduct (foldCos.data(), difference, m / 2); // foldCos[0] is 1
    fft.forward();

    const float* spectrum = fft.output.get();
    for (int n = 0; n <= halfLength; n += 2)
        response[(size_t) n] = 2.0f * spectrum[n];
    for (int n = 1; n <= halfLength; n += 2)
    {
        oddSum -= (double) spectrum[n];
        response[(size_t) n] = (float) (2.0 * oddSum);
    }
}

void FirDesigner::design (const float* gainsDb, float* out) noexcept
{
    binGainsFromDb (gainsDb);
    vec::exponentials (binGain.data(), binGain.data(), (int) binGain.size());
    cosineTransform();

    // The zero-phase response's centre moves to tap halfLength; both halves are the same values.
    const float* window = kaiser.data() + halfLength;
    for (int n = 0; n <= halfLength; ++n)
        out[halfLength + n] = out[halfLength - n] = response[(size_t) n] * norm * window[n];
}

void FirDesigner::setUnitImpulse (std::vector<float>& t) const noexcept
{
    std::fill (t.begin(), t.end(), 0.0f);
    t[(size_t) halfLength] = 1.0f;
}

bool FirDesigner::isUnitImpulse (const std::vector<float>& t) const noexcept
{
    for (int k = 0; k < taps; ++k)
        if (t[(size_t) k] != (k == halfLength ? 1.0f : 0.0f))
            return false;
    return true;
}

void FirDesigner::clearHistory() noexcept
{
    std::fill (history.begin(), history.end(), 0.0f);
    historyPos = 0;
}

// Writes x twice, taps apart; returns the start of the newest taps samples, oldest first.
float* FirDesigner::pushHistory (float x) noexcept
{
    history[(size_t) historyPos] = history[(size_t) (historyPos + taps)] = x;
    float* window = history.data() + historyPos + 1;
    historyPos = historyPos + 1 == taps ? 0 : historyPos + 1;
    return window;
}

// currentTaps are always symmetric: designs are made so, and a crossfade between two symmetric
// sets does the same arithmetic on both halves.
float FirDesigner::filterSample (float x) noexcept
{
    const float* window = pushHistory (x);
    return symmetricDotProduct (currentTaps.data(), window, taps);
}

float FirDesigner::filterHead (float x, int count) noexcept
{
    return vec::dotProduct (currentTaps.data() + taps - count, pushHistory (x) + taps - count, count);
}

float FirDesigner::delaySample (float x) noexcept
{
    return pushHistory (x)[halfLength];
}
} // namespace ov
