#pragma once

#include "engine/core/RealFft.h"

#include <vector>

namespace ov
{
struct BandGrid;

// Designs a symmetric (linear-phase) FIR from per-band gains of a grid, and runs it: the gains
// are interpolated on the ERB-rate scale onto FFT bins, transformed back to an impulse response,
// Kaiser-windowed and made exactly symmetric. Holds the taps in use, the crossfade's end points
// and the filter's input history.
//
// The spectrum is real and even, so its impulse response is a cosine transform of the bin gains;
// it is worked out with a real FFT of half the design length, and only at the times the taps use.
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
    // Only into the history.
    void pushSample (float x) noexcept { pushHistory (x); }
    // One sample through the taps at delays 0 .. count - 1 only (count <= taps).
    float filterHead (float x, int count) noexcept;
    // The newest count input samples, oldest first (count <= taps).
    const float* newestInput (int count) const noexcept { return history.data() + historyPos + taps - count; }

    double sampleRate = 48000.0;
    int halfLength = 1;
    int taps = 3;
    int fftSize = 0;
    int numBands = 0;
    RealFft fft; // fftSize / 2 points
    std::vector<float> binGain;
    std::vector<int> binBand;
    std::vector<float> binFrac;
    std::vector<int> bandFirstBin; // the first bin of each band's run in binBand, and the end
    std::vector<float> foldCos, foldSin; // cos and sin of pi j / (fftSize / 2), j < fftSize / 4
    std::vector<float> kaiser;
    std::vector<float> response; // the zero-phase response at times 0 .. halfLength, unnormalised
    float norm = 1.0f;
    std::vector<float> currentTaps;
    std::vector<float> previousTaps;
    std::vector<float> nextTaps;
    std::vector<float> history;
    int historyPos = 0;

private:
    void binGainsFromDb (const float* gainsDb) noexcept;
    void cosineTransform() noexcept;
    float* pushHistory (float x) noexcept;
};
} // namespace ov
