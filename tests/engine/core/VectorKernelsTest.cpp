/*
 * Compares the vector kernels with plain scalar references and, where a kernel promises it,
 * compares the results of the code paths with each other. The bodies given to onEveryPath check
 * accuracy on the path in use and store their output in slot 1 when AVX2 is active, otherwise in
 * slot 0. The two slots are compared after all paths have run, and only where AVX2 is available,
 * since slot 1 stays empty without it.
 */
#include <gtest/gtest.h>

#include "../TestSignals.h"
#include "../VectorPaths.h"
#include "engine/core/VectorKernels.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using vectorpaths::onEveryPath;

TEST (VectorKernels, DotProductMatchesADoubleSumForAnyLength)
{
    const auto a = testsignals::noise (1.0f, 1200, 1), b = testsignals::noise (1.0f, 1200, 2);
    onEveryPath ([&]
                 {
        // The lengths cover an empty sum, runs shorter than a vector, exact multiples of eight and
        // several remainders.
        for (int n : { 0, 1, 7, 8, 31, 33, 221, 961, 1145 })
        {
            double reference = 0.0, scale = 0.0;
            for (int k = 0; k < n; ++k)
            {
                reference += (double) a[(size_t) k] * b[(size_t) k];
                scale += std::abs ((double) a[(size_t) k] * b[(size_t) k]);
            }
            // Rounding error grows with the size of the products, not with a sum in which they may
            // cancel, so the tolerance follows the sum of absolute products. The added 1 keeps it
            // above zero when n is 0.
            EXPECT_NEAR (ov::vec::dotProduct (a.data(), b.data(), n), reference, 1e-6 * (scale + 1.0)) << n;
        } });
}

// The analysis sums: accurate, and the same bits whichever path is chosen.
TEST (VectorKernels, AlikeSumsMatchADoubleSumForAnyLengthAndAreAlikeOnEveryPath)
{
    const auto a = testsignals::noise (1.0f, 4200, 3), b = testsignals::noise (1.0f, 4200, 4);
    const std::vector<int> lengths { 0, 1, 7, 8, 9, 31, 33, 221, 1145, 4097 };
    std::vector<float> results[2];
    onEveryPath ([&]
                 {
        std::vector<float> sums;
        for (int n : lengths)
        {
            double dot = 0.0, sum = 0.0, scale = 0.0;
            for (int k = 0; k < n; ++k)
            {
                dot += (double) a[(size_t) k] * b[(size_t) k];
                sum += a[(size_t) k];
                // |a| * (1 + |b|) adds up the magnitudes of both sums, so one scale serves the dot
                // product and the plain sum.
                scale += std::abs ((double) a[(size_t) k]) * (1.0 + std::abs ((double) b[(size_t) k]));
            }
            sums.push_back (ov::vec::dotProductAlike (a.data(), b.data(), n));
            sums.push_back (ov::vec::sumAlike (a.data(), n));
            // The dot product was pushed before the plain sum, so it is the second value from the
            // end.
            EXPECT_NEAR (sums[sums.size() - 2], dot, 1e-6 * (scale + 1.0)) << n;
            EXPECT_NEAR (sums.back(), sum, 1e-6 * (scale + 1.0)) << n;
        }
        results[ov::vec::usingAvx2() ? 1 : 0] = sums; });

    if (ov::vec::avx2Available())
    {
        EXPECT_EQ (results[0], results[1]);
    }
}

// Both exponentials are accurate; the alike one gives the same bits on every path.
TEST (VectorKernels, ExponentialsAreAccurateAndExactAtZero)
{
    std::vector<float> x (2001), y (2001);
    for (size_t k = 0; k < x.size(); ++k)
        x[k] = -20.0f + 0.02f * (float) k;
    // Adding 0.02f a thousand times over to -20 in float need not land on zero, and the exact
    // check of y[1000] needs a true zero.
    x[1000] = 0.0f;
    std::vector<float> alike[2];
    onEveryPath ([&]
                 {
        // The order matters: y is overwritten by the second kernel, so what gets stored after this
        // loop comes from exponentialsAlike. The plain exponentials are held to accuracy only and
        // may differ in their bits between paths.
        for (auto* exponentials : { &ov::vec::exponentials, &ov::vec::exponentialsAlike })
        {
            exponentials (x.data(), y.data(), (int) x.size());
            // The results span from e^-20 to e^20, so the ratio to the reference is tested, which
            // bounds the relative error over the whole range.
            for (size_t k = 0; k < x.size(); ++k)
                ASSERT_NEAR (y[k] / std::exp ((double) x[k]), 1.0, 1e-6) << x[k];
            EXPECT_EQ (y[1000], 1.0f);
        }
        alike[ov::vec::usingAvx2() ? 1 : 0] = y; });

    if (ov::vec::avx2Available())
    {
        EXPECT_EQ (alike[0], alike[1]);
    }
}

TEST (VectorKernels, DecibelsAreAccurateAndAlikeOnEveryPath)
{
    std::vector<float> energy;
    // Steps of 1.37 % visit many mantissas in every power of two. The start at 1.0e-16 lies below
    // the floor of 1.0e-14, so the clamped region is tested as well.
    for (float x = 1.0e-16f; x < 1.0e7f; x *= 1.0137f)
        energy.push_back (x);
    energy.push_back (0.0f);
    energy.push_back (1.0f);
    energy.push_back (std::sqrt (2.0f));

    std::vector<float> results[2];
    onEveryPath ([&]
                 {
        std::vector<float> db (energy.size());
        ov::vec::decibels (energy.data(), db.data(), (int) db.size());
        for (size_t k = 0; k < energy.size(); ++k)
        {
            // Energies below 1.0e-14, zero included, read as -140 dB; the floor also keeps the
            // logarithm away from zero.
            const double reference = 10.0 * std::log10 (std::max ((double) energy[k], 1.0e-14));
            ASSERT_NEAR (db[k], reference, 2.0e-5 + 2.0e-7 * std::abs (reference)) << energy[k];
        }
        results[ov::vec::usingAvx2() ? 1 : 0] = db; });

    if (ov::vec::avx2Available())
    {
        EXPECT_EQ (results[0], results[1]);
    }
}

// A NaN energy reads as silence, not as a level far above full scale; an infinite one as the
// largest float. Also inside a vector, among ordinary values.
TEST (VectorKernels, DecibelsOfNanAndInfinityAreDefinedOnEveryPath)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaNs sit next to ordinary values at varying positions, so a path that handles a whole vector
    // alike would spoil its neighbours. With 17 values, steps of eight leave one for the
    // remainder.
    const std::vector<float> energy { nan, -nan, std::numeric_limits<float>::signaling_NaN(), 1.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::max(), nan, 0.5f, nan, 1.0e-20f, nan, 2.0f, nan, nan, 4.0f, nan, 1.0e3f };
    std::vector<float> results[2];
    onEveryPath ([&]
                 {
        std::vector<float> db (energy.size());
        ov::vec::decibels (energy.data(), db.data(), (int) db.size());
        for (size_t k = 0; k < energy.size(); ++k)
        {
            // NaN has to be picked out first, because std::max would hand it on to the logarithm.
            // The largest float, about 3.4e38, gives 385.318 dB, and infinity must read the same.
            const double expected = std::isnan (energy[k]) ? -140.0 : std::isinf (energy[k]) ? 385.318 : 10.0 * std::log10 (std::max ((double) energy[k], 1.0e-14));
            ASSERT_NEAR (db[k], expected, 1.0e-3) << k;
        }
        results[ov::vec::usingAvx2() ? 1 : 0] = db; });

    if (ov::vec::avx2Available())
    {
        EXPECT_EQ (results[0], results[1]);
    }
}

// The smoothing sums: each value adds its weighted neighbours in order, so every path gives the
// bits of the plain loop.
TEST (VectorKernels, WeightedSumsAddInOrderOnEveryPath)
{
    // The longest case reads x up to index 127 + 40 = 167, inside its 200 values.
    const auto x = testsignals::noise (1.0f, 200, 5), w = testsignals::noise (1.0f, 41, 6);
    onEveryPath ([&]
                 {
        for (int taps : { 1, 3, 9, 21, 41 })
            for (int n : { 1, 7, 8, 40, 128 })
            {
                std::vector<float> out ((size_t) n);
                ov::vec::weightedSums (x.data(), w.data(), taps, out.data(), n);
                for (int i = 0; i < n; ++i)
                {
                    float expected = 0.0f;
                    // The order of the float additions is part of the contract: adding the same
                    // products in another order can change the last bit, and the comparison below
                    // allows no difference.
                    for (int j = 0; j < taps; ++j)
                        expected += w[(size_t) j] * x[(size_t) (i + j)];
                    ASSERT_EQ (out[(size_t) i], expected) << taps << " taps, value " << i << " of " << n;
                }
            } });
}

// Element-wise products and power spectra: the same bits on every path, for lengths with and
// without a remainder after the vector steps.
TEST (VectorKernels, ElementWiseKernelsAreAlikeOnEveryPath)
{
    const auto a = testsignals::noise (1.0f, 4200, 7), b = testsignals::noise (1.0f, 4200, 8);
    std::vector<float> results[2];
    onEveryPath ([&]
                 {
        std::vector<float> all;
        for (int n : { 1, 7, 8, 2049, 4097 })
        {
            std::vector<float> out ((size_t) n);
            ov::vec::multiply (a.data(), b.data(), out.data(), n);
            all.insert (all.end(), out.begin(), out.end());
            // A power value is made from a real and an imaginary float, so 2100 values use up the
            // 4200 floats of a. For n = 4097 the count is therefore held at 2100, and only the
            // values written here are appended.
            ov::vec::powerSpectrum (a.data(), 0.37f, out.data(), std::min (n, 2100));
            all.insert (all.end(), out.begin(), out.begin() + std::min (n, 2100));
        }
        results[ov::vec::usingAvx2() ? 1 : 0] = all; });

    if (ov::vec::avx2Available())
    {
        EXPECT_EQ (results[0], results[1]);
    }
}

// The correction's soft limits: close to the library's tanh over the whole range, odd, and the
// same bits on every path.
TEST (VectorKernels, HyperbolicTangentsAreAccurateOddAndAlikeOnEveryPath)
{
    // The extra values cover zero, inputs so small that tanh(x) is practically x, and inputs so
    // large that the result has settled at 1.
    std::vector<float> x { 0.0f, 1.0e-30f, 1.0e-6f, 1.0e-3f, 30.0f, 100.0f };
    for (float v = -20.0f; v <= 20.0f; v += 0.0137f)
        x.push_back (v);
    std::vector<float> results[2];
    onEveryPath ([&]
                 {
        std::vector<float> y (x.size()), negated (x.size()), yNegated (x.size());
        ov::vec::hyperbolicTangents (x.data(), y.data(), (int) x.size());
        for (size_t k = 0; k < x.size(); ++k)
        {
            ASSERT_NEAR (y[k], std::tanh ((double) x[k]), 2.0e-7) << x[k];
            negated[k] = -x[k];
        }
        ov::vec::hyperbolicTangents (negated.data(), yNegated.data(), (int) x.size());
        // Oddness is tested without tolerance, so the sign must not influence the rounding. Zero
        // passes too, as -0 and +0 compare equal.
        for (size_t k = 0; k < x.size(); ++k)
            ASSERT_EQ (yNegated[k], -y[k]) << x[k];
        results[ov::vec::usingAvx2() ? 1 : 0] = y; });

    if (ov::vec::avx2Available())
    {
        EXPECT_EQ (results[0], results[1]);
    }
}
