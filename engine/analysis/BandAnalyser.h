#pragma once

#include "engine/analysis/BurstMemory.h"
#include "engine/core/HannWindow.h"
#include "engine/core/RealFft.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace ov
{
struct BandGrid;

// Turns one mono stream into band levels on a BandGrid: a Hann-windowed FFT frame every hop, the
// bins' power summed into bands, then several views of each band's level (raw, smoothed, tracked
// with attack/release ballistics, a slow average, a peak hold and a transient weight).
//
// Completing a frame (windowing into the FFT's input) and analysing it (the FFT) are separate, so the block
// loop can defer the FFT to a later control block: with `deferAnalysis` set a completed frame is
// stored and `analysisPending` raised until the caller clears it and calls analyseFrame.
struct BandAnalyser
{
    void prepare (double sampleRate, std::uint8_t fftOrder, int hop, const BandGrid& grid);
    void reset (int hopPhase);
    void setHopDivisor (int divisor);
    // True when at least one frame was completed (analysed or stored) during the call.
    bool pushSamples (const float* samples, int count) noexcept;
    void analyseFrame() noexcept;
    void updateCoefficients();
    // A frame that covers the same samples as the last transformed frames of first and second
    // takes its spectrum as scale x (first + sign x second) of theirs instead of its own FFT (the
    // transform is linear). Frames that do not line up are transformed as before.
    void takeSpectraFrom (const BandAnalyser* first, const BandAnalyser* second, float scale, float sign) noexcept;

    RealFft fft;
    double sampleRate = 48000.0;
    int fftSize = 2048;
    int hop = 256;
    int baseHop = 256;
    int numBands = 32;
    const BandGrid* grid = nullptr;
    std::vector<float> ring;
    int writePos = 0;
    int hopCounter = 0;
    std::shared_ptr<const HannWindow> window;
    float windowNorm = 1.0f;
    std::vector<float> power; // N / 2 + 1: normalised power per bin
    std::vector<int> firstBin, binCount;
    std::vector<float> levelDb, energy, trackedDb, slowDb, slowEnergy;
    std::vector<float> attackCoef, releaseCoef, slowCoef;
    std::vector<float> smoothEnergy, smoothDb, peakDb, transientWeight, lowWeight, smoothCoef;
    std::vector<float> holdWeight; // this frame's decay hold per band
    BurstMemory bursts;
    std::vector<float> trackWeight, onsetWeight; // the frame's working curves
    float peakFallDb = 0.0f;
    float peakRelease = 0.0f; // share of its distance above the smoothed level the peak hold loses per frame
    float weightFall = 1.0f;
    bool transientsOn = true;
    float factorCap = 8.0f;
    bool plainTracking = false;
    float attackMs = 40.0f, releaseMs = 120.0f, slowMs = 800.0f;
    float frameDb = -120.0f;
    bool primed = false;
    bool deferAnalysis = false;
    bool analysisPending = false;
    int filled = 0;
    // Samples pushed since the reset: the last completed frame ends at frameEnd, the spectrum in
    // the transform's output belongs to the frame that ended at spectrumEnd.
    std::int64_t samplesIn = 0;
    std::int64_t frameEnd = -1;
    std::int64_t spectrumEnd = -1;

private:
    const BandAnalyser* spectrumSources[2] {};
    float sourceScale = 1.0f;
    float sourceSign = 1.0f;
    bool spectrumReady = false;

    bool combineSourceSpectra() noexcept;
    void updateFrameRateTerms();
    void completeFrame() noexcept;
    void updateBallistics() noexcept;
    void weighLowRise (const std::vector<float>& a, const std::vector<float>& b, float offset, std::vector<float>& out) const noexcept;
};
} // namespace ov
