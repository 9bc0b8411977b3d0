#pragma once

#include "engine/filters/BellWavefront.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ov
{
struct BandGrid;

// One coefficient set of every band of a bank: a vector per coefficient, so the bands'
// values sit side by side and a band's run loads them once into registers.
struct BellCoefficients
{
    std::vector<double> a1, a2, a3, m1;

    void resize (std::size_t numBands);
};

// The minimum-phase correction filter of one channel: a cascade of trapezoidal state-variable
// bells, one per filter band. Gains glide once per 32-sample control block; the coefficients
// ramp linearly across the block, so gain changes never step.
struct BellBank
{
    static constexpr int controlBlockLength = 32;

    void prepare (double rate, const BandGrid& grid);
    void setTimes (float attack, float release, float timeScale);
    void process (float* samples, int numSamples) noexcept;
    void snapToTargets() noexcept;
    void clear() noexcept;
    // Forgets the signal the bands hold; gains and coefficients stay.
    void clearStates() noexcept;

    // Runs two banks in lock-step, one channel each, as two lanes of the same arithmetic;
    // the result is exactly that of two process calls. Both must share band count and block position.
    static void processPair (BellBank& first, BellBank& second, float* firstSamples, float* secondSamples, int numSamples) noexcept;

    uint32_t blockPhase = 0;
    std::vector<double> g, bandQ, s1, s2;
    BellCoefficients inUse, increments, targets;
    std::vector<float> currentDb, targetDb;
    std::vector<float> attackCoef, releaseCoef;
    std::vector<float> centreHz;
    double sampleRate = 48000.0;
    int numBands = 0;
    float attackMs = 1.0f, releaseMs = 1.0f;

private:
    static void processPairInLanes (BellBank& first, BellBank& second, float* firstSamples, float* secondSamples, int numSamples) noexcept;
    static void processPairInWavefronts (BellBank& first, BellBank& second, float* firstSamples, float* secondSamples, int numSamples) noexcept;

    void startControlBlock() noexcept;
    void writeTargets() noexcept;
    void writeSettledCoefficients() noexcept;

    // Room for processPairInWavefronts: each group's run, and the bands that may work in it.
    std::vector<BellPairRun> pairRuns;
    std::vector<size_t> pairBands;

    template <int lanes>
    friend struct BellLanes;
};
} // namespace ov
