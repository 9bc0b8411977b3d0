/*
 * Drives a BandAnalyser with tones, silence, bursts and bad samples, and checks when frames
 * complete and what they leave in the per-band views. A fixture prepares the grid and then the
 * analyser on it, and samples go in through pushSamples, which reports a completed frame. Frames
 * are normally analysed inside that call; with deferAnalysis set they are stored and flagged, and
 * the caller runs analyseFrame later. The first analysed frame seeds the views, and later ones
 * move them by the ballistics.
 */
#include <gtest/gtest.h>
#include "TestSignals.h"
#include "engine/BandAnalyser.h"
#include "engine/BandGrid.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

struct AnalyserFixture
{
    // The grid must be prepared first, because the analyser is set up from it, and with the same
    // FFT size, 1 << order, or its bin numbers would not fit the spectrum.
    AnalyserFixture (std::uint8_t order, int hop)
    {
        grid.prepare (rate, 1 << order, 128);
        analyser.prepare (rate, order, hop, grid);
    }

    ov::BandGrid grid;
    ov::BandAnalyser analyser;
};

std::vector<float> sine (int length, double hz, float amplitude = 1.0f)
{
    return testsignals::sine (hz, rate, amplitude, length);
}

// Pushes in blocks of at most 32 samples (shorter than any hop), so each call completes at most one
// frame; returns the sample count (1-based) at which each frame completed.
std::vector<int> pushCountingFrames (ov::BandAnalyser& analyser, const std::vector<float>& x, int blockSize = 32)
{
    std::vector<int> frames;
    for (int pos = 0; pos < (int) x.size(); pos += blockSize)
    {
        // The last block may be shorter: 960000 samples in blocks of 31 end with a block of 23.
        const auto count = std::min (blockSize, (int) x.size() - pos);
        if (analyser.pushSamples (x.data() + pos, count))
            frames.push_back (pos + count);
    }
    return frames;
}

bool allFinite (const std::vector<float>& v)
{
    return std::all_of (v.begin(), v.end(), [] (float x)
                        { return std::isfinite (x); });
}

bool viewsAreFinite (const ov::BandAnalyser& a)
{
    return std::isfinite (a.frameDb) && allFinite (a.levelDb) && allFinite (a.trackedDb) && allFinite (a.slowDb)
           && allFinite (a.smoothDb) && allFinite (a.peakDb) && allFinite (a.transientWeight);
}
} // namespace

TEST (BandAnalyser, FullScaleSineOnABinReadsZeroDecibels)
{
    for (const std::uint8_t order : { 11, 13 })
    {
        AnalyserFixture f (order, 256);
        const auto n = 1 << order;
        const int bin = 100;
        // Exactly one ring of samples, so a single frame completes at sample N. The tone sits on
        // bin 100 at both sizes: 2343.75 Hz for N 2048 and 585.9375 Hz for N 8192.
        pushCountingFrames (f.analyser, sine (n, bin * rate / n));

        ASSERT_TRUE (f.analyser.primed);
        EXPECT_NEAR (f.analyser.power[bin], 1.0f, 1.0e-4f) << "N " << n;
        // The Hann window leaks a quarter into each neighbour.
        EXPECT_NEAR (f.analyser.power[bin - 1], 0.25f, 1.0e-4f);
        EXPECT_NEAR (f.analyser.power[bin + 1], 0.25f, 1.0e-4f);
        // The frame level sums the bins: 1 + 0.25 + 0.25 = 1.5, or about 1.76 dB.
        EXPECT_NEAR (f.analyser.frameDb, 10.0f * std::log10 (1.5f), 1.0e-3f);
    }
}

TEST (BandAnalyser, FramesFollowTheHopPhaseOverALongRun)
{
    struct Case
    {
        std::uint8_t order;
        int hop, phase;
    };
    for (const auto c : { Case { 11, 256, 0 }, Case { 11, 256, 64 }, Case { 13, 1022, 96 }, Case { 11, 254, 224 } })
    {
        SCOPED_TRACE (testing::Message() << "N " << (1 << c.order) << ", hop " << c.hop << ", phase " << c.phase);
        AnalyserFixture f (c.order, c.hop);
        f.analyser.reset (c.phase);

        // Twenty seconds, so that a counter losing even one sample per hop would drift far out of
        // place. Blocks of 31 share no factor with these hops, so boundaries fall at changing
        // positions inside a block.
        constexpr int total = 48000 * 20;
        const auto frames = pushCountingFrames (f.analyser, std::vector<float> (total, 0.1f), 31);

        // Boundaries fall where (sample + phase) is a multiple of the hop; frames need a full ring.
        const auto n = 1 << c.order;
        // With N 8192, hop 1022 and phase 96, the boundary at sample 8080 comes before the ring is
        // full, so the first frame is at 9102.
        std::vector<int> expected;
        for (int s = 1; s <= total; ++s)
            if ((s + c.phase) % c.hop == 0 && s >= n)
                expected.push_back (s);

        // Blocks of 31 report a frame at the end of the block that holds the boundary.
        ASSERT_EQ (frames.size(), expected.size());
        // Rounds each boundary up to its block end: 2240 is reported at 73 x 31 = 2263. The
        // minimum covers the short last block, which ends at the total.
        for (size_t i = 0; i < frames.size(); ++i)
            ASSERT_EQ (frames[i], std::min (total, (expected[i] + 30) / 31 * 31)) << "frame " << i;
        EXPECT_NEAR ((double) frames.size(), (double) total / c.hop, (double) n / c.hop + 1.0);
    }
}

TEST (BandAnalyser, FirstFrameCompletesAtTheFirstBoundaryWithAFullRing)
{
    AnalyserFixture f (11, 256);
    // Blocks of one sample give the exact position. 2048 is both the ring size and 8 hops, so the
    // frame comes the moment the ring fills.
    EXPECT_EQ (pushCountingFrames (f.analyser, std::vector<float> (2048, 0.0f), 1).front(), 2048);

    f.analyser.reset (64);
    // The phase moves boundaries 64 samples earlier. The one at 1984 finds the ring unfilled, as
    // reset starts the fill anew, so the first frame waits for 2304 - 64 = 2240.
    EXPECT_EQ (pushCountingFrames (f.analyser, std::vector<float> (2300, 0.0f), 1).front(), 2240);
}

TEST (BandAnalyser, FirstFrameSeedsEveryViewEvenWhenSilent)
{
    AnalyserFixture f (11, 256);
    // Later silent frames do not move the tracked views, so the first must seed them regardless;
    // otherwise they would hold no measured value until sound arrived.
    pushCountingFrames (f.analyser, std::vector<float> (2048, 0.0f));

    ASSERT_TRUE (f.analyser.primed);
    for (const auto* view : { &f.analyser.levelDb, &f.analyser.trackedDb, &f.analyser.slowDb, &f.analyser.smoothDb, &f.analyser.peakDb })
        for (const auto v : *view)
            ASSERT_FLOAT_EQ (v, -140.0f);
}

TEST (BandAnalyser, SilentFramesLeaveTheBallisticsAlone)
{
    AnalyserFixture f (11, 256);
    pushCountingFrames (f.analyser, sine (48000, 1000.0, 0.5f));
    // Once the tone has left the ring, further frames are silent.
    pushCountingFrames (f.analyser, std::vector<float> (4096, 0.0f));
    // Taken after the frames that still held some of the tone, since those do move the ballistics.
    const auto tracked = f.analyser.trackedDb;
    const auto slow = f.analyser.slowDb;
    const auto smooth = f.analyser.smoothDb;

    pushCountingFrames (f.analyser, std::vector<float> (4096, 0.0f));

    // The frame and band levels do follow the silence, which shows that frames were analysed and
    // that only the tracking was held.
    EXPECT_LT (f.analyser.frameDb, -75.0f);
    EXPECT_LT (*std::max_element (f.analyser.levelDb.begin(), f.analyser.levelDb.end()), -100.0f);
    EXPECT_EQ (f.analyser.trackedDb, tracked);
    EXPECT_EQ (f.analyser.slowDb, slow);
    EXPECT_EQ (f.analyser.smoothDb, smooth);
}

TEST (BandAnalyser, TrackedLevelsSettleOnASteadyTone)
{
    AnalyserFixture f (13, 1022);
    pushCountingFrames (f.analyser, sine (48000 * 4, 1000.0, 0.5f));

    // The band nearest 1 kHz: every view agrees once the tone has stood for a few seconds.
    const auto& c = f.grid.centreHz;
    const auto b = (size_t) (std::min_element (c.begin(), c.end(), [] (float x, float y)
                                               { return std::abs (x - 1000.0f) < std::abs (y - 1000.0f); })
                             - c.begin());
    const auto level = f.analyser.levelDb[b];
    // Rules out agreement at the floor: if the chosen band missed the tone, all views could match
    // at -140 dB and the checks below would prove nothing.
    EXPECT_GT (level, -20.0f);
    EXPECT_NEAR (f.analyser.trackedDb[b], level, 0.1f);
    EXPECT_NEAR (f.analyser.slowDb[b], level, 0.1f);
    EXPECT_NEAR (f.analyser.smoothDb[b], level, 0.1f);
}

TEST (BandAnalyser, HopDivisorKeepsAtLeastThirtyTwoSamples)
{
    AnalyserFixture f (11, 40);
    f.analyser.setHopDivisor (2);
    // 40 / 2 would be 20, so the minimum of 32 applies.
    EXPECT_EQ (f.analyser.hop, 32);

    const auto coefficients = f.analyser.attackCoef;
    // Asking for the same divisor again must change neither the hop nor the coefficients derived
    // from it.
    f.analyser.setHopDivisor (2);
    EXPECT_EQ (f.analyser.hop, 32);
    EXPECT_EQ (f.analyser.attackCoef, coefficients);

    AnalyserFixture g (11, 254);
    g.analyser.setHopDivisor (2);
    EXPECT_EQ (g.analyser.hop, 127);
    // The divisor acts on the base hop, not on the current one, so 1 brings back 254 after 127.
    g.analyser.setHopDivisor (1);
    EXPECT_EQ (g.analyser.hop, 254);
}

TEST (BandAnalyser, DeferredFramesAreAnalysedOnceAndInOrder)
{
    // A deferred analyser, caught up by the caller now and then, ends where an immediate one does.
    AnalyserFixture immediate (11, 256), deferred (11, 256);
    deferred.analyser.deferAnalysis = true;
    const auto x = sine (48000, 440.0, 0.3f);

    // A hop is 8 blocks and the caller looks in every 12, so some intervals contain two frame
    // boundaries. There pushSamples itself has to analyse the waiting frame before storing the
    // next, or one would be lost.
    for (int pos = 0, block = 0; pos < (int) x.size(); pos += 32, ++block)
    {
        immediate.analyser.pushSamples (x.data() + pos, 32);
        deferred.analyser.pushSamples (x.data() + pos, 32);

        // Catch up only every 12th block: frames completed meanwhile are analysed when overwritten.
        if (block % 12 == 0 && deferred.analyser.analysisPending)
        {
            deferred.analyser.analysisPending = false;
            deferred.analyser.analyseFrame();
        }
    }
    // The last frame completes at sample 47872, after the last catch-up at block 1488, so it is
    // still waiting here.
    if (deferred.analyser.analysisPending)
    {
        deferred.analyser.analysisPending = false;
        deferred.analyser.analyseFrame();
    }

    // Exact equality is fair: the same frames analysed in the same order go through the same
    // arithmetic. A skipped, doubled or swapped frame would change the tracked values.
    EXPECT_EQ (deferred.analyser.trackedDb, immediate.analyser.trackedDb);
    EXPECT_EQ (deferred.analyser.slowDb, immediate.analyser.slowDb);
    EXPECT_EQ (deferred.analyser.peakDb, immediate.analyser.peakDb);
}

TEST (BandAnalyser, StoresAFrameWithoutAnalysingItWhileDeferred)
{
    AnalyserFixture f (11, 256);
    f.analyser.deferAnalysis = true;
    EXPECT_TRUE (f.analyser.pushSamples (sine (2048, 1000.0).data(), 2048));
    EXPECT_TRUE (f.analyser.analysisPending);
    // Storing is not enough to prime the analyser; seeding belongs to the analysis.
    EXPECT_FALSE (f.analyser.primed);
}

TEST (BandAnalyser, AnalysersOfOneSizeShareOneWindow)
{
    // A weak pointer watches the window without keeping it alive, so it can tell whether anything
    // else still owns it.
    std::weak_ptr<const ov::HannWindow> shared;
    {
        AnalyserFixture a (11, 256), b (11, 256), other (12, 256);
        EXPECT_EQ (a.analyser.window, b.analyser.window);
        EXPECT_NE (a.analyser.window, other.analyser.window);
        // A Hann window sums to N / 2, and a real sine puts half its amplitude at each of its two
        // frequencies, so 4 / N scales a full-scale sine to 1.
        EXPECT_FLOAT_EQ (a.analyser.windowNorm, 4.0f / 2048.0f);
        shared = a.analyser.window;
    }
    // With the last analyser gone the window must go too. Preparing another one afterwards has to
    // build a new table rather than find a dead entry.
    EXPECT_TRUE (shared.expired());

    AnalyserFixture again (11, 256);
    EXPECT_EQ (again.analyser.window->table.size(), 2048u);
}

TEST (BandAnalyser, RecoversFromANonFiniteSample)
{
    // 1.0e30 is finite itself, but its square is beyond the float range, so the power becomes
    // infinite. Checking the input samples alone would miss it.
    for (const auto bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1.0e30f })
    {
        SCOPED_TRACE (bad);
        AnalyserFixture f (11, 256);
        auto x = sine (48000 * 2, 1000.0, 0.5f);
        pushCountingFrames (f.analyser, std::vector<float> (x.begin(), x.begin() + 48000));
        const auto before = f.analyser.slowDb;

        // One bad sample, then the tone goes on: every frame that holds it is dropped.
        x[48000 + 100] = bad;
        // Checked after every block, not just at the end. A NaN that once entered a recursive
        // average would stay there for good, long after the sample had left the 2048-sample ring.
        for (int pos = 48000; pos < (int) x.size(); pos += 32)
        {
            f.analyser.pushSamples (x.data() + pos, 32);
            ASSERT_TRUE (viewsAreFinite (f.analyser)) << "at sample " << pos;
        }

        for (size_t b = 0; b < before.size(); ++b)
        {
            // Compares only bands that stood above -60 dB before the bad sample, where the tone
            // gives a steady level to return to.
            if (before[b] > -60.0f)
            {
                EXPECT_NEAR (f.analyser.slowDb[b], before[b], 0.5f) << "band " << b;
            }
        }
    }
}

TEST (BandAnalyser, OutputStyleAnalysersOnlyLetTransientWeightsDecay)
{
    AnalyserFixture f (13, 1022);
    f.analyser.transientsOn = false;
    f.analyser.factorCap = 3.0f;
    // Needed after setting the fields by hand, so that the derived coefficients match them.
    f.analyser.updateCoefficients();

    // Bursts that would raise transient weights at the bottom of the range.
    auto x = std::vector<float> (48000 * 2, 0.0f);
    // Eight bursts of 50 ms, four cycles of 80 Hz, start every 250 ms. The last ends at sample
    // 86400, within the 96000 of the buffer.
    for (int burst = 0; burst < 8; ++burst)
    {
        const auto tone = sine (2400, 80.0, 0.8f);
        std::copy (tone.begin(), tone.end(), x.begin() + burst * 12000);
    }
    pushCountingFrames (f.analyser, x);

    // The weights start at 0 and may only decay, so they must be exactly 0, not merely small.
    for (const auto w : f.analyser.transientWeight)
        EXPECT_EQ (w, 0.0f);
}
