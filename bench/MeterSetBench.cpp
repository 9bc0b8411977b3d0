#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "plugin/MeterSet.h"

namespace
{
constexpr double rate = 48000.0;

// One second of two unrelated sines at -6 dBFS.
std::pair<std::vector<float>, std::vector<float>> twoSines()
{
    std::vector<float> left ((size_t) rate), right ((size_t) rate);
    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = (float) (0.5 * std::sin (0.0573 * (double) i));
        right[i] = (float) (0.5 * std::sin (0.0411 * (double) i + 1.0));
    }
    return { left, right };
}

// Input and output metering of one second of 48 kHz stereo, in host blocks of the given size.
void meteringPerSecond (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    auto meters = std::make_unique<MeterSet>();
    meters->prepare (rate);

    const auto [left, right] = twoSines();

    for (auto _ : state)
    {
        for (int at = 0; at + blockSize <= (int) rate; at += blockSize)
        {
            const float* channels[2] = { left.data() + at, right.data() + at };
            meters->measureInput (channels, 2, blockSize, false);
            meters->measureOutput (channels, 2, blockSize);
        }
        benchmark::DoNotOptimize (meters->truePeak.load());
    }

    state.SetLabel ("per second of audio");
}
// One loudness meter (K-weighting and 100 ms blocks) on one second of 48 kHz stereo in 512-sample blocks.
void loudnessMeterPerSecond (benchmark::State& state)
{
    auto meter = std::make_unique<ov::LoudnessMeter>();
    meter->prepare (rate);
    const auto [left, right] = twoSines();
    for (auto _ : state)
    {
        for (int at = 0; at + 512 <= (int) rate; at += 512)
        {
            const float* channels[2] = { left.data() + at, right.data() + at };
            meter->process (channels, 2, 512);
        }
        benchmark::DoNotOptimize (meter->momentaryLufs.load());
    }
    state.SetLabel ("per second of audio");
}
} // namespace

BENCHMARK (meteringPerSecond)->Arg (64)->Arg (512)->Unit (benchmark::kMillisecond);
BENCHMARK (loudnessMeterPerSecond)->Unit (benchmark::kMillisecond);
