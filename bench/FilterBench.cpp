/*
 * Times the filter set on 512-sample stereo blocks, whole or as a bare pair of bell banks. Fixture
 * holds the grid, the set prepared on it and two noise buffers. The registered functions only pick
 * the variant, mid/side flag or call length and hand over to runFilterSet or runBellBankPair,
 * which both finish with reportCoreShare.
 */
#include <benchmark/benchmark.h>

#include "engine/analysis/BandGrid.h"
#include "engine/filters/FilterSet.h"
#include "engine/core/SmoothedRetarget.h"
#include "engine/core/VectorKernels.h"

#include <random>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// Core share: CPU seconds per second of 48 kHz stereo audio, in percent.
void reportCoreShare (benchmark::State& state)
{
    // With kIsRate and kInvert the counter shows time divided by this value, so the division by
    // 100 gives percent: 1500 iterations are 16 s of audio, and 0.08 s of CPU time reads 0.5.
    const double audioSeconds = (double) state.iterations() * blockSize / rate;
    state.counters["core%"] = benchmark::Counter (audioSeconds / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

struct Fixture
{
    explicit Fixture (int variant, int midSide)
    {
        grid.prepare (rate, 2048, 96);
        set.prepare (rate, grid, 192, 4800);
        set.variant = variant;
        set.midSide = midSide;
        for (auto& bank : set.bellBanks)
            bank.setTimes (17.0f, 205.0f, 1.0f);
        ov::retarget (set.makeupRamp, 1.2f);

        std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
        for (auto* channel : { &left, &right })
        {
            channel->resize (blockSize);
            for (auto& s : *channel)
                s = uniform (generator);
        }
    }

    // Every band active and gliding, as after a frame that moved the whole curve.
    void newTargets()
    {
        std::uniform_real_distribution<float> gains (-8.0f, 8.0f);
        for (auto& bank : set.bellBanks)
            for (auto& t : bank.targetDb)
                t = gains (generator);
    }

    // Fixed seed, shared by the noise and then the gains, so the same calls on a new Fixture draw
    // the same values.
    std::mt19937 generator { 1 };
    ov::BandGrid grid;
    ov::FilterSet set;
    std::vector<float> left, right;
};

void runFilterSet (benchmark::State& state, int variant, int midSide)
{
    juce::ScopedNoDenormals noDenormals;
    Fixture f (variant, midSide);
    // Even blocks, the first included, draw new targets: two blocks are 1024 samples, 21.3 ms. The
    // drawing is inside the timed loop and counts towards the share.
    int blocks = 0;

    for (auto _ : state)
    {
        // New targets about every 21 ms, the long analysers' frame rate.
        if (blocks++ % 2 == 0)
            f.newTargets();
        float* channels[] { f.left.data(), f.right.data() };
        // The buffers are not refilled between iterations, so what this call writes to them is the
        // next one's input.
        f.set.process (channels, 2, blockSize, 192);
        benchmark::DoNotOptimize (f.left.data());
    }
    reportCoreShare (state);
}

// Arg 0: the portable loops, 1: AVX2. Calls of callLength samples (the engine's runs are 32).
void runBellBankPair (benchmark::State& state, int callLength)
{
    juce::ScopedNoDenormals noDenormals;
    ov::vec::useAvx2 (state.range (0) != 0);
    Fixture f (ov::FilterSet::live, 0);
    f.newTargets();
    // Targets are drawn once and snapped to before timing, unlike in runFilterSet, which keeps
    // moving them.
    for (auto& bank : f.set.bellBanks)
        bank.snapToTargets();

    for (auto _ : state)
    {
        // callLength must divide blockSize, or the last call would run past the buffers: 32 gives
        // 16 calls, 512 gives one.
        for (int done = 0; done < blockSize; done += callLength)
            ov::BellBank::processPair (f.set.bellBanks[0], f.set.bellBanks[1], f.left.data() + done, f.right.data() + done, callLength);
        benchmark::DoNotOptimize (f.left.data());
    }
    reportCoreShare (state);
    // The switch outlives this function, so it is set back for the benchmarks that run next in the
    // same process.
    ov::vec::useAvx2 (true);
}

void BellBankPair (benchmark::State& state) { runBellBankPair (state, blockSize); }
void BellBankPairInControlBlocks (benchmark::State& state) { runBellBankPair (state, 32); }

void FilterSetLive (benchmark::State& state) { runFilterSet (state, ov::FilterSet::live, 0); }
void FilterSetLiveMidSide (benchmark::State& state) { runFilterSet (state, ov::FilterSet::live, 1); }
void FilterSetStandard (benchmark::State& state) { runFilterSet (state, ov::FilterSet::standard, 0); }
} // namespace

BENCHMARK (BellBankPair)->Arg (0)->Arg (1);
BENCHMARK (BellBankPairInControlBlocks)->Arg (0)->Arg (1);
BENCHMARK (FilterSetLive);
BENCHMARK (FilterSetLiveMidSide);
BENCHMARK (FilterSetStandard);
