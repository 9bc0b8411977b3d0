#include <benchmark/benchmark.h>

#include "engine/BalanceEngine.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int hostBlock = 512;

// Seeded pink noise, Kellet's economy filter, about -20 dBFS.
std::vector<float> pinkNoise (int length, unsigned seed)
{
    std::mt19937 generator (seed);
    std::normal_distribution<float> white (0.0f, 1.0f);
    std::vector<float> x ((size_t) length);
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;
    for (auto& s : x)
    {
        const float w = white (generator);
        b0 = 0.99765f * b0 + w * 0.0990460f;
        b1 = 0.96300f * b1 + w * 0.2965164f;
        b2 = 0.57000f * b2 + w * 1.0526913f;
        s = 0.025f * (b0 + b1 + b2 + w * 0.1848f);
    }
    return x;
}

struct SettledEngine
{
    // The settings go in after prepare. The warm-up is 468 whole blocks (240000 / 512 rounded
    // down).
    explicit SettledEngine (int variant)
    {
        settings.musical = true;
        settings.shape = 0.5f;
        settings.compress = 0.3f;
        settings.variant = variant;
        engine.prepare (rate, hostBlock, 2);
        engine.setSettings (settings);
        sourceLeft = pinkNoise (10 * (int) rate, 1);
        sourceRight = pinkNoise (10 * (int) rate, 2);
        left.resize (hostBlock);
        right.resize (hostBlock);

        // Five seconds first, so the analysers are primed and the correction has settled.
        for (int i = 0; i < 5 * (int) rate / hostBlock; ++i)
            processBlock (hostBlock);
    }

    // Takes at most hostBlock samples, the size of the work buffers. A stretch that would run past
    // the end of the noise restarts at sample 0 instead: from the start, 937 blocks of 512 fit
    // into the 480000 samples and the last 256 go unplayed.
    void processBlock (int length)
    {
        if (position + (size_t) length > sourceLeft.size())
            position = 0;
        std::copy_n (sourceLeft.begin() + (std::ptrdiff_t) position, length, left.begin());
        std::copy_n (sourceRight.begin() + (std::ptrdiff_t) position, length, right.begin());
        position += (size_t) length;

        engine.setSettings (settings);
        float* channels[] { left.data(), right.data() };
        engine.process (channels, 2, length);
    }

    ov::EngineSettings settings;
    ov::BalanceEngine engine;
    std::vector<float> sourceLeft, sourceRight, left, right;
    size_t position = 0;
};

// Average share of one core for 48 kHz stereo in 512-sample blocks.
void EngineAverage (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    SettledEngine e ((int) state.range (0));
    for (auto _ : state)
    {
        e.processBlock (hostBlock);
        benchmark::DoNotOptimize (e.left.data());
    }
    // The rate divides by the measured time and the inversion flips the result: ten seconds of
    // audio in 0.5 s give 0.1 / 0.5 = 0.2, which reads 5 %.
    const double audioSeconds = (double) state.iterations() * hostBlock / rate;
    state.counters["core%"] = benchmark::Counter (audioSeconds / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The slowest single 32-sample control block over ten seconds: the spike a host's meter sees.
// Each block's time is the least of five runs through the same ten seconds (the engine is
// deterministic), so a block during which the machine ran something else does not count.
void EngineWorstControlBlock (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    constexpr int block = ov::BalanceEngine::controlBlockLength;
    constexpr int blocks = 10 * (int) rate / block;
    constexpr int runs = 5;
    std::vector<double> least ((size_t) blocks, 1.0e9);

    for (auto _ : state)
    {
        for (int run = 0; run < runs; ++run)
        {
            SettledEngine e ((int) state.range (0));
            for (size_t i = 0; i < (size_t) blocks; ++i)
            {
                const auto start = std::chrono::steady_clock::now();
                e.processBlock (block);
                least[i] = std::min (least[i], std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
            }
        }
    }
    const double worst = *std::max_element (least.begin(), least.end());
    state.counters["worst_us"] = worst * 1.0e6;
    state.counters["worst_block%"] = 100.0 * worst * rate / block;
}

// The one-off work on the audio thread when playback resumes after a pause: dropping what the
// signal path holds, limiter on.
void EngineClearSignalMemory (benchmark::State& state)
{
    SettledEngine e ((int) state.range (0));
    e.settings.limiter = true;
    e.processBlock (hostBlock);
    for (auto _ : state)
    {
        e.engine.clearSignalMemory();
        benchmark::ClobberMemory();
    }
}
} // namespace

// 0 Live, 1 Standard, 2 Master.
BENCHMARK (EngineAverage)->Arg (0)->Arg (1)->Arg (2);
BENCHMARK (EngineClearSignalMemory)->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMicrosecond);
BENCHMARK (EngineWorstControlBlock)->Arg (0)->Arg (1)->Arg (2)->Iterations (1)->Unit (benchmark::kMillisecond);
