#include "engine/core/GaussianKernel.h"
#include "engine/core/VectorKernels.h"

#include <algorithm>
#include <cmath>

namespace ov
{
void GaussianKernel::prepare (int newMaxRadius)
{
    maxRadius = std::max (2, newMaxRadius);
    weights.assign ((size_t) (2 * maxRadius), 0.0f);
    scratch.assign ((size_t) maxRadius, 0.0f);
    padded.assign ((size_t) (3 * maxRadius), 0.0f);
    sigma = -1.0f;
}

void GaussianKernel::setWidth (float widthBands)
{
    const auto width = widthBands > (float) maxRadius ? (float) maxRadius : std::max (widthBands, 0.25f);
    if (std::abs (width - sigma) < 0.0001f)
        return;

    sigma = width;
    const auto reach = (int) std::ceil (2.5f * width);
    radius = reach > maxRadius - 1 ? maxRadius - 1 : std::max (reach, 1);

    if (weights.size() < (size_t) (2 * radius + 1))
        weights.resize ((size_t) (2 * radius + 1));

    auto sum = 0.0f;
    for (int j = -radius; j <= radius; ++j)
    {
        const auto w = std::exp (-0.5f * (float) (j * j) / (width * width));
        weights[(size_t) (j + radius)] = w;
        sum += w;
    }
    for (int j = 0; j <= 2 * radius; ++j)
        weights[(size_t) j] /= sum;
}

// The edges are repeated into a padded copy once, so the sums run as plain loops over all values
// at once; each value still adds its weighted neighbours in the same order as one by one.
void GaussianKernel::apply (const float* input, int numValues) noexcept
{
    const auto n = std::min (numValues, (int) scratch.size());
    if (n <= 0)
        return;

    const auto r = (size_t) radius;
    float* p = padded.data();
    std::fill_n (p, r, input[0]);
    std::copy_n (input, n, p + r);
    std::fill_n (p + r + (size_t) n, r, input[n - 1]);

    vec::weightedSums (p, weights.data(), (int) (2 * r + 1), scratch.data(), n);
}

void GaussianKernel::smooth (const std::vector<float>& input, std::vector<float>& output) noexcept
{
    const auto n = std::min ({ input.size(), output.size(), scratch.size() });
    apply (input.data(), (int) n);
    std::copy_n (scratch.begin(), n, output.begin());
}
} // namespace ov
