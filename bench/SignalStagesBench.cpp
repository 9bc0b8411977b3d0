/*
 * Times four small stages on their own: the level-match filter, Bloom, the power mean of two level
 * curves and the curve resampler. The two filters run over one second of stereo noise per
 * iteration and report a core share, their state carrying on from one iteration to the next. The
 * two curve functions are timed per call on fixed inputs.
 */
#include <benchmark/benchmark.h>

#include "engine/output/BloomFilter.h"
#include "engine/output/LevelMatchFilter.h"
#include "engine/target/TargetCurve.h"

#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int second = 48000;
// Divides the second exactly, into 1500 runs, so the loops below need no shorter last run.
constexpr int controlBlock = 32;

std::vector<float> noiseSecond (unsigned seed)
{
    std::mt19937 rng (seed);
    std::normal_distribution<float> dist (0.0f, 0.1f);
    std::vector<float> x (second);
    for (auto& v : x)
        v = dist (rng);
    return x;
}

void reportCoreShare (benchmark::State& state)
{
    // An iteration is one second of audio, so the iteration count stands for seconds: 200
    // iterations in 0.5 s of CPU time read 0.25 percent.
    state.counters["core%"] = benchmark::Counter ((double) state.iterations() / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One second of stereo through one level-match filter pair, in control-block runs.
void BM_LevelMatchSecond (benchmark::State& state)
{
    ov::LevelMatchFilter filter;
    filter.prepare (rate);
    const auto left = noiseSecond (1), right = noiseSecond (2);
    for (auto _ : state)
    {
        // Starts again from zero in each iteration; every call takes the sum so far and its result
        // is handed to the next.
        double energy = 0.0;
        for (int start = 0; start < second; start += controlBlock)
        {
            const float* run[] { left.data() + start, right.data() + start };
            energy = filter.addEnergy (run, 2, controlBlock, energy);
        }
        benchmark::DoNotOptimize (energy);
    }
    reportCoreShare (state);
}

// One second of stereo through Bloom, off (the filters keep running) or on.
void BM_BloomSecond (benchmark::State& state)
{
    ov::BloomFilter bloom;
    bloom.prepare (rate);
    bloom.setEnabled (state.range (0) != 0);
    const auto sourceLeft = noiseSecond (3), sourceRight = noiseSecond (4);
    // Bloom works on these copies, and the sources stay untouched for refilling them.
    auto left = sourceLeft, right = sourceRight;
    for (auto _ : state)
    {
        for (int start = 0; start < second; start += controlBlock)
        {
            float* run[] { left.data() + start, right.data() + start };
            bloom.process (run, 2, controlBlock);
        }
        benchmark::DoNotOptimize (left.data());
        // Refilling gives every iteration the same input; otherwise Bloom would be fed its own
        // output again and again. The timer is stopped so that the copying does not count.
        state.PauseTiming();
        left = sourceLeft;
        right = sourceRight;
        state.ResumeTiming();
    }
    reportCoreShare (state);
}

// The stereo link's power mean of two 128-band level curves, once per analysis frame and curve.
void BM_StereoLinkPowerMean (benchmark::State& state)
{
    std::vector<float> a (128), b (128), out (128);
    for (size_t i = 0; i < a.size(); ++i)
    {
        // Curve a stays within -50 to -30 dB and b within -53 to -37 dB. Their different periods
        // make the gap between them vary from band to band.
        a[i] = -40.0f + 10.0f * std::sin (0.1f * (float) i);
        b[i] = -45.0f + 8.0f * std::cos (0.13f * (float) i);
    }
    for (auto _ : state)
    {
        ov::powerMeanDb (a, b, out);
        benchmark::DoNotOptimize (out.data());
    }
}

// A 40-band curve resampled onto the 128 display points.
void BM_ResampleCurve (benchmark::State& state)
{
    std::vector<float> in (40), out (128);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = std::sin (0.3f * (float) i);
    for (auto _ : state)
    {
        // Both lengths come from the vectors themselves, so their sizes set the 40 to 128 ratio
        // being timed.
        ov::resampleCurve (in, out);
        benchmark::DoNotOptimize (out.data());
    }
}
} // namespace

BENCHMARK (BM_LevelMatchSecond)->Unit (benchmark::kMicrosecond);
// The argument goes to setEnabled: 0 is off, 1 is on.
BENCHMARK (BM_BloomSecond)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_StereoLinkPowerMean);
BENCHMARK (BM_ResampleCurve);
