#include <benchmark/benchmark.h>

#include "engine/analysis/BandAnalyser.h"
#include "engine/analysis/BandGrid.h"
#include "engine/correction/BandInteractionSolver.h"

#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

// One analysis frame: a hop of samples pushed (windowing into the frame) and the frame analysed.
void analysisFrame (benchmark::State& state, std::uint8_t order, int hop)
{
    ov::BandGrid grid;
    grid.prepare (rate, 1 << order, 128);
    ov::BandAnalyser analyser;
    analyser.prepare (rate, order, hop, grid);

    std::minstd_rand generator (7);
    std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
    std::vector<float> noise ((size_t) (1 << order));
    for (auto& s : noise)
        s = uniform (generator);
    analyser.pushSamples (noise.data(), (int) noise.size()); // fill the ring and prime

    for (auto _ : state)
        benchmark::DoNotOptimize (analyser.pushSamples (noise.data(), hop));

    // Frames per second of one analyser at this hop, and the share of one core it takes.
    const auto framesPerSecond = rate / hop;
    state.counters["core%/analyser"] = benchmark::Counter ((double) state.iterations() / framesPerSecond / 100.0,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_LongAnalysisFrame (benchmark::State& state) { analysisFrame (state, 13, 1022); }
void BM_ShortAnalysisFrame (benchmark::State& state) { analysisFrame (state, 11, 254); }

struct SolverFixture
{
    SolverFixture()
    {
        grid.prepare (rate, 2048, 96);
        solver.build (rate, grid);
    }
    ov::BandGrid grid;
    ov::BandInteractionSolver solver;
};

// The solver's build, once per preparation.
void BM_SolverBuild (benchmark::State& state)
{
    SolverFixture f;
    for (auto _ : state)
    {
        f.solver.build (rate, f.grid);
        benchmark::DoNotOptimize (f.solver.bandInteractionMatrix.data());
    }
}

// The solver's use, once per slot and analysis frame.
void BM_SolverGains (benchmark::State& state)
{
    SolverFixture f;
    std::vector<float> desired (96), gains (96);
    for (size_t i = 0; i < desired.size(); ++i)
        desired[i] = 3.0f * std::sin (0.2f * (float) i);

    for (auto _ : state)
    {
        f.solver.solveGains (desired.data(), gains.data());
        benchmark::DoNotOptimize (gains.data());
    }
}
} // namespace

BENCHMARK (BM_LongAnalysisFrame);
BENCHMARK (BM_ShortAnalysisFrame);
BENCHMARK (BM_SolverBuild)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SolverGains);
