#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "editor/FramePublisher.h"
#include "editor/webview/Json.h"

namespace
{
// A feed as the correction at work leaves it: every filter band and display point moved.
std::unique_ptr<UiFeed> workingFeed (bool midSide, bool linearPhase)
{
    auto feed = std::make_unique<UiFeed>();
    for (size_t b = 0; b < UiFeed::numFilterBands; ++b)
    {
        feed->filterHz[b] = (float) (20.0 * std::pow (1000.0, (double) b / 95.0));
        feed->filterQ[b] = 2.5f;
        for (auto& slot : feed->fineGain)
            slot[b] = (float) (3.0 * std::sin (0.37 * (double) b));
    }
    for (auto* curve : { &feed->input, &feed->output, &feed->target, &feed->reference, &feed->curve, &feed->curveSide, &feed->outputSide, &feed->targetSide })
        for (size_t i = 0; i < curve->size(); ++i)
            (*curve)[i] = (float) (-30.0 + 10.0 * std::sin (0.1 * (double) i));
    feed->sideShown = midSide;
    feed->linearPhase = linearPhase;
    feed->valid = true;
    return feed;
}

// What the message thread does for one analyser frame: build it, and turn it into the
// JSON text that goes to the page.
void analyserFrame (benchmark::State& state, bool midSide, bool linearPhase)
{
    const auto feed = workingFeed (midSide, linearPhase);
    auto meters = std::make_unique<MeterSet>();
    meters->prepare (48000.0);
    for (auto _ : state)
    {
        const auto frame = ov::framePublisher::makeAnalyserFrame (*feed, *meters);
        benchmark::DoNotOptimize (ovweb::Json::write (frame).toStdString());
    }
}

void BM_AnalyserFrameStereo (benchmark::State& state) { analyserFrame (state, false, false); }
void BM_AnalyserFrameMidSide (benchmark::State& state) { analyserFrame (state, true, false); }
void BM_AnalyserFrameMaster (benchmark::State& state) { analyserFrame (state, false, true); }
} // namespace

BENCHMARK (BM_AnalyserFrameStereo)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_AnalyserFrameMidSide)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_AnalyserFrameMaster)->Unit (benchmark::kMicrosecond);
