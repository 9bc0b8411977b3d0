#pragma once

#include "engine/RealFft.h"

#include <vector>

namespace ov
{
struct BandGrid;

// Designs a symmetric (linear-phase) FIR from per-band gains of a grid, and runs it: the gains
// are interpolated on the ERB-rate scale onto FFT bins, transformed back to an impulse response,
// Kaiser-windowed and made exactly symmetric. Holds the taps in use, the crossfade's end points
// and the filter's input history.
struct FirDesigner
{
    void prepare (double rate, const BandGrid& grid, int half);

    // gainsDb: one gain per grid band; out: taps floats.
    void design (const float* gainsDb, float* out) noexcept;

    void setUnitImpulse (std::vector<float>& t) const noexcept;
    bool isUnitImpulse (const std::vector<float>& t) const noexcept;
    void clearHistory() noexcept;

    // One sample through currentTaps; the history keeps the newest taps samples contiguous.
    float filterSample (float x) noexcept;
    // The same when currentTaps is exactly the unit impulse: the centre sample, without the sum.
    float delaySample (float x) noexcept;

    double sampleRate = 48000.0;
    int halfLength = 1;
    int taps = 3;
    int fftSize = 0;
    int numBands = 0;
    RealFft fft;
    std::vector<float> binGain;
    std::vector<int> binBand;
    std::vector<float> binFrac;
    std::vector<float> kaiser;
    float norm = 1.0f;
    std::vector<float> currentTaps;
    std::vector<float> previousTaps;
    std::vector<float> nextTaps;
    std::vector<float> history;
    int historyPos = 0;

private:
    void transformBinGains() noexcept;
    float* pushHistory (float x) noexcept;
};
} // namespace ov
