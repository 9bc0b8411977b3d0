#pragma once

namespace ov
{
// The engine's hot inner loops, each with a portable version and an AVX2 one chosen
// once at start-up when the processor has it.
namespace vec
{
    // sum of a[k] * b[k] over n values, in partial sums (the order differs from a plain loop).
    float dotProduct (const float* a, const float* b, int n) noexcept;

    // The same sums in eight partial sums that every version forms alike: one result on every
    // processor, for the analysis.
    float dotProductAlike (const float* a, const float* b, int n) noexcept;
    float sumAlike (const float* a, int n) noexcept;

    // out[k] = exp(x[k]) to within a few parts in 1e8 (exactly 1 for 0); out may be x.
    void exponentials (const float* x, float* out, int n) noexcept;

    // The same without fused multiply-adds on any path, so every processor gives the same bits.
    void exponentialsAlike (const float* x, float* out, int n) noexcept;

    // out[k] = tanh(x[k]) to within about 1e-7, from e^(-2|x|) without fused multiply-adds:
    // the same bits on every path; out may be x.
    void hyperbolicTangents (const float* x, float* out, int n) noexcept;

    // out[k] = 10 log10(max(energy[k], 1e-14)) to within 1e-5 dB; out may be energy. A NaN
    // counts as no energy (-140 dB), +Inf as the largest float (385.3 dB). Both versions give
    // identical results (no fused multiply-adds), so the analysis is alike everywhere.
    void decibels (const float* energy, float* out, int n) noexcept;

    // out[i] = sum over j < numWeights of weights[j] * x[i + j], j ascending from 0, for i < n:
    // the same order, and so the same bits, on every path.
    void weightedSums (const float* x, const float* weights, int numWeights, float* out, int n) noexcept;

    // out[k] = a[k] * b[k].
    void multiply (const float* a, const float* b, float* out, int n) noexcept;

    // out[k] = (re^2 + im^2) x scale of interleaved complex bins (re, im, re, im, ...).
    void powerSpectrum (const float* bins, float scale, float* out, int numBins) noexcept;

    // Which version runs; tests and benchmarks switch it to compare the two.
    bool avx2Available() noexcept;
    void useAvx2 (bool shouldUse) noexcept;
    bool usingAvx2() noexcept;
} // namespace vec
} // namespace ov
