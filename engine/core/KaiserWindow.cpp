/*
 * Evaluates the Kaiser window as a ratio of two Bessel series, so the centre reads 1.
 */
#include "engine/core/KaiserWindow.h"

#include <algorithm>
#include <cmath>

namespace ov
{
double besselI0 (double x) noexcept
{
    const double quarterSquare = (x * 0.5) * (x * 0.5);
    double sum = 1.0;
    double term = 1.0;
    for (int j = 1; j < 200; ++j)
    {
        term *= quarterSquare / ((double) j * (double) j);
        sum += term;
        if (term < 1e-15 * sum)
            break;
    }
    return sum;
}

double kaiserWindow (double beta, double y) noexcept
{
    // The max keeps the root real when rounding takes |y| just past 1.
    return besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - y * y))) / besselI0 (beta);
}
} // namespace ov
