/*
 * Checks the processing chain around the filters: three variants with their own latency, optional
 * mid/side coding, and a make-up gain that ramps. PreparedSet prepares a set and then selects
 * variant and coding. Its process method runs a section of two buffers in place, so consecutive
 * calls continue the same stream. Reference signals are seeded noise, and most comparisons are
 * exact, as flat gains and a different block split must not change any sample.
 */
#include <gtest/gtest.h>

#include "../TestSignals.h"

#include "engine/analysis/BandGrid.h"
#include "engine/filters/FilterSet.h"
#include "engine/core/SmoothedRetarget.h"

#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int shortDelay = 192;

struct PreparedSet
{
    // The set is prepared for both delays at once, so the variant can be chosen afterwards through
    // a plain field.
    explicit PreparedSet (int variant, int midSide = 0)
    {
        grid.prepare (rate, 2048, 96);
        set.prepare (rate, grid, shortDelay, 4800);
        set.variant = variant;
        set.midSide = midSide;
    }

    // start moves both channel pointers by the same amount, which lets a test feed one long signal
    // piece by piece.
    void process (std::vector<float>& l, std::vector<float>& r, int start, int length)
    {
        float* channels[] { l.data() + start, r.data() + start };
        set.process (channels, 2, length, shortDelay);
    }

    ov::BandGrid grid;
    ov::FilterSet set;
};

} // namespace

TEST (FilterSet, FlatGainsPassLiveExactlyAndDelayTheOthersByTheirLatency)
{
    const auto left = testsignals::noise (0.25f, 6000, 1), right = testsignals::noise (0.25f, 6000, 2);

    for (const auto& [variant, delay] : { std::pair { 0, 0 }, std::pair { 1, shortDelay }, std::pair { 2, 4800 } })
    {
        PreparedSet p (variant);
        // 6000 samples exceed the longest delay of 4800, so even the slowest variant has 1200
        // samples compared with the input.
        auto l = left, r = right;
        p.process (l, r, 0, 6000);
        for (int i = 0; i < 6000; ++i)
        {
            // Until the delay has passed the output must be exactly zero, and from then on sample
            // i is input sample i - delay.
            ASSERT_EQ (l[(size_t) i], i < delay ? 0.0f : left[(size_t) (i - delay)]) << "variant " << variant << " at " << i;
            ASSERT_EQ (r[(size_t) i], i < delay ? 0.0f : right[(size_t) (i - delay)]) << "variant " << variant << " at " << i;
        }
    }
}

TEST (FilterSet, MidSideRoundTripIsTransparentAndScaledByTheMakeup)
{
    const auto left = testsignals::noise (0.25f, 1000, 3), right = testsignals::noise (0.25f, 1000, 4);

    for (const float makeup : { 1.0f, 1.5f })
    {
        PreparedSet ms (ov::FilterSet::live, 1);
        // Snapping sets the make-up at once. A ramp to 1.5 takes 7200 samples and would not end
        // within the 1000 used here.
        ms.set.snapToTargets (makeup);
        auto l = left, r = right;
        ms.process (l, r, 0, 1000);
        for (size_t i = 0; i < l.size(); ++i)
        {
            // Coding to mid/side and back can round, so this is compared with a tolerance and not
            // for equality.
            ASSERT_NEAR (l[i], left[i] * makeup, 1.0e-6f);
            ASSERT_NEAR (r[i], right[i] * makeup, 1.0e-6f);
        }
    }

    // A mono signal is never coded.
    PreparedSet mono (ov::FilterSet::live, 1);
    auto x = left;
    float* channels[] { x.data() };
    mono.set.process (channels, 1, 1000, shortDelay);
    EXPECT_EQ (x, left);
}

TEST (FilterSet, MakeupRampRisesLinearlyOverItsLength)
{
    PreparedSet p (ov::FilterSet::live);
    // The input is a constant 1, so each output sample is the ramp's gain itself.
    ov::retarget (p.set.makeupRamp, 2.0f);
    constexpr int length = 7200; // 0.15 s at 48 kHz
    std::vector<float> l (length + 100, 1.0f), r (length + 100, 1.0f);
    // The first half ends at a gain of 1.5. A restart caused by the next retarget would need
    // another 7200 samples from there and miss the line checked below.
    p.process (l, r, 0, length / 2);
    ov::retarget (p.set.makeupRamp, std::nextafter (2.0f, 3.0f)); // the same target up to rounding must not restart the ramp
    p.process (l, r, length / 2, length / 2 + 100);

    // The ramp already moves on its first sample: i = 0 gives 1 + 1/7200 and i = 3599 gives 1.5.
    for (int i = 0; i < length - 1; ++i)
        ASSERT_NEAR (l[(size_t) i], 1.0f + (float) (i + 1) / length, 1.0e-4f) << i;
    // The last step lands exactly on the target and stays there, without a leftover from summing
    // small increments.
    for (size_t i = length - 1; i < l.size(); ++i)
        ASSERT_EQ (l[i], 2.0f) << i;
    EXPECT_EQ (r, l);
}

TEST (FilterSet, AnySplitOfABlockGivesTheSameOutput)
{
    for (const int variant : { (int) ov::FilterSet::live, (int) ov::FilterSet::standard })
        for (const int midSide : { 0, 1 })
        {
            PreparedSet whole (variant, midSide), split (variant, midSide);
            std::mt19937 generator (11);
            std::uniform_real_distribution<float> gains (-9.0f, 9.0f);
            for (auto* p : { &whole, &split })
                p->set.bellBanks[0].setTimes (5.0f, 30.0f, 1.0f), p->set.bellBanks[1].setTimes (5.0f, 30.0f, 1.0f);
            for (size_t b = 0; b < 96; ++b)
            {
                // Both gains are drawn once per band and given to both sets, which then differ
                // only in how their input is split.
                const float g0 = gains (generator), g1 = gains (generator);
                for (auto* p : { &whole, &split })
                    p->set.bellBanks[0].targetDb[b] = g0, p->set.bellBanks[1].targetDb[b] = g1;
            }
            for (auto* p : { &whole, &split })
                ov::retarget (p->set.makeupRamp, 0.7f);

            auto wl = testsignals::noise (0.25f, 9000, 5), wr = testsignals::noise (0.25f, 9000, 6);
            auto sl = wl, sr = wr;
            whole.process (wl, wr, 0, 9000);
            // Up to 700 samples per call gives pieces both shorter and longer than the 192-sample
            // delay.
            std::uniform_int_distribution<int> runs (1, 700);
            for (int done = 0; done < 9000;)
            {
                const int n = std::min (runs (generator), 9000 - done);
                split.process (sl, sr, done, n);
                done += n;
            }
            // Equality is exact, so gain steps, ramp and delay lines must advance by samples and
            // not by calls.
            EXPECT_EQ (sl, wl) << "variant " << variant << " M/S " << midSide;
            EXPECT_EQ (sr, wr) << "variant " << variant << " M/S " << midSide;
        }
}
