/*
 * Feeds sines, noise, silence and broken samples to ov::BandAnalyser and checks its frame timing,
 * levels and smoothing. Samples enter through pushSamples, which gathers them in a ring and
 * reports a completed frame at hop boundaries once the ring is full. The frame is analysed at once
 * or, with deferAnalysis set, stays pending until the caller clears analysisPending and calls
 * analyseFrame, or until the next frame overwrites it. The last test links four analysers so that
 * one pair can build its spectra from the other pair, and compares each with an unlinked twin.
 */
#include <gtest/gtest.h>
#include "../TestSignals.h"
#include "engine/analysis/BandAnalyser.h"
#include "engine/analysis/BandGrid.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

// The order is the base-two logarithm of the FFT size: 11 gives 2048 samples, 13 gives 8192.
struct AnalyserFixture
{
    AnalyserFixture (std::uint8_t order, int hop)
    {
        // The grid comes first because the analyser is prepared from it. Both need the same rate
        // and FFT size, or the bands would read the wrong bins.
        grid.prepare (rate, 1 << order, 128);
        analyser.prepare (rate, order, hop, grid);
    }

    // Declared ahead of the analyser, so it is destroyed after it.
    ov::BandGrid grid;
    ov::BandAnalyser analyser;
};

// Takes the length first and fixes the rate; testsignals::sine has another argument order.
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
        // The last block is cut to what is left, so a reported position cannot lie beyond the
        // input.
        const auto count = std::min (blockSize, (int) x.size() - pos);
        if (analyser.pushSamples (x.data() + pos, count))
            frames.push_back (pos + count);
    }
    return frames;
}

// One NaN or infinity fails the check; an empty vector passes.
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

// N samples fill the ring exactly once, so all values come from a single frame. The tone sits on a
// whole bin (bin 100 of 2048 is 2343.75 Hz), which confines it to three bins after windowing.
TEST (BandAnalyser, FullScaleSineOnABinReadsZeroDecibels)
{
    for (const std::uint8_t order : { 11, 13 })
    {
        AnalyserFixture f (order, 256);
        const auto n = 1 << order;
        const int bin = 100;
        pushCountingFrames (f.analyser, sine (n, bin * rate / n));

        ASSERT_TRUE (f.analyser.primed);
        EXPECT_NEAR (f.analyser.power[bin], 1.0f, 1.0e-4f) << "N " << n;
        // The Hann window leaks a quarter into each neighbour.
        EXPECT_NEAR (f.analyser.power[bin - 1], 0.25f, 1.0e-4f);
        EXPECT_NEAR (f.analyser.power[bin + 1], 0.25f, 1.0e-4f);
        // The three bins add up to 1 + 0.25 + 0.25 = 1.5, so the frame reads about 1.76 dB
        // although the tone's own bin reads 0 dB.
        EXPECT_NEAR (f.analyser.frameDb, 10.0f * std::log10 (1.5f), 1.0e-3f);
    }
}

// Predicts the boundaries by plain counting over twenty seconds, so that an error building up from
// hop to hop shows.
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

        constexpr int total = 48000 * 20;
        // 31 shares no factor with these hops, so the boundaries move through all positions within
        // a block.
        const auto frames = pushCountingFrames (f.analyser, std::vector<float> (total, 0.1f), 31);

        // Boundaries fall where (sample + phase) is a multiple of the hop; frames need a full ring.
        const auto n = 1 << c.order;
        std::vector<int> expected;
        for (int s = 1; s <= total; ++s)
            if ((s + c.phase) % c.hop == 0 && s >= n)
                expected.push_back (s);

        // Blocks of 31 report a frame at the end of the block that holds the boundary.
        ASSERT_EQ (frames.size(), expected.size());
        // Rounds the boundary up to the end of its block: 2048 becomes (2048 + 30) / 31 * 31 =
        // 2077. The final block is short, hence the limit at total.
        for (size_t i = 0; i < frames.size(); ++i)
            ASSERT_EQ (frames[i], std::min (total, (expected[i] + 30) / 31 * 31)) << "frame " << i;
        // A cross-check without the predicted list. With N 2048, hop 256 and phase 0, 3750
        // boundaries pass and the first 7 come before the ring is full; the 3743 left are within
        // the tolerance of 9.
        EXPECT_NEAR ((double) frames.size(), (double) total / c.hop, (double) n / c.hop + 1.0);
    }
}

// Blocks of one sample make the reported position exact.
TEST (BandAnalyser, FirstFrameCompletesAtTheFirstBoundaryWithAFullRing)
{
    AnalyserFixture f (11, 256);
    EXPECT_EQ (pushCountingFrames (f.analyser, std::vector<float> (2048, 0.0f), 1).front(), 2048);

    f.analyser.reset (64);
    // With phase 64 the boundaries sit at 192, 448 and so on. The one at 1984 comes before 2048
    // samples are in, so the first frame waits for 2240.
    EXPECT_EQ (pushCountingFrames (f.analyser, std::vector<float> (2300, 0.0f), 1).front(), 2240);
}

// The first frame has no earlier levels to smooth from, so it sets the views directly, here to the
// floor of -140 dB.
TEST (BandAnalyser, FirstFrameSeedsEveryViewEvenWhenSilent)
{
    AnalyserFixture f (11, 256);
    pushCountingFrames (f.analyser, std::vector<float> (2048, 0.0f));

    ASSERT_TRUE (f.analyser.primed);
    for (const auto* view : { &f.analyser.levelDb, &f.analyser.trackedDb, &f.analyser.slowDb, &f.analyser.smoothDb, &f.analyser.peakDb })
        for (const auto v : *view)
            ASSERT_FLOAT_EQ (v, -140.0f);
}

// After the first frame, a silent one still updates frameDb and levelDb but not the smoothed
// levels, so a pause does not drag them down.
TEST (BandAnalyser, SilentFramesLeaveTheBallisticsAlone)
{
    AnalyserFixture f (11, 256);
    pushCountingFrames (f.analyser, sine (48000, 1000.0, 0.5f));
    // Once the tone has left the ring, further frames are silent.
    pushCountingFrames (f.analyser, std::vector<float> (4096, 0.0f));
    // Copied after 4096 zeros, twice the ring's length, so no frame from here on holds any of the
    // tone.
    const auto tracked = f.analyser.trackedDb;
    const auto slow = f.analyser.slowDb;
    const auto smooth = f.analyser.smoothDb;

    pushCountingFrames (f.analyser, std::vector<float> (4096, 0.0f));

    EXPECT_LT (f.analyser.frameDb, -75.0f);
    EXPECT_LT (*std::max_element (f.analyser.levelDb.begin(), f.analyser.levelDb.end()), -100.0f);
    // Equality is exact on purpose: sixteen more frames complete in the second stretch of zeros,
    // and even a tiny decay in them would show.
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
    // Distance is measured in plain hertz; subtracting begin () turns the iterator into the band
    // index shared by the views.
    const auto b = (size_t) (std::min_element (c.begin(), c.end(), [] (float x, float y)
                                               { return std::abs (x - 1000.0f) < std::abs (y - 1000.0f); })
                             - c.begin());
    const auto level = f.analyser.levelDb[b];
    // Makes sure the band holds the tone, since views that all rest on the floor would agree as
    // well.
    EXPECT_GT (level, -20.0f);
    EXPECT_NEAR (f.analyser.trackedDb[b], level, 0.1f);
    EXPECT_NEAR (f.analyser.slowDb[b], level, 0.1f);
    EXPECT_NEAR (f.analyser.smoothDb[b], level, 0.1f);
}

// The divisor applies to the prepared hop, not the current one: 40 / 2 = 20 is raised to 32, and
// 254 / 2 = 127 returns to 254 with divisor 1.
TEST (BandAnalyser, HopDivisorKeepsAtLeastThirtyTwoSamples)
{
    AnalyserFixture f (11, 40);
    f.analyser.setHopDivisor (2);
    EXPECT_EQ (f.analyser.hop, 32);

    // Setting the same divisor again must neither divide further nor alter the coefficients.
    const auto coefficients = f.analyser.attackCoef;
    f.analyser.setHopDivisor (2);
    EXPECT_EQ (f.analyser.hop, 32);
    EXPECT_EQ (f.analyser.attackCoef, coefficients);

    AnalyserFixture g (11, 254);
    g.analyser.setHopDivisor (2);
    EXPECT_EQ (g.analyser.hop, 127);
    g.analyser.setHopDivisor (1);
    EXPECT_EQ (g.analyser.hop, 254);
}

TEST (BandAnalyser, DeferredFramesAreAnalysedOnceAndInOrder)
{
    // A deferred analyser, caught up by the caller now and then, ends where an immediate one does.
    AnalyserFixture immediate (11, 256), deferred (11, 256);
    deferred.analyser.deferAnalysis = true;
    const auto x = sine (48000, 440.0, 0.3f);

    // Twelve blocks are 384 samples, one and a half hops, so some stretches between catch-ups
    // complete one frame and others two.
    for (int pos = 0, block = 0; pos < (int) x.size(); pos += 32, ++block)
    {
        immediate.analyser.pushSamples (x.data() + pos, 32);
        deferred.analyser.pushSamples (x.data() + pos, 32);

        // Catch up only every 12th block: frames completed meanwhile are analysed when overwritten.
        if (block % 12 == 0 && deferred.analyser.analysisPending)
        {
            // Left set, the flag would mark the frame as still waiting, and it would go through
            // the smoothing a second time.
            deferred.analyser.analysisPending = false;
            deferred.analyser.analyseFrame();
        }
    }
    // The last frame completes at sample 47872, after the last catch-up at 47648, so it is still
    // waiting here.
    if (deferred.analyser.analysisPending)
    {
        deferred.analyser.analysisPending = false;
        deferred.analyser.analyseFrame();
    }

    EXPECT_EQ (deferred.analyser.trackedDb, immediate.analyser.trackedDb);
    EXPECT_EQ (deferred.analyser.slowDb, immediate.analyser.slowDb);
    EXPECT_EQ (deferred.analyser.peakDb, immediate.analyser.peakDb);
}

// A true result from pushSamples means that a frame is complete, not that it has been analysed;
// primed stays false until then.
TEST (BandAnalyser, StoresAFrameWithoutAnalysingItWhileDeferred)
{
    AnalyserFixture f (11, 256);
    f.analyser.deferAnalysis = true;
    EXPECT_TRUE (f.analyser.pushSamples (sine (2048, 1000.0).data(), 2048));
    EXPECT_TRUE (f.analyser.analysisPending);
    EXPECT_FALSE (f.analyser.primed);
}

TEST (BandAnalyser, AnalysersOfOneSizeShareOneWindow)
{
    // Watches the window without keeping it alive, so it expires when the last analyser holding
    // the window is gone.
    std::weak_ptr<const ov::HannWindow> shared;
    {
        AnalyserFixture a (11, 256), b (11, 256), other (12, 256);
        EXPECT_EQ (a.analyser.window, b.analyser.window);
        EXPECT_NE (a.analyser.window, other.analyser.window);
        // A Hann window sums to N / 2 and a unit sine puts half its amplitude into its bin, which
        // gives N / 4; the factor 4 / N brings that back to 1.
        EXPECT_FLOAT_EQ (a.analyser.windowNorm, 4.0f / 2048.0f);
        shared = a.analyser.window;
    }
    EXPECT_TRUE (shared.expired());

    AnalyserFixture again (11, 256);
    EXPECT_EQ (again.analyser.window->table.size(), 2048u);
}

// The value 1e30 is finite, but its square exceeds the range of a float, so looking for non-finite
// samples alone would not catch it.
TEST (BandAnalyser, RecoversFromANonFiniteSample)
{
    for (const auto bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1.0e30f })
    {
        SCOPED_TRACE (bad);
        AnalyserFixture f (11, 256);
        auto x = sine (48000 * 2, 1000.0, 0.5f);
        pushCountingFrames (f.analyser, std::vector<float> (x.begin(), x.begin() + 48000));
        const auto before = f.analyser.slowDb;

        // One bad sample, then the tone goes on: every frame that holds it is dropped.
        x[48000 + 100] = bad;
        // Checked after every block, because a NaN that got into a smoothed level would stay there
        // through all later updates.
        for (int pos = 48000; pos < (int) x.size(); pos += 32)
        {
            f.analyser.pushSamples (x.data() + pos, 32);
            ASSERT_TRUE (viewsAreFinite (f.analyser)) << "at sample " << pos;
        }

        for (size_t b = 0; b < before.size(); ++b)
        {
            if (before[b] > -60.0f)
            {
                EXPECT_NEAR (f.analyser.slowDb[b], before[b], 0.5f) << "band " << b;
            }
        }
    }
}

// The weights start at zero, so with transientsOn off they must stay exactly zero through the
// bursts.
TEST (BandAnalyser, OutputStyleAnalysersOnlyLetTransientWeightsDecay)
{
    AnalyserFixture f (13, 1022);
    f.analyser.transientsOn = false;
    f.analyser.factorCap = 3.0f;
    f.analyser.updateCoefficients();

    // Bursts that would raise transient weights at the bottom of the range.
    auto x = std::vector<float> (48000 * 2, 0.0f);
    // Each burst lasts 2400 samples (50 ms) and they start 12000 apart (250 ms); the last ends at
    // 86400, inside the 96000 samples.
    for (int burst = 0; burst < 8; ++burst)
    {
        const auto tone = sine (2400, 80.0, 0.8f);
        std::copy (tone.begin(), tone.end(), x.begin() + burst * 12000);
    }
    pushCountingFrames (f.analyser, x);

    for (const auto w : f.analyser.transientWeight)
        EXPECT_EQ (w, 0.0f);
}

namespace
{
// Left and right, mid and side, linked as the engine links them, each beside a plain analyser
// that is given the same samples and always makes its own transform.
struct LinkedPairs
{
    // The arguments are two sources, a common gain and the sign of the second source: side is 0.5
    // * (left - right), and right is mid - side. The links point to sibling members, so the object
    // has to stay where it was built.
    LinkedPairs()
    {
        for (auto* f : { &left, &right, &mid, &side })
            f->analyser.deferAnalysis = false;
        mid.analyser.takeSpectraFrom (&left.analyser, &right.analyser, 0.5f, 1.0f);
        side.analyser.takeSpectraFrom (&left.analyser, &right.analyser, 0.5f, -1.0f);
        left.analyser.takeSpectraFrom (&mid.analyser, &side.analyser, 1.0f, 1.0f);
        right.analyser.takeSpectraFrom (&mid.analyser, &side.analyser, 1.0f, -1.0f);
    }

    AnalyserFixture left { 11, 256 }, right { 11, 256 }, mid { 11, 256 }, side { 11, 256 };
    AnalyserFixture plainLeft { 11, 256 }, plainRight { 11, 256 }, plainMid { 11, 256 }, plainSide { 11, 256 };
};

// Both get the same samples in the same step, which keeps their frames aligned.
void push (ov::BandAnalyser& linked, ov::BandAnalyser& plain, const float* x, int count)
{
    linked.pushSamples (x, count);
    plain.pushSamples (x, count);
}

// Does nothing when no frame is waiting, so it can be called after every block.
void catchUp (ov::BandAnalyser& a)
{
    if (a.analysisPending)
    {
        a.analysisPending = false;
        a.analyseFrame();
    }
}

// Used both ways: equality shows that an analyser made its own transform like its twin, a
// difference shows that its spectrum was combined, since that route rounds differently.
bool bitIdentical (const ov::BandAnalyser& a, const ov::BandAnalyser& b)
{
    return a.energy == b.energy && a.slowDb == b.slowDb && a.trackedDb == b.trackedDb;
}

float largestDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    float d = 0.0f;
    for (size_t k = 0; k < a.size(); ++k)
        d = std::max (d, std::abs (a[k] - b[k]));
    return d;
}
} // namespace

TEST (BandAnalyser, LinkedPairsTakeEachOthersSpectraOnlyForTheSameSamples)
{
    struct Case
    {
        const char* name;
        bool midSideAtOnce; // else left and right analyse at once, mid and side wait
        bool catchUpEveryBlock; // else the waiting pair's frames are analysed only when overwritten
        int sourceLead; // samples the at-once pair was given before the others
        bool waitingPairCombines;
    };
    const Case cases[] = {
        { "mid/side from left/right as they complete", false, true, 0, true },
        { "left/right from mid/side when analysed later", true, true, 0, true },
        { "mid/side combine as they complete, however late they are analysed", false, false, 0, true },
        { "mid/side still hold the frame when left/right are overwritten", true, false, 0, true },
        { "a hop apart: frames complete together but cover other samples", false, true, 256, false },
    };

    const int length = 24000;
    auto l = testsignals::noise (0.1f, length, 3);
    auto r = testsignals::noise (0.07f, length, 4);
    const auto tone = sine (length, 1000.0, 0.4f);
    for (int i = 0; i < length; ++i)
    {
        l[(size_t) i] += tone[(size_t) i] * (float) ((i / 700) % 3); // frames differ from one another
        r[(size_t) i] -= 0.5f * tone[(size_t) i];
    }
    std::vector<float> m ((size_t) length), s ((size_t) length);
    for (size_t i = 0; i < (size_t) length; ++i)
    {
        // The same sums as in the links, so a combined spectrum belongs to these very samples.
        m[i] = (l[i] + r[i]) * 0.5f;
        s[i] = (l[i] - r[i]) * 0.5f;
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LinkedPairs p;
        auto& waitingA = c.midSideAtOnce ? p.left : p.mid;
        auto& waitingB = c.midSideAtOnce ? p.right : p.side;
        auto& plainA = c.midSideAtOnce ? p.plainLeft : p.plainMid;
        auto& plainB = c.midSideAtOnce ? p.plainRight : p.plainSide;
        waitingA.analyser.deferAnalysis = waitingB.analyser.deferAnalysis = true;
        // The twins wait as well, so the two differ only in where the spectrum comes from.
        plainA.analyser.deferAnalysis = plainB.analyser.deferAnalysis = true;

        auto& leadA = c.midSideAtOnce ? p.mid : p.left;
        auto& leadB = c.midSideAtOnce ? p.side : p.right;
        auto& plainLeadA = c.midSideAtOnce ? p.plainMid : p.plainLeft;
        auto& plainLeadB = c.midSideAtOnce ? p.plainSide : p.plainRight;
        // The count is zero except in the last case, where left and right lead and l and r are
        // their proper input. A lead for mid and side would need m and s instead.
        push (leadA.analyser, plainLeadA.analyser, l.data(), c.sourceLead);
        push (leadB.analyser, plainLeadB.analyser, r.data(), c.sourceLead);

        for (int pos = 0; pos + 32 <= length; pos += 32)
        {
            // The engine's order: left and right first.
            push (p.left.analyser, p.plainLeft.analyser, l.data() + pos, 32);
            push (p.right.analyser, p.plainRight.analyser, r.data() + pos, 32);
            // Because mid and side come last, they still hold the old frame when left and right
            // overwrite theirs. The other way round, left and right have already moved on, so
            // waiting mid and side have to combine as the frame completes.
            push (p.mid.analyser, p.plainMid.analyser, m.data() + pos, 32);
            push (p.side.analyser, p.plainSide.analyser, s.data() + pos, 32);

            if (c.catchUpEveryBlock)
                for (auto* a : { &waitingA.analyser, &waitingB.analyser, &plainA.analyser, &plainB.analyser })
                    catchUp (*a);
        }
        // Without catching up in the loop, the frame completed at sample 23808 is still waiting
        // here.
        for (auto* a : { &waitingA.analyser, &waitingB.analyser, &plainA.analyser, &plainB.analyser })
            catchUp (*a);

        // The at-once pair always transforms its own frames.
        EXPECT_TRUE (bitIdentical (leadA.analyser, plainLeadA.analyser));
        EXPECT_TRUE (bitIdentical (leadB.analyser, plainLeadB.analyser));

        // Combined spectra differ from a transform of their own by rounding only; a frame of
        // other samples would be off by decibels.
        for (auto [linked, plain] : { std::pair { &waitingA, &plainA }, std::pair { &waitingB, &plainB } })
        {
            ASSERT_TRUE (linked->analyser.primed);
            // A pair that should combine must differ from its twin in at least one bit, or the
            // link was not used.
            EXPECT_EQ (! bitIdentical (linked->analyser, plain->analyser), c.waitingPairCombines);
            EXPECT_LT (largestDifference (linked->analyser.slowDb, plain->analyser.slowDb), 1.0e-3f);
            EXPECT_LT (largestDifference (linked->analyser.trackedDb, plain->analyser.trackedDb), 1.0e-3f);
        }
    }
}
