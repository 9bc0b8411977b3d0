#include <benchmark/benchmark.h>

#include "engine/BalanceEngine.h"
#include "engine/core/GaussianKernel.h"
#include "engine/target/NodeResponseTable.h"

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr float frameDt = 1022.0f / 48000.0f;

// One analysis frame of the L/R chain with both slots corrected: target, law, finishing,
// solver, displays and make-up. Levels move a little every frame, as music does.
void correctionFrame (benchmark::State& state, bool musical, bool withCutNodes)
{
    auto engine = std::make_unique<ov::BalanceEngine>();
    engine->prepare (rate, 512, 2);

    auto& s = engine->settings;
    s.shape = 0.7f;
    s.compress = 0.4f;
    s.musical = musical;
    s.link = 0.3f;
    s.recover = 0.59f;
    s.tame = 0.684f;
    s.nodes[1] = { true, ov::EqNode::bell, 2500.0f, 3.0f, 1.2f, 0 };
    if (withCutNodes)
    {
        s.nodes[0] = { true, ov::EqNode::lowCut, 80.0f, 0.0f, 0.7071f, 0 };
        s.nodes[5] = { true, ov::EqNode::highCut, 14000.0f, 0.0f, 0.7071f, 0 };
    }

    auto& chain = engine->chains[0];
    for (size_t slot = 0; slot < 2; ++slot)
        chain.longAnalysers[slot].frameDb = chain.shortAnalysers[slot].frameDb = -18.0f;

    int frame = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        for (size_t slot = 0; slot < 2; ++slot)
            for (size_t i = 0; i < 128; ++i)
            {
                const auto v = -30.0f + 6.0f * std::sin (0.11f * (float) i + 0.05f * (float) (frame + (int) slot));
                chain.slowLevels[slot][i] = chain.fastLevels[slot][i] = chain.shortLevels[slot][i] = v;
            }
        ++frame;
        state.ResumeTiming();

        engine->processFrame (0, frameDt);
        benchmark::DoNotOptimize (chain.bellGains[0].data());
    }

    // One chain's frames per second at the long hop, and the share of one core they take.
    state.counters["core%/chain"] = benchmark::Counter ((double) state.iterations() * frameDt / 100.0,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_CorrectionFrameMusical (benchmark::State& state) { correctionFrame (state, true, false); }
void BM_CorrectionFrameLinear (benchmark::State& state) { correctionFrame (state, false, false); }
void BM_CorrectionFrameWithCuts (benchmark::State& state) { correctionFrame (state, true, true); }

// One smoothing of a 40-band curve by a Gaussian of the given width in bands (a frame runs
// about a dozen of them per slot).
void BM_GaussianSmooth (benchmark::State& state)
{
    ov::GaussianKernel kernel;
    kernel.prepare (40);
    kernel.setWidth ((float) state.range (0));
    std::vector<float> curve (40);
    for (size_t i = 0; i < curve.size(); ++i)
        curve[i] = std::sin (0.3f * (float) i);
    for (auto _ : state)
    {
        kernel.smooth (curve, curve);
        benchmark::DoNotOptimize (curve.data());
    }
}

// The summed node response on the 96 filter bands, unchanged nodes (kept) or nodes that move every time.
void BM_NodeResponses (benchmark::State& state)
{
    ov::BandGrid grid;
    grid.prepare (rate, 2048, 96);
    ov::NodeResponseTable table;
    table.prepare ({ grid.centreHz.data(), 96 });
    ov::EqNodeSet nodes {};
    nodes[1] = { true, ov::EqNode::bell, 2500.0f, 3.0f, 1.2f, 0 };
    nodes[0] = { true, ov::EqNode::lowCut, 80.0f, 0.0f, 0.7071f, 0 };
    const bool moving = state.range (0) != 0;
    for (auto _ : state)
    {
        if (moving)
            nodes[1].gainDb = nodes[1].gainDb > 6.0f ? 3.0f : nodes[1].gainDb + 0.01f;
        benchmark::DoNotOptimize (table.responsesDb (nodes, 0).data());
    }
}
} // namespace

BENCHMARK (BM_CorrectionFrameMusical)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_CorrectionFrameLinear)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_CorrectionFrameWithCuts)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_GaussianSmooth)->Arg (1)->Arg (4)->Arg (10);
BENCHMARK (BM_NodeResponses)->Arg (0)->Arg (1);
