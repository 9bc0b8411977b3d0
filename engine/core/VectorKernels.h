#pragma once

#include "engine/core/VectorDispatch.h"

namespace ov
{
// The engine's hot inner loops, each with a portable version and an AVX2 one (see
// VectorDispatch.h). Those called alike give both versions' results the same bits for the same
// input. That makes no whole result alike across processors: FFTW picks its codelets by CPU and
// the other kernels fuse multiply-adds, so the output differs a little (up to about -114 dBFS)
// between processors with and without AVX2.
namespace vec
{
    // sum of a[k] * b[k] over n values, in partial sums (the order differs from a plain loop).
    float dotProduct (const float* a, const float* b, int n) noexcept;

    // The same sums in eight partial sums that both versions form alike: the same bits on both.
    float dotProductAlike (const float* a, const float* b, int n) noexcept;
    float sumAlike (const float* a, int n) noexcept;

    // out[k] = exp(x[k]) to within a few parts in 1e8 (exactly 1 for 0); out may be x.
    void exponentials (const float* x, float* out, int n) noexcept;

    // The same without fused multiply-adds on either path, so both give the same bits.
    void exponentialsAlike (const float* x, float* out, int n) noexcept;

    // out[k] = tanh(x[k]) to within about 1e-7, from e^(-2|x|) without fused multiply-adds:
    // the same bits on both paths; out may be x.
    void hyperbolicTangents (const float* x, float* out, int n) noexcept;

    // out[k] = 10 log10(max(energy[k], 1e-14)) to within 1e-5 dB; out may be energy. A NaN
    // counts as no energy (-140 dB), +Inf as the largest float (385.3 dB). Both versions give
    // the same bits (no fused multiply-adds).
    void decibels (const float* energy, float* out, int n) noexcept;

    // out[i] = sum over j < numWeights of weights[j] * x[i + j], j ascending from 0, for i < n:
    // the same order, and so the same bits, on both paths.
    void weightedSums (const float* x, const float* weights, int numWeights, float* out, int n) noexcept;

    // out[k] = a[k] * b[k].
    void multiply (const float* a, const float* b, float* out, int n) noexcept;

    // out[k] = (re^2 + im^2) x scale of interleaved complex bins (re, im, re, im, ...).
    void powerSpectrum (const float* bins, float scale, float* out, int numBins) noexcept;
} // namespace vec
} // namespace ov
