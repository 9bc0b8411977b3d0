#pragma once

#include <vector>

namespace ov
{
struct BandGrid;

// Neighbouring bells of the filter bank overlap, so setting each to the desired value at its own
// centre would overshoot. Once per preparation this builds the regularised least-squares map from
// a desired curve (sampled at the band centres and the ERB midpoints between them) to bell gains,
// plus the tables from which a large bell's exact response at every band centre is evaluated.
// Matrices are stored row by row.
struct BandInteractionSolver
{
    void build (double sampleRate, const BandGrid& filterGrid);

    // Bell gains (dB, held to +-limitDb) whose summed responses approximate the desired curve, one
    // value per filter band each; gainsDb must not alias desiredDb. With fewer than two bands the
    // curve itself is used.
    void solveGains (const float* desiredDb, float* gainsDb, float limitDb = 36.0f) const noexcept;

    // Band b's bell at gainDb, evaluated exactly at the centre of band c.
    float exactResponseDb (int b, int c, float gainDb) const noexcept;

    int filterBandCount = 0; // n
    int evalPointCount = 0; // m = 2n - 1
    std::vector<float> evalPointHz; // m: centre of band i at 2i, ERB midpoint to band i + 1 at 2i + 1
    std::vector<float> bandInteractionMatrix; // n x m: gain b = sum over k of [b][k] x desired value at point k
    std::vector<float> bellDenTerm; // n x n: [b][c] = (1 - r^2)^2
    std::vector<float> bellSlopeTerm; // n x n: [b][c] = (r / Q_b)^2
    std::vector<float> bellUnitModel; // n x n: band b's response at centre c, dB per dB of gain
    // n x n: the matrix with each midpoint column folded into its two bands (a midpoint takes the
    // mean of its neighbours), so a solve is one contiguous dot product per band.
    std::vector<float> foldedMatrix;

private:
    void buildFallback();
    void foldMidpoints();
};
} // namespace ov
