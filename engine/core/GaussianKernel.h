#pragma once

#include <vector>

namespace ov
{
// A normalised Gaussian across bands, edge values repeated; smooths through its own scratch curve.
struct GaussianKernel
{
    // Sizes the weights and the scratch curve for curves of up to maxRadius values and forgets the
    // width, so the next setWidth always rebuilds the weights.
    void prepare (int maxRadius);

    // Width in bands, held to [0.25, maxRadius]; the weights are rebuilt only when it changed.
    void setWidth (float widthBands);

    // Smooths the first numValues of input into scratch (numValues up to maxRadius).
    void apply (const float* input, int numValues) noexcept;

    // Smooths a whole curve into output, which may be the input.
    void smooth (const std::vector<float>& input, std::vector<float>& output) noexcept;

    int maxRadius = 2;
    int radius = 1;
    float sigma = -1.0f;
    std::vector<float> weights; // 2 maxRadius, of which 2 radius + 1 are used
    std::vector<float> scratch;
    std::vector<float> padded; // the input with radius edge values repeated on each side
};
} // namespace ov
