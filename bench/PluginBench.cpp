/*
 * Measures the complete processor as a host would drive it: parameters set, prepareToPlay, then
 * blocks through processBlock. An untimed warm-up runs the same second of noise as the timed loop.
 */
#include <benchmark/benchmark.h>

#include "engine/core/VectorKernels.h"
#include "plugin/OrvaneProcessor.h"

#include <random>

namespace
{
// The whole plug-in on one second of 48 kHz stereo noise in 512-sample blocks, in Master with the
// limiter on and a correction at work; arg: 0 portable loops, 1 AVX2.
void BM_PluginMasterWithLimiterSecond (benchmark::State& state)
{
    // Declared before the processor so that JUCE is up when it is constructed and is shut down
    // only after it is destroyed.
    juce::ScopedJuceInitialiser_GUI juce;
    OrvaneProcessor processor;
    const auto set = [&processor] (const char* id, float value)
    {
        // setValueNotifyingHost takes a normalised value, hence the conversion from the
        // parameter's own units. The id must exist, as the pointer is used directly.
        auto* p = processor.parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    };
    set ("variant", 2.0f);
    set ("limiter", 1.0f);
    set ("ceiling", -3.0f);
    set ("shape", 60.0f);
    set ("compress", 40.0f);
    processor.prepareToPlay (48000.0, 512);

    constexpr int block = 512, second = 48000;
    std::mt19937 rng (1);
    std::normal_distribution<float> noise (0.0f, 0.25f);
    juce::AudioBuffer<float> input (2, second), buffer (2, block);
    // The slow sine swings the noise level between 0.5 and 1.5 times its base about every 0.44 s,
    // so the level never stands still.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < second; ++i)
            input.setSample (ch, i, noise (rng) * (1.0f + 0.5f * std::sin ((float) i * 0.0003f)));
    juce::MidiBuffer midi;

    const auto runSecond = [&]
    {
        // Only full blocks are run: 93 of them, 47616 samples.
        for (int start = 0; start + block <= second; start += block)
        {
            // processBlock overwrites its buffer, so each block is copied afresh and the input
            // stays the same for every pass.
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, input, ch, start, block);
            processor.processBlock (buffer, midi);
        }
    };
    // Chosen before the warm-up, so that it runs the same loops as the timed part.
    ov::vec::useAvx2 (state.range (0) != 0);
    for (int warm = 0; warm < 3; ++warm)
        runSecond();
    for (auto _ : state)
        runSecond();
    ov::vec::useAvx2 (true);
    state.counters["core%"] = benchmark::Counter ((double) state.iterations() / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK (BM_PluginMasterWithLimiterSecond)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
