#pragma once

#include "engine/core/DelayLine.h"
#include "engine/filters/FirDesigner.h"
#include "engine/filters/PartitionedTail.h"

#include <array>
#include <vector>

namespace ov
{
struct BandGrid;

// Linear-phase correction at two rates: the band below about 1.7 kHz is split off, decimated,
// filtered by a long FIR at the low rate and interpolated back; the rest is filtered by a short
// full-rate FIR. All paths line up at one fixed latency. The per-band gains glide once per
// 32-sample control block and the FIRs are redesigned and crossfaded at a fixed interval.
struct LinearPhaseEngine
{
    static constexpr int controlBlock = 32;

    // minLatency: the variant's latency figure; the engine's own latency is at least that.
    void prepare (double rate, const BandGrid& grid, int minLatency);
    void setTimes (float attack, float release);
    void reset();

    // Designs from targetDb at once: no glide, no crossfade.
    void updateFilters();

    // Filters one channel in place.
    void process (float* samples, int numSamples) noexcept;

    // Forgets the input the filters hold; the designed filters stay.
    void clearSignalState() noexcept;

    bool isPrepared() const noexcept { return ! lowpass.empty(); }

    std::vector<float> currentDb, targetDb;
    std::vector<float> attackCoef, releaseCoef;
    std::vector<float> centreHz;
    double sampleRate = 48000.0;
    int numBands = 0;
    float attackMs = 1.0f, releaseMs = 1.0f;
    FirDesigner lowDesigner;
    FirDesigner fullDesigner;
    PartitionedTail fullTail; // fullDesigner's taps beyond the first control block's worth, or all of them late
    int fullHeadTaps = 0; // fullDesigner's taps run directly
    bool fullLate = false; // the whole full-rate FIR in fullTail, a control block late
    int latency = 0;
    int designBands = 0;
    int checkInterval = 32;
    int decimation = 2;
    std::vector<float> lowpass;
    std::vector<float> decimatorHistory;
    int decimatorPos = 0;
    int phase = 0;
    int polyLength = 0;
    int polyStride = 8; // D rounded up to a multiple of 8
    // polyLength rows of polyStride taps: row n holds every branch's tap for the n-th oldest
    // low-rate sample, branch p at p (zero past D), so all branches are worked out in one pass.
    std::vector<float> polyphase;
    std::vector<float> lowBandHistory, eqBandHistory;
    std::vector<float> lowBandPhases, eqBandPhases; // both low bands at every phase of the cycle
    int interpPos = 0;
    DelayLine splitDelay, fullAlignDelay, lowAlignDelay, dryDelay;
    std::array<float, controlBlock> splitRun {}, dryRun {}, fullRun {}, eqRun {}; // one control block's run
    std::vector<float> designedDb;
    int crossfadeStep = 0, crossfadeSteps = 1;
    bool crossfading = false;
    bool pureDelay = true;
    int checkCountdown = 0;
    int blockPhase = 0;
    int splitLength = 0;
    int fullAlign = 0, lowAlign = 0;

private:
    void designNext() noexcept;
    void controlStep() noexcept;
    void checkForRedesign() noexcept;
    void stepCrossfade() noexcept;
    void fullBlockLate() noexcept;
    void processSample (float x, float delayed, int slot) noexcept;
    bool bothUnitImpulses() const noexcept;
};
} // namespace ov
