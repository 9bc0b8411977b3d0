/*
 * Fits bell gains to a desired curve by least squares, with the costly part done ahead. build
 * samples each bell's response at the band centres and midpoints, factors the normal equations and
 * solves them once per evaluation point into a matrix, which foldMidpoints shrinks to one column
 * per band. solveGains then needs only a dot product and a clamp per band, while exactResponseDb
 * reads tables that build fills on the way.
 */
#include "engine/correction/BandInteractionSolver.h"
#include "engine/analysis/BandGrid.h"
#include "engine/filters/BellResponse.h"
#include "engine/core/ErbScale.h"
#include "engine/core/VectorKernels.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace ov
{
namespace
{
    // Gain at which the bells are sampled; dividing by it gives dB per dB, so a bell reading 4 dB
    // at some point is stored as 0.4 there.
    constexpr double testBellDb = 10.0;

    // Cholesky factor of a symmetric n x n matrix (row by row); false when a pivot is too small.
    bool choleskyFactor (const std::vector<double>& g, std::vector<double>& l, int n)
    {
        l.assign ((size_t) n * (size_t) n, 0.0);
        for (int i = 0; i < n; ++i)
        {
            // Reads and fills the lower triangle only; row i needs the finished rows above it, so
            // the rows must go in order.
            for (int j = 0; j <= i; ++j)
            {
                auto s = g[(size_t) (i * n + j)];
                for (int p = 0; p < j; ++p)
                    s -= l[(size_t) (i * n + p)] * l[(size_t) (j * n + p)];

                if (j == i)
                {
                    if (s <= 1.0e-12)
                        return false;
                    l[(size_t) (i * n + i)] = std::sqrt (s);
                }
                else
                {
                    l[(size_t) (i * n + j)] = s / l[(size_t) (j * n + j)];
                }
            }
        }
        return true;
    }

    // Solves L L^T x = y in place.
    void choleskySolve (const std::vector<double>& l, std::vector<double>& x, int n)
    {
        // Forward pass, L z = y: x[p] for p < i already holds z.
        for (int i = 0; i < n; ++i)
        {
            auto s = x[(size_t) i];
            for (int p = 0; p < i; ++p)
                s -= l[(size_t) (i * n + p)] * x[(size_t) p];
            x[(size_t) i] = s / l[(size_t) (i * n + i)];
        }
        // Backward pass, L^T x = z, from the last row up, reading column i of L as row i of its
        // transpose.
        for (int i = n - 1; i >= 0; --i)
        {
            auto s = x[(size_t) i];
            for (int p = i + 1; p < n; ++p)
                s -= l[(size_t) (p * n + i)] * x[(size_t) p];
            x[(size_t) i] = s / l[(size_t) (i * n + i)];
        }
    }
} // namespace

void BandInteractionSolver::build (double fs, const BandGrid& grid)
{
    const auto n = grid.numBands;
    filterBandCount = n;
    if (n < 2)
        return;

    const auto m = 2 * n - 1;
    evalPointCount = m;
    evalPointHz.resize ((size_t) m);
    for (int i = 0; i < n; ++i)
    {
        evalPointHz[(size_t) (2 * i)] = grid.centreHz[(size_t) i];
        if (i + 1 < n)
            evalPointHz[(size_t) (2 * i + 1)] = erbRateToHz ((grid.erbPos[(size_t) i] + grid.erbPos[(size_t) i + 1]) / 2.0f);
    }

    // Response matrix: row k = evaluation point, column b = band, in dB per dB of bell gain.
    std::vector<double> response ((size_t) m * (size_t) n);
    for (int k = 0; k < m; ++k)
        for (int b = 0; b < n; ++b)
        {
            const auto db = bellResponseDb (grid.centreHz[(size_t) b], grid.q[(size_t) b], testBellDb, evalPointHz[(size_t) k], fs);
            response[(size_t) (k * n + b)] = (double) (float) db / testBellDb;
        }

    const auto nn = (size_t) n * (size_t) n;
    bellDenTerm.resize (nn);
    bellSlopeTerm.resize (nn);
    bellUnitModel.resize (nn);
    for (int b = 0; b < n; ++b)
        for (int c = 0; c < n; ++c)
        {
            // No gain enters these terms, so exactResponseDb can reuse them for whatever gain it
            // is given.
            const auto terms = bellTerms (grid.centreHz[(size_t) b], grid.q[(size_t) b], grid.centreHz[(size_t) c], fs);
            const auto at = (size_t) (b * n + c);
            bellDenTerm[at] = (float) terms.den;
            bellSlopeTerm[at] = (float) terms.slope;
            // Row 2c of response is the centre of band c, so the indices swap from [point][band]
            // to [band][centre].
            bellUnitModel[at] = (float) response[(size_t) (2 * c * n + b)];
        }

    // Normal matrix with a little ridge regularisation, so overlapping bells cannot fight each other.
    std::vector<double> normal (nn, 0.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j)
        {
            auto s = 0.0;
            for (int k = 0; k < m; ++k)
                s += response[(size_t) (k * n + i)] * response[(size_t) (k * n + j)];
            normal[(size_t) (i * n + j)] = normal[(size_t) (j * n + i)] = s;
        }

    auto trace = 0.0;
    for (int i = 0; i < n; ++i)
        trace += normal[(size_t) (i * n + i)];
    // 0.2 % of the mean diagonal, so it scales with the matrix: a trace of 30 over 20 bands gives
    // 0.003.
    const auto lambda = 0.002 * trace / n;
    for (int i = 0; i < n; ++i)
        normal[(size_t) (i * n + i)] += lambda;

    std::vector<double> factor;
    if (! choleskyFactor (normal, factor, n))
    {
        buildFallback();
        return;
    }

    // M = G^-1 A^T, one evaluation point (column of M) at a time.
    bandInteractionMatrix.assign ((size_t) n * (size_t) m, 0.0f);
    std::vector<double> column ((size_t) n);
    for (int k = 0; k < m; ++k)
    {
        // Row k of response is column k of A^T; the one factor serves all m right-hand sides.
        std::copy_n (response.begin() + (std::ptrdiff_t) k * n, n, column.begin());
        choleskySolve (factor, column, n);
        for (int b = 0; b < n; ++b)
            bandInteractionMatrix[(size_t) (b * m + k)] = (float) column[(size_t) b];
    }
    foldMidpoints();
}

void BandInteractionSolver::buildFallback()
{
    // Each bell takes the desired value at its own centre.
    const auto n = filterBandCount;
    const auto m = evalPointCount;
    bandInteractionMatrix.assign ((size_t) n * (size_t) m, 0.0f);
    // Column 2b is band b's own centre; the midpoints stay 0, so folding yields the identity
    // matrix.
    for (int b = 0; b < n; ++b)
        bandInteractionMatrix[(size_t) (b * m + 2 * b)] = 1.0f;
    foldMidpoints();
}

void BandInteractionSolver::foldMidpoints()
{
    const auto n = filterBandCount;
    const auto m = evalPointCount;
    foldedMatrix.assign ((size_t) n * (size_t) n, 0.0f);
    for (int b = 0; b < n; ++b)
    {
        const auto* row = bandInteractionMatrix.data() + (size_t) b * (size_t) m;
        auto* folded = foldedMatrix.data() + (size_t) b * (size_t) n;
        for (int i = 0; i < n; ++i)
        {
            // Half of each midpoint weight goes to either neighbour, which keeps the row sum, so a
            // flat curve gives the same gains as the full matrix, up to rounding. With three
            // bands, folded[1] = row[2] + 0.5 row[1] + 0.5 row[3], while folded[0] = row[0] + 0.5
            // row[1].
            folded[i] = row[2 * i];
            if (i > 0)
                folded[i] += 0.5f * row[2 * i - 1];
            if (i + 1 < n)
                folded[i] += 0.5f * row[2 * i + 1];
        }
    }
}

void BandInteractionSolver::solveGains (const float* desiredDb, float* gainsDb, float limitDb) const noexcept
{
    const auto n = filterBandCount;
    if (n < 2 || foldedMatrix.empty())
    {
        std::copy_n (desiredDb, std::max (n, 0), gainsDb);
        return;
    }

    // Each gain reads the whole desired curve, so writing gains into that same array would corrupt
    // the later bands.
    for (int b = 0; b < n; ++b)
        gainsDb[b] = std::clamp (vec::dotProduct (foldedMatrix.data() + (size_t) b * (size_t) n, desiredDb, n), -limitDb, limitDb);
}

float BandInteractionSolver::exactResponseDb (int b, int c, float gainDb) const noexcept
{
    const auto at = (size_t) (b * filterBandCount + c);
    return (float) bellResponseDb (bellDenTerm[at], bellSlopeTerm[at], gainDb);
}
} // namespace ov
