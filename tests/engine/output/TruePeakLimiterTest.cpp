/*
 * Drives ov::TruePeakLimiter with synthetic stereo signals and checks its ceiling, delay, on/off
 * crossfade, release and make-up gain. makeLimiter gives a prepared limiter that is already on or
 * off, and runLimiter feeds it audio in place, in runs that stop at control-block edges. The
 * afterRun callback lets a test read the limiter's fields between runs; dividing the output by
 * makeupGain there recovers the signal as it was limited, which is what the ceiling applies to.
 * The expected numbers at 48 kHz rest on a look-ahead of 97 samples and a crossfade of 1440.
 */
#include <gtest/gtest.h>

#include "../TestSignals.h"
#include "engine/output/TruePeakLimiter.h"
#include "engine/core/VectorKernels.h"
#include "support/AllocationCounter.h"

#include <random>

namespace
{
using namespace testsignals;

// Passed as the variant argument. The tests expect no delay from live and the same look-ahead
// delay from the other two.
constexpr int live = 0, standard = 1, master = 2;
constexpr double rate = 48000.0;

struct Stereo
{
    std::vector<float> left, right;
};

// Takes the vectors by value and moves them in, so temporaries are not copied and a named vector
// passed in keeps its contents.
Stereo stereoOf (std::vector<float> left, std::vector<float> right) { return { std::move (left), std::move (right) }; }

// Sets the state directly after prepare, so a test starts fully on or fully off instead of inside
// the 1440-sample crossfade that updateSwitch would start.
ov::TruePeakLimiter makeLimiter (int variant, float ceilingDb, bool on = true)
{
    ov::TruePeakLimiter limiter;
    limiter.prepare (rate, 1440, variant, ceilingDb);
    limiter.setStateDirectly (on, variant);
    return limiter;
}

// Drives the limiter the way the block loop does: runs never cross a 32-sample control block,
// the on/off switch is looked at when one starts. hostBlock gives the host's block sizes.
template <typename HostBlocks, typename AfterRun>
void runLimiter (ov::TruePeakLimiter& limiter, Stereo& audio, int variant, float ceilingDb, bool setting, HostBlocks hostBlock, AfterRun afterRun)
{
    const int total = (int) audio.left.size();
    // Counts samples into the current control block and carries over from one host block to the
    // next: host blocks of 100 give runs of 32, 32, 32, 4 and then 28, 32, 32, 8. It starts at 0
    // on each call, so consecutive calls on one limiter keep an even grid only if the earlier
    // length is a multiple of 32, as 4800 is.
    int controlPhase = 0;
    for (int start = 0; start < total;)
    {
        // hostBlock is asked once per host block and must return at least 1, or the loop would not
        // advance. The last block is cut to what remains.
        const int blockEnd = std::min (total, start + hostBlock());
        for (int u = start; u < blockEnd;)
        {
            if (controlPhase == 0)
                limiter.updateSwitch (setting);
            const int v = std::min (blockEnd - u, 32 - controlPhase);
            float* channels[] = { audio.left.data() + u, audio.right.data() + u };
            limiter.process (channels, 2, v, true, variant, ceilingDb);
            // By now samples u to u + v - 1 hold output in place of input, and the limiter's
            // fields show the state after the run's last sample.
            afterRun (u, v);
            controlPhase = (controlPhase + v) % 32;
            u += v;
        }
        start = blockEnd;
    }
}

// The plain form for tests that need no look inside: host blocks of 512 samples and nothing called
// between runs.
void runLimiter (ov::TruePeakLimiter& limiter, Stereo& audio, int variant, float ceilingDb, bool setting = true)
{
    runLimiter (
        limiter, audio, variant, ceilingDb, setting, []
        { return 512; },
        [] (int, int) {});
}

// The limiter's own eight-phase estimate of a signal's peak.
float estimatedPeak (const ov::TruePeakLimiter& limiter, const std::vector<float>& x)
{
    float peak = 0.0f;
    // Starts at 95 because the 96 taps reach back to x[n - 95]. A signal shorter than 96 samples
    // gives 0.
    for (size_t n = 95; n < x.size(); ++n)
        for (int p = 0; p < 8; ++p)
        {
            float y = 0.0f;
            for (int t = 0; t < 96; ++t)
                y += limiter.interpTaps[(size_t) (t * 8 + p)] * x[n - (size_t) t];
            peak = std::max (peak, std::abs (y));
        }
    return peak;
}

struct LoudCase
{
    const char* name;
    Stereo (*make)();
    bool takesLoudness = true; // limiting takes away enough loudness for the make-up to show
};

// Each case is a function, so every limiter gets freshly made audio, which processing then
// overwrites. The quarter-rate sine starts at a phase of pi/4, which puts its samples at about
// +-0.99 while the wave between them reaches 1.4: at a 0 dB ceiling only the interpolated estimate
// shows that it is too loud.
const LoudCase loudCases[] = {
    { "noise +6 dB peaks", []
      { return stereoOf (noise (0.5f, 6000, 1), noise (0.5f, 6000, 2)); } },
    { "997 Hz sine at +6 dB", []
      { return stereoOf (sine (997.0, rate, 2.0f, 6000), sine (997.0, rate, 1.0f, 6000, 1.0)); } },
    { "quarter-rate sine with inter-sample peaks", []
      { return stereoOf (sine (12000.0, rate, 1.4f, 6000, 0.785398), sine (12000.0, rate, 0.3f, 6000)); } },
    { "quiet, then inter-sample peaks from the middle of a control block", []
      {
          // 2011 is 62 * 32 + 27, so the loud part begins 27 samples into a control block and the
          // limiter has to react without waiting for the next one.
          auto left = noise (0.01f, 2011, 3), right = noise (0.01f, 6000, 4);
          const auto peaks = sine (12000.0, rate, 1.4f, 6000 - 2011, 0.785398);
          left.insert (left.end(), peaks.begin(), peaks.end());
          return stereoOf (left, right);
      } },
    { "lone clicks just over each ceiling, where a sample's bound is as tight as it gets", []
      {
          std::vector<float> left;
          for (float ceilingDb : { -20.0f, -6.0f, -1.0f, 0.0f })
              for (float over : { 1.003f, 1.02f })
              {
                  // Appends 9600 zeros and turns the last one into the click, which leaves 200 ms
                  // of silence before each of the eight clicks. For the -20 dB ceiling of 0.1 they
                  // are 0.1003 and 0.102.
                  left.resize (left.size() + 9600, 0.0f);
                  left.back() = dbToGain (ceilingDb) * over;
              }
          // Silence after the last click, long enough for the look-ahead delay to bring it out
          // before the signal ends.
          left.resize (left.size() + 4800, 0.0f);
          return stereoOf (left, std::vector<float> (left.size(), 0.0f));
      },
      false },
};
} // namespace

TEST (TruePeakLimiter, SizesFollowTheRate)
{
    struct Case
    {
        double rate;
        int averageLength, window, delay;
    };
    // The average is 1 ms long with a floor of 8 samples, which is why 4000 Hz gives the same
    // sizes as 8000 Hz. The window is 5 samples longer than the average and the delay 49 longer:
    // 48, 53 and 97 at 48 kHz.
    for (auto c : { Case { 48000.0, 48, 53, 97 }, Case { 44100.0, 44, 49, 93 }, Case { 96000.0, 96, 101, 145 }, Case { 8000.0, 8, 13, 57 }, Case { 4000.0, 8, 13, 57 } })
    {
        ov::TruePeakLimiter limiter;
        limiter.prepare (c.rate, 1440, standard, 0.0f);
        EXPECT_EQ (limiter.averageLength, c.averageLength) << c.rate;
        EXPECT_EQ (limiter.windowLength, c.window) << c.rate;
        EXPECT_EQ (limiter.lookAheadDelay, c.delay) << c.rate;
        // The release is a one-pole decay with a time constant of 60 ms.
        EXPECT_NEAR (limiter.releaseCoeff, std::exp (-1.0 / (0.06 * c.rate)), 1e-7);
    }
}

TEST (TruePeakLimiter, InterpolatorPhasesAreNormalisedAndCoverTheGapBetweenSamples)
{
    auto limiter = makeLimiter (standard, 0.0f);
    for (int p = 0; p < 8; ++p)
    {
        double sum = 0.0;
        for (int t = 0; t < 96; ++t)
            sum += limiter.interpTaps[(size_t) (t * 8 + p)];
        // Taps that sum to 1 pass a constant signal at its own level in every phase, so no phase
        // reads systematically high or low.
        EXPECT_NEAR (sum, 1.0, 1e-6);
    }
    // Phase 0 is the sample 47 back, exactly.
    EXPECT_NEAR (limiter.interpTaps[47 * 8], 1.0f, 1e-6f);
    EXPECT_NEAR (limiter.interpTaps[46 * 8], 0.0f, 1e-6f);
}

TEST (TruePeakLimiter, HoldsTheCeilingOnLoudSignals)
{
    for (const auto& loud : loudCases)
        for (int variant : { standard, master, live })
            for (float ceilingDb : { 0.0f, -1.0f, -6.0f, -20.0f })
            {
                SCOPED_TRACE (testing::Message() << loud.name << ", variant " << variant << ", ceiling " << ceilingDb);
                auto limiter = makeLimiter (variant, ceilingDb);
                auto audio = loud.make();
                Stereo beforeMakeup = audio;
                float highestMakeup = 0.0f;

                // Runs of one sample show the make-up gain of every sample.
                runLimiter (
                    limiter, audio, variant, ceilingDb, true, []
                    { return 1; },
                    [&] (int u, int)
                    {
                        highestMakeup = std::max (highestMakeup, limiter.makeupGain);
                        // Undoes the make-up to get the limited signal, since the ceiling holds
                        // before the make-up is applied. One-sample runs are needed for this: in a
                        // longer run the gain read here would be that of the last sample only.
                        beforeMakeup.left[(size_t) u] = audio.left[(size_t) u] / limiter.makeupGain;
                        beforeMakeup.right[(size_t) u] = audio.right[(size_t) u] / limiter.makeupGain;
                    });

                const float ceiling = dbToGain (ceilingDb);
                // The make-up may at most lift the ceiling to full scale: about 1.995 for a
                // ceiling of -6 dB. This is what keeps the final output within 1.0 in the checks
                // below.
                EXPECT_LE (highestMakeup, 1.0f / ceiling * 1.00001f);
                // At a ceiling of 0 dB the bound above is 1, so no make-up can show there.
                if (ceilingDb < 0.0f && loud.takesLoudness)
                {
                    EXPECT_GT (highestMakeup, 1.0f) << "the make-up gives back some of what limiting took";
                }
                if (variant == live)
                {
                    // In live the sample values themselves are checked, against a limit lower than
                    // the ceiling by the factor 1.0351: about 0.484 for -6 dB. The other variants
                    // are held to the ceiling by the interpolated estimate instead.
                    for (const auto* channel : { &beforeMakeup.left, &beforeMakeup.right })
                        for (float y : *channel)
                            ASSERT_LE (std::abs (y), ceiling / 1.0351f * 1.0001f);
                    for (const auto* channel : { &audio.left, &audio.right })
                        for (float y : *channel)
                            ASSERT_LE (std::abs (y), 1.0f);
                }
                else
                {
                    EXPECT_LE (estimatedPeak (limiter, beforeMakeup.left), ceiling * 1.0001f);
                    EXPECT_LE (estimatedPeak (limiter, beforeMakeup.right), ceiling * 1.0001f);
                    // The finished output, make-up included, is measured with the test's own 4x
                    // estimate, so this check does not lean on the limiter's taps.
                    EXPECT_LE (truePeak4x (audio.left), 1.0);
                    EXPECT_LE (truePeak4x (audio.right), 1.0);
                }
            }
}

// One huge sample among quiet noise: the running average of the gain must neither drift nor
// cancel below zero, which would let the spike out amplified and inverted.
TEST (TruePeakLimiter, HoldsTheCeilingAgainstOneHugeSample)
{
    for (const float spike : { 1.0e30f, -1.0e30f, 1.0e10f, 1.0e4f })
        for (int variant : { standard, master, live })
            for (float ceilingDb : { 0.0f, -12.0f })
            {
                SCOPED_TRACE (testing::Message() << "spike " << spike << ", variant " << variant << ", ceiling " << ceilingDb);
                auto limiter = makeLimiter (variant, ceilingDb);
                auto audio = stereoOf (noise (0.1f, 48000, 6), noise (0.1f, 48000, 7));
                audio.left[3001] = spike;
                runLimiter (limiter, audio, variant, ceilingDb);

                for (const auto* channel : { &audio.left, &audio.right })
                    for (float y : *channel)
                        ASSERT_LE (std::abs (y), 1.0f);
                // Nearly 45000 samples follow the spike, over fifteen times the 60 ms release.
                if (ceilingDb == 0.0f)
                {
                    EXPECT_GT (limiter.gainA, 0.9999f) << "the gain has recovered";
                }
                int64_t entries = 0;
                // Converts each gain in the ring to whole units of boxUnit and adds them as
                // integers. Integer sums do not round, so the running total can be compared
                // exactly however many entries have come and gone.
                for (float g : limiter.boxRing)
                    entries += (int64_t) ((double) g * (double) ov::TruePeakLimiter::boxUnit);
                EXPECT_EQ (limiter.boxSum, entries) << "the running sum is exactly the sum of its entries";
            }
}

TEST (TruePeakLimiter, LeavesASignalUnderTheCeilingUntouched)
{
    for (int variant : { standard, live })
    {
        auto limiter = makeLimiter (variant, -6.0f);
        const auto input = stereoOf (sine (440.0, rate, 0.1f, 9600), noise (0.02f, 9600, 3));
        auto audio = input;
        runLimiter (limiter, audio, variant, -6.0f);

        // With look-ahead the first 97 outputs are the zeros the delay starts with, and output n
        // is input n - 97. Equality is exact, so the gain has to be exactly 1 and not merely close
        // to it.
        const size_t delay = variant == live ? 0 : (size_t) limiter.lookAheadDelay;
        for (size_t n = 0; n < input.left.size(); ++n)
        {
            ASSERT_EQ (audio.left[n], n >= delay ? input.left[n - delay] : 0.0f) << "variant " << variant << " n " << n;
            ASSERT_EQ (audio.right[n], n >= delay ? input.right[n - delay] : 0.0f);
        }
        EXPECT_EQ (limiter.gainReductionDb(), 0.0f);
        EXPECT_EQ (limiter.makeupGain, 1.0f);
    }
}

// Uses standard, which has a look-ahead when on: switched off, neither the audio nor the reported
// latency may keep that delay.
TEST (TruePeakLimiter, OffPassesTheInputUndelayedAndAddsNoLatency)
{
    auto limiter = makeLimiter (standard, -12.0f, false);
    const auto input = stereoOf (noise (0.5f, 4800, 4), noise (0.5f, 4800, 5));
    auto audio = input;
    runLimiter (limiter, audio, standard, -12.0f, false);
    EXPECT_EQ (audio.left, input.left);
    EXPECT_EQ (audio.right, input.right);
    EXPECT_EQ (limiter.latencyFor (standard), 0);
    EXPECT_EQ (limiter.gainReductionDb(), 0.0f);
}

TEST (TruePeakLimiter, LatencyCountsOnlyOutsideLiveAndFollowsTheStateBeingSwitchedTo)
{
    auto limiter = makeLimiter (standard, 0.0f, false);
    EXPECT_EQ (limiter.latencyFor (master), 0);
    // Only starts the switch. The latency below must already be that of the on state although no
    // sample has been processed.
    limiter.updateSwitch (true);
    EXPECT_TRUE (limiter.switchRunning);
    EXPECT_EQ (limiter.latencyFor (standard), 97);
    EXPECT_EQ (limiter.latencyFor (master), 97);
    EXPECT_EQ (limiter.latencyFor (live), 0);
}

TEST (TruePeakLimiter, SwitchingOnCrossfadesOverTheCrossfadeLength)
{
    auto limiter = makeLimiter (standard, -6.0f, false);
    auto audio = stereoOf (noise (0.5f, 4800, 6), noise (0.5f, 4800, 7));
    int firstOnSample = -1;
    runLimiter (
        limiter, audio, standard, -6.0f, true, []
        { return 100; },
        [&] (int u, int)
        {
            if (firstOnSample < 0 && limiter.on)
                firstOnSample = u;
        });
    // 1440 is 45 control blocks. The run that ends at sample 1440 still reports off, and the one
    // that starts there is the first to report on.
    EXPECT_EQ (firstOnSample, 1440) << "on once the switch has run its full length";
    EXPECT_FALSE (limiter.switchRunning);
    EXPECT_LT (limiter.gainReductionDb(), -1.0f);
}

// Switched off, the limiter estimates no true peaks; switched on during loud material, it must
// still hold the ceiling from the end of its crossfade on.
TEST (TruePeakLimiter, SwitchedOnDuringLoudMaterialHoldsTheCeilingOnceTheCrossfadeEnds)
{
    for (int variant : { standard, live })
    {
        SCOPED_TRACE (testing::Message() << "variant " << variant);
        auto limiter = makeLimiter (variant, -6.0f, false);
        // 4800 samples of loud input while off, so the limiter is switched on with loud history
        // behind it and not from a fresh start.
        auto warmUp = stereoOf (noise (0.5f, 4800, 12), noise (0.5f, 4800, 13));
        runLimiter (limiter, warmUp, variant, -6.0f, false);

        auto audio = stereoOf (noise (0.5f, 9600, 14), noise (0.5f, 9600, 15));
        Stereo beforeMakeup = audio;
        runLimiter (
            limiter, audio, variant, -6.0f, true, []
            { return 1; },
            [&] (int u, int)
            {
                beforeMakeup.left[(size_t) u] = audio.left[(size_t) u] / limiter.makeupGain;
                beforeMakeup.right[(size_t) u] = audio.right[(size_t) u] / limiter.makeupGain;
            });
        ASSERT_TRUE (limiter.on);

        // Drops the crossfade and one look-ahead more, 1440 + 97 samples at 48 kHz, so that no
        // sample mixed with the unlimited signal enters the peak estimate.
        const auto settled = [&] (const std::vector<float>& x)
        { return std::vector<float> (x.begin() + 1440 + limiter.lookAheadDelay, x.end()); };
        const float ceiling = dbToGain (-6.0f);
        if (variant == live)
        {
            for (const auto* channel : { &beforeMakeup.left, &beforeMakeup.right })
                for (float y : settled (*channel))
                    ASSERT_LE (std::abs (y), ceiling / 1.0351f * 1.0001f);
        }
        else
        {
            EXPECT_LE (estimatedPeak (limiter, settled (beforeMakeup.left)), ceiling * 1.0001f);
            EXPECT_LE (estimatedPeak (limiter, settled (beforeMakeup.right)), ceiling * 1.0001f);
        }
    }
}

TEST (TruePeakLimiter, OutputDoesNotDependOnHowTheHostSplitsBlocks)
{
    for (int variant : { standard, live })
    {
        const auto input = stereoOf (noise (0.4f, 48000, 8), sine (80.0, rate, 1.5f, 48000));
        auto whole = input;
        auto limiter = makeLimiter (variant, -9.0f);
        runLimiter (limiter, whole, variant, -9.0f);

        auto split = input;
        auto other = makeLimiter (variant, -9.0f);
        // The fixed seed makes the random block sizes of 1 to 700 the same on each run. Control
        // blocks still start every 32 samples whatever the split, which is why the outputs can
        // match bit for bit.
        std::mt19937 rng (9);
        runLimiter (
            other, split, variant, -9.0f, true, [&]
            { return std::uniform_int_distribution<int> (1, 700) (rng); },
            [] (int, int) {});
        EXPECT_EQ (whole.left, split.left) << "variant " << variant;
        EXPECT_EQ (whole.right, split.right);
    }
}

TEST (TruePeakLimiter, VectorAndPortableInterpolatorsAgreeExactly)
{
    if (! ov::vec::avx2Available())
        GTEST_SKIP() << "no AVX2 on this processor";
    Stereo results[2];
    for (bool avx2 : { false, true })
    {
        // The choice of path outlives the limiter, so it is set back to true after the loop,
        // before the comparisons. The bool indexes results: 0 is portable, 1 is AVX2.
        ov::vec::useAvx2 (avx2);
        auto limiter = makeLimiter (standard, -3.0f);
        results[avx2] = stereoOf (noise (0.5f, 4800, 10), noise (0.5f, 4800, 11));
        runLimiter (limiter, results[avx2], standard, -3.0f);
    }
    ov::vec::useAvx2 (true);
    EXPECT_EQ (results[0].left, results[1].left);
    EXPECT_EQ (results[0].right, results[1].right);
}

TEST (TruePeakLimiter, ProcessingAllocatesNothing)
{
    auto limiter = makeLimiter (standard, -6.0f, false);
    auto audio = stereoOf (noise (0.5f, 4800, 12), noise (0.5f, 4800, 13));
    // Counting starts only after the limiter and the audio have been allocated. The two runs cover
    // switching on, then a change of variant and ceiling together with switching off.
    const testsupport::AllocationCounter scope;
    runLimiter (limiter, audio, standard, -6.0f, true);
    runLimiter (limiter, audio, live, -12.0f, false);
    EXPECT_EQ (scope.count(), 0);
}

TEST (TruePeakLimiter, ReleasesAllTheWayBackToUnityAfterLimiting)
{
    for (double testRate : { 44100.0, 48000.0, 192000.0 })
        for (int variant : { live, standard })
        {
            ov::TruePeakLimiter limiter;
            limiter.prepare (testRate, 1440, variant, -6.0f);
            limiter.setStateDirectly (true, variant);

            // Half a second well over the ceiling, then two seconds under it.
            const int loud = (int) (0.5 * testRate), quiet = (int) (2.0 * testRate);
            auto left = sine (997.0, testRate, 1.0f, loud), right = noise (0.5f, loud, 5);
            const auto calmLeft = sine (440.0, testRate, 0.1f, quiet), calmRight = noise (0.02f, quiet, 6);
            left.insert (left.end(), calmLeft.begin(), calmLeft.end());
            right.insert (right.end(), calmRight.begin(), calmRight.end());
            auto audio = stereoOf (left, right);
            runLimiter (limiter, audio, variant, -6.0f);

            // Asks for exactly 1, since a one-pole release in floats can stall a rounding step
            // short of its target, the more so at high rates where each step is smaller. Two
            // seconds are about 33 time constants of 60 ms.
            EXPECT_EQ (limiter.envA, 1.0f) << "rate " << testRate << " variant " << variant;
            EXPECT_EQ (limiter.envB, 1.0f) << "rate " << testRate << " variant " << variant;
            EXPECT_EQ (limiter.gainReductionDb(), 0.0f) << "rate " << testRate << " variant " << variant;
        }
}

// While limiting goes on the make-up gives back the loudness it takes, within the ceiling's
// room; once the input falls quiet and limiting stops, the make-up lets go within two seconds.
TEST (TruePeakLimiter, MakeupRestoresWhileLimitingAndLetsGoWhenItStops)
{
    for (int variant : { standard, live })
        for (float ceilingDb : { -1.0f, -6.0f, -20.0f })
        {
            SCOPED_TRACE (testing::Message() << "variant " << variant << ", ceiling " << ceilingDb);
            auto limiter = makeLimiter (variant, ceilingDb);
            const int loudLength = 4 * 48000;
            auto audio = stereoOf (noise (1.0f, loudLength, 5), noise (1.0f, loudLength, 6));
            runLimiter (limiter, audio, variant, ceilingDb);

            // The loudness limiting took over the last second, as the make-up should restore it.
            auto limited = stereoOf (noise (1.0f, loudLength, 5), noise (1.0f, loudLength, 6));
            auto unlimited = limited;
            // A second limiter gets the same noise from the same seeds, so the loudness lost can
            // be measured apart from the limiter whose make-up is tested.
            auto reference = makeLimiter (variant, ceilingDb);
            double in = 0.0, out = 0.0;
            runLimiter (
                reference, limited, variant, ceilingDb, true, []
                { return 32; },
                [&] (int u, int v)
                {
                    // Skips the first three seconds, while the make-up is still finding its level.
                    if (u < loudLength - 48000)
                        return;
                    for (int i = u; i < u + v; ++i)
                    {
                        const float g = reference.makeupGain;
                        in += (double) unlimited.left[(size_t) i] * unlimited.left[(size_t) i];
                        // Divides by the gain squared because energies are summed. The gain read
                        // after the run stands for all of its 32 samples.
                        out += (double) limited.left[(size_t) i] * limited.left[(size_t) i] / ((double) g * g);
                    }
                });
            const double lostDb = 10.0 * std::log10 (in / out);
            // The make-up is capped by the ceiling's room: if limiting took 4 dB, a -1 dB ceiling
            // allows only 1 dB back, while a -6 dB ceiling allows the full 4.
            EXPECT_NEAR (gainToDb (limiter.makeupGain), std::min ((double) -ceilingDb, lostDb), 0.75);

            const int quietLength = 48000 * 3;
            auto quiet = stereoOf (noise (0.005f, quietLength, 7), noise (0.005f, quietLength, 8));
            float makeupAfterTwoSeconds = 0.0f;
            // Goes on with the same limiter, so the make-up built up by the loud part is still in
            // place when the quiet part starts.
            runLimiter (
                limiter, quiet, variant, ceilingDb, true, []
                { return 512; },
                [&] (int u, int v)
                {
                    // True for exactly one run, the one holding sample 96000, two seconds in.
                    if (u <= 96000 && u + v > 96000)
                        makeupAfterTwoSeconds = limiter.makeupGain;
                });
            EXPECT_LT (gainToDb (makeupAfterTwoSeconds), 1.0);
        }
}
