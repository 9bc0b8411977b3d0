#pragma once

namespace ov
{
// Zeroth-order modified Bessel function, summed as its power series until a term falls
// below 1e-15 of the sum (at most 200 terms).
double besselI0 (double x) noexcept;

// Kaiser window value at position y in [-1, 1] (0 is the centre).
double kaiserWindow (double beta, double y) noexcept;
} // namespace ov
