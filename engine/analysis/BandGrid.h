#pragma once

#include <vector>

namespace ov
{
// The FFT bins one band reads, with raised-cosine weights that sum to 1.
struct BinWeights
{
    int firstBin = 1;
    std::vector<float> weights;
};

// Bands spaced evenly on the ERB-rate scale from 20 Hz to min(0.45 fs, 20 kHz), with a bell Q
// per band and the FFT-bin weights an analyser reads each band's energy from.
struct BandGrid
{
    // Needs at least two bands; smaller counts are raised to two.
    void prepare (double sampleRate, int fftSize, int numBands);

    int numBands = 0;
    int fftSize = 0;
    double sampleRate = 48000.0;
    std::vector<float> centreHz;
    std::vector<float> erbPos;
    std::vector<float> q;
    std::vector<BinWeights> bins;

private:
    void prepareQ (int band, float erbStep);
    void prepareBins (int band, float erbStep);
};
} // namespace ov
