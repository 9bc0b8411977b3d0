#pragma once

#include "engine/target/NodeResponseTable.h"
#include "engine/core/GaussianKernel.h"

#include <vector>

namespace ov
{
struct BandGrid;

// The control state of one channel slot on the 40-band control grid: the smoothing kernels across
// bands, the per-band constants that limit how strongly each band may be corrected, and the working
// curves of the analysis frame. All curves hold one value per band.
struct BandState
{
    // Sizes every curve for the grid (which must be prepared and outlive the state), computes the
    // per-band constants and the neutral reference.
    void prepare (const BandGrid& controlGrid);

    // Recomputes reference, sensitivity and boostCap for a tilt (dB per octave) and a loudness
    // amount (0..1), unless they are as last time.
    void updateReference (float tilt, float amount);

    const BandGrid* grid = nullptr;
    int numBands = 0;

    GaussianKernel levelKernel;
    GaussianKernel envelopeKernel;
    GaussianKernel musicalSpreadKernel;
    GaussianKernel wideSpreadKernel;
    GaussianKernel broadSpreadKernel;
    GaussianKernel referenceKernel;
    GaussianKernel linearSpreadKernel;
    GaussianKernel contextKernel;
    GaussianKernel compressKernel;

    std::vector<float> smoothedEnvelope;
    std::vector<float> alignedReference;
    std::vector<float> target;
    std::vector<float> smoothedCorrection;
    std::vector<float> correction;
    std::vector<float> nodeResponse;
    NodeResponseTable nodeTable; // nodeResponse as last worked out
    std::vector<float> level;
    std::vector<float> fastLevel;
    std::vector<float> shortLevel;
    std::vector<float> compressLevel;
    std::vector<float> prominence;
    std::vector<float> linearLevel;
    std::vector<float> spreadUp, spreadDown;
    std::vector<float> narrowSpread, wideSpread, broadSpread;
    std::vector<float> rawReference;
    std::vector<float> contextLevel;
    std::vector<float> trend;
    std::vector<float> previousDifference;
    float presenceBumpDb = -2.0f;
    std::vector<float> staticCorrection;
    std::vector<float> shapeCorrection;
    std::vector<float> compressCorrection;
    std::vector<float> boostCap;
    std::vector<float> sensitivity;
    std::vector<float> staticBoostLimit;
    std::vector<float> staticCutLimit;
    std::vector<float> cutEmphasis;
    float spreadDecayUp = 0.0f;
    float spreadDecayDown = 0.0f;
    std::vector<float> reference;
    std::vector<float> neutralReference;
    std::vector<float> mask;
    std::vector<float> levelWeight;
    std::vector<float> erbWidthHz;
    std::vector<float> lowBoostGuard;
    float levelWeightSum = 1.0f;
    float loudnessIncrease = 0.0f;
    float referencePhon = -1.0f, referenceTilt = 1.0e9f, referenceAmount = -1.0f;
    float maskLowHz = -1.0f, maskHighHz = -1.0f, maskLowCutHz = -1.0f, maskHighCutHz = -1.0f;
    float levelGate = 0.0f;

private:
    void prepareLimits();
    void prepareKernels (float erbStep);
    void prepareWeights();
};
} // namespace ov
