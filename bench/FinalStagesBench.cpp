#include <benchmark/benchmark.h>

#include "engine/analysis/BandGrid.h"
#include "engine/filters/LinearPhaseEngine.h"
#include "engine/output/PeakInterpolator.h"
#include "engine/output/TruePeakLimiter.h"
#include "engine/core/VectorKernels.h"

#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int second = 48000;
constexpr int hostBlock = 512;

std::vector<float> noiseSecond (float rms, unsigned seed)
{
    std::mt19937 rng (seed);
    std::normal_distribution<float> dist (0.0f, rms);
    std::vector<float> x (second);
    for (auto& v : x)
        v = dist (rng);
    return x;
}

// A broad correction, as the engine would ask for.
float correctionDb (float hz, float depth)
{
    return depth * std::sin (std::log2 (hz / 20.0f) * 0.9f);
}

// Share of one core: the time a benchmark iteration (one second of audio) takes, in percent.
void reportCoreShare (benchmark::State& state)
{
    state.counters["core%"] = benchmark::Counter ((double) state.iterations() / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

struct MasterStereo
{
    ov::BandGrid grid;
    ov::LinearPhaseEngine engines[2];

    MasterStereo()
    {
        grid.prepare (rate, 2048, 96);
        for (auto& e : engines)
        {
            e.prepare (rate, grid, 4800);
            setCorrection (e, 4.0f);
            e.updateFilters();
        }
    }

    void setCorrection (ov::LinearPhaseEngine& e, float depth)
    {
        for (int b = 0; b < grid.numBands; ++b)
            e.targetDb[(size_t) b] = correctionDb (grid.centreHz[(size_t) b], depth);
    }
};

// Master on one second of 48 kHz stereo, arg 0: the portable loops, 1: AVX2. With arg 2 of 1 the
// targets keep moving, so every check redesigns and crossfades.
void BM_MasterStereoSecond (benchmark::State& state)
{
    ov::vec::useAvx2 (state.range (0) != 0);
    const bool moving = state.range (1) != 0;
    MasterStereo master;
    auto left = noiseSecond (0.2f, 1), right = noiseSecond (0.2f, 2);
    float depth = 4.0f;
    for (auto _ : state)
    {
        for (int start = 0; start < second; start += hostBlock)
        {
            if (moving)
            {
                depth = depth > 6.0f ? 2.0f : depth + 0.05f;
                for (auto& e : master.engines)
                    master.setCorrection (e, depth);
            }
            const int n = std::min (hostBlock, second - start);
            master.engines[0].process (left.data() + start, n);
            master.engines[1].process (right.data() + start, n);
        }
        benchmark::DoNotOptimize (left.data());
    }
    reportCoreShare (state);
    ov::vec::useAvx2 (true);
}

// One redesign of one channel: both FIR designs (two inverse FFTs) from new gains.
void BM_MasterRedesign (benchmark::State& state)
{
    MasterStereo master;
    auto& e = master.engines[0];
    std::vector<float> gains (96);
    float depth = 3.0f;
    for (auto _ : state)
    {
        depth = depth > 6.0f ? 2.0f : depth + 0.01f;
        for (int b = 0; b < 96; ++b)
            gains[(size_t) b] = correctionDb (master.grid.centreHz[(size_t) b], depth);
        e.lowDesigner.design (gains.data(), e.lowDesigner.nextTaps.data());
        e.fullDesigner.design (gains.data(), e.fullDesigner.nextTaps.data());
        benchmark::ClobberMemory();
    }
}

// One FIR design on its own; arg 0: the full-rate designer, 1: the low-rate one.
void BM_MasterFirDesign (benchmark::State& state)
{
    MasterStereo master;
    auto& designer = state.range (0) == 0 ? master.engines[0].fullDesigner : master.engines[0].lowDesigner;
    std::vector<float> gains (96);
    for (int b = 0; b < 96; ++b)
        gains[(size_t) b] = correctionDb (master.grid.centreHz[(size_t) b], 4.0f);
    for (auto _ : state)
    {
        designer.design (gains.data(), designer.nextTaps.data());
        benchmark::ClobberMemory();
    }
}

// The full-rate FIR's tail: arg 0 one control block's input and output (what every block
// costs), 1 the partitions' spectra of a new design (what a redesign adds).
void BM_MasterFullRateTail (benchmark::State& state)
{
    MasterStereo master;
    auto& e = master.engines[0];
    auto& tail = e.fullTail;
    const auto input = noiseSecond (0.2f, 5);
    for (auto _ : state)
    {
        if (state.range (0) == 0)
        {
            tail.pushInput (input.data());
            tail.computeBlock();
        }
        else
            tail.startCrossfade (e.fullDesigner.nextTaps.data());
        benchmark::ClobberMemory();
    }
}

// The limiter on one second of 48 kHz stereo in 32-sample runs; arg 0: portable, 1: AVX2.
// Arg 1: 0 loud noise that it limits, 1 noise that stays under the ceiling, 2 the loud noise
// with the limiter off (it keeps running unheard, ready to be switched on). Arg 2: the variant
// heard (1 Standard's look-ahead, 0 Live's path without delay).
void BM_LimiterStereoSecond (benchmark::State& state)
{
    ov::vec::useAvx2 (state.range (0) != 0);
    const int load = (int) state.range (1);
    const int variant = (int) state.range (2);
    ov::TruePeakLimiter limiter;
    limiter.prepare (rate, 1440, variant, -6.0f);
    limiter.setStateDirectly (load != 2, variant);
    const float rms = load == 1 ? 0.05f : 0.5f;
    const auto left = noiseSecond (rms, 3), right = noiseSecond (rms, 4);
    std::vector<float> l (32), r (32);
    for (auto _ : state)
    {
        for (int start = 0; start < second; start += 32)
        {
            std::copy (left.begin() + start, left.begin() + start + 32, l.begin());
            std::copy (right.begin() + start, right.begin() + start + 32, r.begin());
            float* channels[] = { l.data(), r.data() };
            limiter.updateSwitch (load != 2);
            limiter.process (channels, 2, 32, true, variant, -6.0f);
        }
        benchmark::DoNotOptimize (l.data());
    }
    reportCoreShare (state);
    ov::vec::useAvx2 (true);
}
// The limiter's interpolator kernels alone on one second of 48 kHz stereo in 32-sample runs, as
// if every sample needed them; arg 0: portable, 1: AVX2. Arg 1: 0 the eight-phase estimate, 1 the
// bound that decides which samples need it.
void BM_PeakInterpolatorSecond (benchmark::State& state)
{
    ov::vec::useAvx2 (state.range (0) != 0);
    const bool bounds = state.range (1) != 0;
    ov::TruePeakLimiter limiter;
    limiter.prepare (rate, 1440, 1, -6.0f);
    const auto input = noiseSecond (0.5f, 5);
    std::vector<float> padded (95, 0.0f);
    padded.insert (padded.end(), input.begin(), input.end());
    float out[32];
    for (auto _ : state)
    {
        for (int channel = 0; channel < 2; ++channel)
            for (int start = 0; start < second; start += 32)
            {
                const float* newest = padded.data() + 95 + start;
                if (bounds)
                    ov::peakinterp::magnitudeBounds (limiter.tapMagnitudes.data(), newest, 32, out);
                else
                    ov::peakinterp::largestInterpolated (limiter.interpTaps.data(), newest, 32, out);
                benchmark::DoNotOptimize (out);
            }
    }
    reportCoreShare (state);
    ov::vec::useAvx2 (true);
}
} // namespace

BENCHMARK (BM_MasterStereoSecond)->Args ({ 0, 0 })->Args ({ 1, 0 })->Args ({ 1, 1 })->Unit (benchmark::kMillisecond);
BENCHMARK (BM_MasterRedesign)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_MasterFirDesign)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_MasterFullRateTail)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_LimiterStereoSecond)->Args ({ 0, 0, 1 })->Args ({ 1, 0, 1 })->Args ({ 1, 1, 1 })->Args ({ 1, 2, 1 })->Args ({ 1, 0, 0 })->Args ({ 1, 1, 0 })->Unit (benchmark::kMillisecond);
BENCHMARK (BM_PeakInterpolatorSecond)->Args ({ 0, 0 })->Args ({ 1, 0 })->Args ({ 0, 1 })->Args ({ 1, 1 })->Unit (benchmark::kMillisecond);
