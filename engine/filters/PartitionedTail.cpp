#include "engine/filters/PartitionedTail.h"

#include "engine/core/VectorDispatch.h"

#include <algorithm>
#include <new>
#include <utility>

namespace ov
{
namespace
{
    constexpr int fftPoints = 2 * PartitionedTail::block;
    constexpr int bins = PartitionedTail::block + 1;
    // A spectrum is stored split: bins real parts, then bins imaginary parts, each padded with
    // zeros to a whole number of eight-float vectors.
    constexpr int splitBins = (bins + 7) / 8 * 8;
    constexpr int slot = 2 * splitBins;

    void toSplit (const float* interleaved, float* split) noexcept
    {
        for (int k = 0; k < bins; ++k)
        {
            split[k] = interleaved[2 * k];
            split[splitBins + k] = interleaved[2 * k + 1];
        }
    }

    // sum = the complex products of count filter and input spectra, added up.
    [[gnu::always_inline]] inline void productSumBody (const float* __restrict filters, const float* __restrict inputs, int count, float* __restrict sum) noexcept
    {
        std::fill (sum, sum + slot, 0.0f);
        for (int q = 0; q < count; ++q)
        {
            const float* __restrict h = filters + q * slot;
            const float* __restrict x = inputs + q * slot;
            for (int k = 0; k < splitBins; ++k)
            {
                sum[k] += h[k] * x[k] - h[splitBins + k] * x[splitBins + k];
                sum[splitBins + k] += h[k] * x[splitBins + k] + h[splitBins + k] * x[k];
            }
        }
    }

    void productSumPortable (const float* filters, const float* inputs, int count, float* sum) noexcept
    {
        productSumBody (filters, inputs, count, sum);
    }

#if OV_X86
    __attribute__ ((target ("avx2,fma"))) void productSumAvx2 (const float* filters, const float* inputs, int count, float* sum) noexcept
    {
        productSumBody (filters, inputs, count, sum);
    }
#endif

    void productSum (const float* filters, const float* inputs, int count, float* sum) noexcept
    {
        OV_DISPATCH (productSumPortable, productSumAvx2, filters, inputs, count, sum);
    }
} // namespace

void PairFft::prepare()
{
    plan = FftwPlan();
    input = allocateAlignedFloats (2 * fftPoints);
    output = allocateAlignedFloats (2 * fftPoints);
    auto* in = reinterpret_cast<fftwf_complex*> (input.get());
    auto* out = reinterpret_cast<fftwf_complex*> (output.get());
    plan = FftwPlan ([&]
                     { return fftwf_plan_dft_1d (fftPoints, in, out, FFTW_FORWARD, FFTW_ESTIMATE); });
}

void PartitionedTail::prepare (int numTaps, bool wholeFilter)
{
    taps = std::max (numTaps, 0);
    // Taps at delays block .. taps - 1; a filter shorter than two blocks runs directly.
    firstPartition = wholeFilter ? 0 : 1;
    partitions = taps >= fftPoints ? (taps - 1) / block + 1 - firstPartition : 0;
    fft.prepare (fftPoints);
    pairFft.prepare();
    const auto floats = (size_t) partitions * slot;
    current.assign (floats, 0.0f);
    previous.assign (floats, 0.0f);
    next.assign (floats, 0.0f);
    inputs.assign (2 * floats, 0.0f);
    sum.assign ((size_t) slot, 0.0f);
    delayTaps.assign ((size_t) (partitions + 3) * block + (size_t) taps, 0.0f);
    clearInput();
}

void PartitionedTail::clearInput() noexcept
{
    std::fill (inputs.begin(), inputs.end(), 0.0f);
    inputPos = 0;
    std::fill (output, output + block, 0.0f);
}

// Partition p (taps at delays p block .. p block + block - 1) goes to slot
// partitions - 1 - (p - firstPartition), the farthest first, scaled
// by the inverse transform's 1 / fftPoints. Two real partitions go through one complex transform
// as its real and imaginary parts, and are told apart by the spectrum's symmetry.
void PartitionedTail::transformTaps (const float* t, std::vector<float>& spectra) noexcept
{
    // By delay, scaled, with zeros past the last tap up to a whole pair of partitions.
    float* byDelay = delayTaps.data();
    for (int d = 0; d < taps; ++d)
        byDelay[d] = t[taps - 1 - d] * (1.0f / (float) fftPoints);

    const int last = firstPartition + partitions - 1;
    for (int p = firstPartition; p <= last; p += 2)
    {
        const float* a = byDelay + p * block;
        const float* b = a + block;
        for (int i = 0; i < block; ++i)
        {
            pairFft.input[2 * i] = a[i];
            pairFft.input[2 * i + 1] = b[i];
        }
        pairFft.forward();

        // Bin k of the pair and bin fftPoints - k (bin 0 for k = 0) give both spectra.
        const float* __restrict z = pairFft.output.get();
        float* __restrict first = spectra.data() + (size_t) (last - p) * slot;
        float* __restrict second = p < last ? first - slot : sum.data(); // an odd last partition pairs with zeros
        for (int k = 0; k < bins; ++k)
        {
            const int mirror = 2 * ((fftPoints - k) & (fftPoints - 1));
            const float re = z[2 * k], im = z[2 * k + 1], mirrorRe = z[mirror], mirrorIm = z[mirror + 1];
            first[k] = 0.5f * (re + mirrorRe);
            first[splitBins + k] = 0.5f * (im - mirrorIm);
            second[k] = 0.5f * (im + mirrorIm);
            second[splitBins + k] = 0.5f * (mirrorRe - re);
        }
    }
}

void PartitionedTail::setAll (const float* t) noexcept
{
    transformTaps (t, next);
    current = next;
    previous = next;
}

void PartitionedTail::startCrossfade (const float* nextTaps) noexcept
{
    previous = current;
    transformTaps (nextTaps, next);
}

void PartitionedTail::blend (float w) noexcept
{
    const float* from = previous.data();
    const float* to = next.data();
    float* spectra = current.data();
    for (size_t k = 0; k < current.size(); ++k)
        spectra[k] = from[k] + (to[k] - from[k]) * w;
}

void PartitionedTail::finishCrossfade() noexcept
{
    current = next;
}

void PartitionedTail::pushInput (const float* newestTwoBlocks) noexcept
{
    if (partitions == 0)
        return;
    std::copy (newestTwoBlocks, newestTwoBlocks + fftPoints, fft.input.get());
    fft.forward();
    toSplit (fft.output.get(), inputs.data() + (size_t) inputPos * slot);
    std::copy_n (inputs.data() + (size_t) inputPos * slot, slot, inputs.data() + (size_t) (inputPos + partitions) * slot);
    inputPos = inputPos + 1 == partitions ? 0 : inputPos + 1;
}

void PartitionedTail::computeBlock() noexcept
{
    if (partitions == 0)
        return;
    // The newest partitions input spectra, oldest first, pair with the farthest partition first.
    productSum (current.data(), inputs.data() + (size_t) inputPos * slot, partitions, sum.data());
    for (int k = 0; k < bins; ++k)
    {
        fft.work[2 * k] = sum[(size_t) k];
        fft.work[2 * k + 1] = sum[(size_t) (splitBins + k)];
    }
    fft.inverse (fft.work.get(), fft.input.get());
    std::copy (fft.input.get() + block, fft.input.get() + fftPoints, output);
}
} // namespace ov
