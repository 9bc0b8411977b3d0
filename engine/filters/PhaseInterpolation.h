#pragma once

namespace ov
{
// Every phase of a polyphase interpolator at once, over two signals that share its taps:
// outA[p] = sum over k < n of taps[k * stride + p] x a[k], outB[p] the same with b, for
// p < stride. stride is a multiple of 8; a and b hold the n newest low-rate samples, oldest first.
void interpolateAllPhases (const float* taps, int stride, const float* a, const float* b, int n, float* outA, float* outB) noexcept;
} // namespace ov
