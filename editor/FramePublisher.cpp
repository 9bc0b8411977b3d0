/*
 * Converts the audio side's atomics and the processor's state into dynamic objects of integers for
 * the page. Each visible tick calls makeAnalyserFrame and each hidden one skipFrame, and both
 * empty the three peak holders, so a peak is reported in one frame at most. makeStatus takes
 * nothing away and can be called at any time between ticks, as the editor's native functions do.
 */
#include "editor/FramePublisher.h"

#include "editor/DisplayRounding.h"
#include "editor/FineCurve.h"
#include "plugin/OrvaneProcessor.h"

namespace ov::framePublisher
{
namespace
{
    constexpr auto relaxed = std::memory_order_relaxed;

    juce::var emptyArray() { return juce::var (juce::Array<juce::var>()); }

    int meter (const std::atomic<float>& dB) { return display::meterTenths (dB.load (relaxed)); }
    // A linear 0.5 is about -6.02 dB and reads -60; silence reads -1200.
    int peak (float linear) { return display::meterTenths (display::peakDb (linear)); }
} // namespace

juce::var toTenthsArray (const UiFeed::Curve& curve)
{
    juce::Array<juce::var> values;
    values.ensureStorageAllocated (UiFeed::numDisplayPoints);
    // Each point is loaded on its own, so a curve being rewritten meanwhile can mix old and new
    // points. -6.04 dB becomes -60.
    for (const auto& v : curve)
        values.add (display::curveTenths (v.load (relaxed)));
    return values;
}

juce::var makeFineCurve (const UiFeed& feed, int slot)
{
    fineCurve::Bands bands;
    for (size_t b = 0; b < UiFeed::numFilterBands; ++b)
    {
        // The slot is used as an index unchecked: 0 is the curve sent in every frame, 1 the side
        // curve. Both slots share the same centre frequencies and Q values.
        bands.gainDb[b] = feed.fineGain[(size_t) slot][b].load (relaxed);
        bands.centreHz[b] = feed.filterHz[b].load (relaxed);
        bands.q[b] = feed.filterQ[b].load (relaxed);
    }

    const double rate = feed.sampleRate.load (relaxed);
    // The linear-phase curve interpolates the gains and needs neither the Q values nor the sample
    // rate; the bell bank depends on both.
    const auto points = feed.linearPhase.load (relaxed) ? fineCurve::linearPhaseHundredths (bands)
                                                        : fineCurve::bellBankHundredths (bands, rate);
    juce::Array<juce::var> values;
    values.ensureStorageAllocated (fineCurve::numPoints);
    for (int v : points)
        values.add (v);
    return values;
}

juce::var makeAnalyserFrame (const UiFeed& feed, MeterSet& meters)
{
    // All meters are read before the curves are computed, so they describe nearly the same moment
    // however long the curves take.
    const int inRms = meter (meters.inRms.levelDb);
    const int outRms = meter (meters.outRms.levelDb);
    const int inM = meter (meters.inLoudness.momentaryLufs);
    const int inS = meter (meters.inLoudness.shortTermLufs);
    const int outM = meter (meters.outLoudness.momentaryLufs);
    const int outS = meter (meters.outLoudness.shortTermLufs);
    // takePeak resets the maximum it returns, so it must run once per holder and frame; a second
    // call would see only what arrived since the first.
    const int inPk = peak (MeterSet::takePeak (meters.inPeak));
    const int outPk = peak (MeterSet::takePeak (meters.outPeak));
    const int tp = peak (MeterSet::takePeak (meters.truePeak));
    const int corr = display::hundredths (meters.correlation.load (relaxed));

    auto* frame = new juce::DynamicObject();
    // The acquire load keeps the curve loads below from moving ahead of the flag. The frame is
    // built even when the flag is false, and the page receives the flag with it.
    frame->setProperty ("valid", feed.valid.load (std::memory_order_acquire));
    frame->setProperty ("output", toTenthsArray (feed.output));
    frame->setProperty ("input", toTenthsArray (feed.input));
    frame->setProperty ("target", toTenthsArray (feed.target));
    frame->setProperty ("reference", toTenthsArray (feed.reference));
    frame->setProperty ("curve", toTenthsArray (feed.curve));

    // One read governs all side keys of this frame.
    const bool side = feed.sideShown.load (relaxed);
    frame->setProperty ("fineCurve", makeFineCurve (feed, 0));
    // Without a side channel this key is absent, whereas the three side curves below are sent as
    // empty arrays.
    if (side)
        frame->setProperty ("fineCurveSide", makeFineCurve (feed, 1));
    frame->setProperty ("curveSide", side ? toTenthsArray (feed.curveSide) : emptyArray());
    frame->setProperty ("outputSide", side ? toTenthsArray (feed.outputSide) : emptyArray());
    frame->setProperty ("targetSide", side ? toTenthsArray (feed.targetSide) : emptyArray());

    // Makeup and correlation go out in hundredths, but limiter gain reduction in tenths: 2.5 dB is
    // 250 as makeup and 25 as limGr.
    frame->setProperty ("makeup", display::hundredths (feed.makeupDb.load (relaxed)));
    frame->setProperty ("inM", inM);
    frame->setProperty ("inS", inS);
    frame->setProperty ("outM", outM);
    frame->setProperty ("outS", outS);
    frame->setProperty ("inRms", inRms);
    frame->setProperty ("outRms", outRms);
    frame->setProperty ("inPk", inPk);
    frame->setProperty ("outPk", outPk);
    frame->setProperty ("tp", tp);
    frame->setProperty ("corr", corr);
    frame->setProperty ("limGr", display::tenths (feed.limiterGrDb.load (relaxed)));
    return juce::var (frame);
}

void skipFrame (MeterSet& meters)
{
    // The returned values are dropped on purpose; only the reset matters.
    for (auto* peak : { &meters.inPeak, &meters.outPeak, &meters.truePeak })
        MeterSet::takePeak (*peak);
}

juce::var makeStatus (OrvaneProcessor& processor)
{
    auto* status = new juce::DynamicObject();
    // The load is sent in thousandths, so half the available time reads 500.
    status->setProperty ("cpu", display::loadThousandths (processor.loadMeasurer.getLoadAsProportion()));
    status->setProperty ("sr", display::roundToInt (processor.sampleRate.load()));
    status->setProperty ("block", processor.blockSize.load());
    status->setProperty ("latency", (int) processor.uiFeed.latency.load (relaxed));
    status->setProperty ("variant", (int) processor.uiFeed.variant.load (relaxed));
    status->setProperty ("canUndo", processor.undoManager.canUndo());
    status->setProperty ("canRedo", processor.undoManager.canRedo());
    status->setProperty ("ab", processor.activeSlot.load());
    status->setProperty ("switching", processor.switching.load());
    return juce::var (status);
}
} // namespace ov::framePublisher
