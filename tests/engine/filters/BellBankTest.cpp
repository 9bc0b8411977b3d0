/*
 * Checks a bank of 96 bell filters in series against an analytic model, against its own gain
 * smoothing and against its paired version. Tests write targetDb and then call process, which
 * moves currentDb towards the target once per 32 samples. snapToTargets skips that glide and is
 * used where a settled response is to be measured. The pair test runs two banks side by side
 * through processPair and requires the same samples and states, bit for bit, as two separate
 * banks.
 */
#include <gtest/gtest.h>

#include "../TestSignals.h"

#include "engine/analysis/BandGrid.h"
#include "engine/filters/BellBank.h"
#include "engine/core/VectorKernels.h"

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

// Each test gets a new grid and bank, so no gains or filter states carry over. The grid is
// prepared before the bank, which takes its bands from it.
struct PreparedBank
{
    PreparedBank()
    {
        grid.prepare (rate, 2048, 96);
        bank.prepare (rate, grid);
    }

    ov::BandGrid grid;
    ov::BellBank bank;
};

// Magnitude in dB of an impulse response at one frequency (a single DFT bin, in double).
double responseDb (const std::vector<float>& impulse, double hz)
{
    std::complex<double> sum;
    for (size_t i = 0; i < impulse.size(); ++i)
        sum += (double) impulse[i] * std::polar (1.0, -2.0 * M_PI * hz * (double) i / rate);
    return 20.0 * std::log10 (std::abs (sum));
}

// The analogue bell (s^2 + s A/Q + 1) / (s^2 + s / (Q A) + 1), mapped by the bilinear transform
// pre-warped to the band centre, which is what the trapezoidal state-variable bell realises.
double analyticBellDb (double centre, double q, double gainDb, double hz)
{
    // With A = 10^(gain / 40) the centre gain is A squared: at w = 1 the terms s^2 + 1 vanish,
    // leaving (A / Q) / (1 / (Q A)). For 6 dB, A is about 1.41 and the centre gain about 2.
    const double a = std::pow (10.0, gainDb / 40.0);
    // The ratio of tangents is 1 at the band centre, so the model and the digital filter meet
    // there exactly.
    const double w = std::tan (M_PI * hz / rate) / std::tan (M_PI * centre / rate);
    const std::complex<double> s (0.0, w);
    return 20.0 * std::log10 (std::abs ((s * s + s * a / q + 1.0) / (s * s + s / (q * a) + 1.0)));
}
} // namespace

TEST (BellBank, PassesAudioUnchangedUntilGivenAGain)
{
    PreparedBank p;
    auto input = testsignals::noise (0.25f, 4096, 1);
    auto output = input;
    p.bank.process (output.data(), (int) output.size());
    // Compared bit for bit: a bank without gains must not even round the samples.
    EXPECT_EQ (output, input);
}

TEST (BellBank, RealisesTheAnalyticBellOfOneBand)
{
    struct Case
    {
        int band;
        float gainDb;
    };

    for (const auto c : { Case { 20, -9.0f }, Case { 55, 6.0f }, Case { 85, 12.0f } })
    {
        PreparedBank p;
        p.bank.targetDb[(size_t) c.band] = c.gainDb;
        // Without the snap the gains would still be gliding while the impulse passes, and the
        // response would belong to no single gain.
        p.bank.snapToTargets();

        // 32768 samples are about 0.68 s, which leaves the filter time to ring out before the sum
        // is taken.
        std::vector<float> impulse (32768, 0.0f);
        impulse[0] = 1.0f;
        p.bank.process (impulse.data(), (int) impulse.size());

        const double centre = p.grid.centreHz[(size_t) c.band];
        const double q = p.grid.q[(size_t) c.band];
        EXPECT_NEAR (responseDb (impulse, centre), c.gainDb, 0.1) << "band " << c.band;

        // Should a ratio lead past half the sample rate, both sides still agree, because the DFT
        // sum and the tangent both repeat with the sample rate.
        for (const double ratio : { 0.25, 0.5, 0.8, 1.25, 2.0, 4.0 })
            EXPECT_NEAR (responseDb (impulse, centre * ratio), analyticBellDb (centre, q, c.gainDb, centre * ratio), 0.1)
                << "band " << c.band << " at " << ratio << " x centre";
    }
}

TEST (BellBank, GainGlidesPerControlBlockWithAttackDownAndReleaseUp)
{
    PreparedBank p;
    p.bank.setTimes (30.0f, 260.0f, 1.0f);
    // 32 samples are one control block, so each process call below makes exactly one smoothing
    // step.
    std::vector<float> block (32, 0.0f);
    const size_t b = 60;

    p.bank.targetDb[b] = -6.0f;
    p.bank.process (block.data(), 32);
    // One step is current = target + (current - target) * coef. From 0 dB towards -6 dB this
    // leaves -6 * (1 - coef), with the attack coefficient because the gain falls.
    EXPECT_NEAR (p.bank.currentDb[b], -6.0f * (1.0f - p.bank.attackCoef[b]), 1.0e-6f);

    p.bank.targetDb[b] = 0.0f;
    const float before = p.bank.currentDb[b];
    p.bank.process (block.data(), 32);
    // On the way back up the target is 0, so the step reduces to a multiplication by the release
    // coefficient.
    EXPECT_NEAR (p.bank.currentDb[b], before * p.bank.releaseCoef[b], 1.0e-6f);
}

TEST (BellBank, SmoothingIsNeverFasterThanTheBandTime)
{
    PreparedBank p;
    const auto timeConstantMs = [&] (size_t band, bool attack)
    {
        // The coefficient is exp (-32 / (tau * rate)) for one 32-sample step; solving for tau
        // gives the time constant, here in milliseconds.
        const float c = attack ? p.bank.attackCoef[band] : p.bank.releaseCoef[band];
        return -32.0 / (std::log ((double) c) * rate * 0.001);
    };
    size_t band1k = 0;
    // Stops at the last band whose centre is not above 1 kHz.
    while (p.grid.centreHz[band1k + 1] <= 1000.0f)
        ++band1k;
    // The band time is the reciprocal of the equivalent rectangular bandwidth: about 133 Hz at 1
    // kHz, hence about 7.5 ms.
    const double erbMs1k = 1000.0 / (24.7 * (0.00437 * p.grid.centreHz[band1k] + 1.0));

    // The requested 1 ms is shorter than the band time, so the band time wins.
    p.bank.setTimes (1.0f, 1.0f, 1.0f);
    EXPECT_NEAR (timeConstantMs (band1k, true), erbMs1k, 1.0e-3);
    EXPECT_NEAR (timeConstantMs (0, true), 1000.0 / (24.7 * (0.00437 * 20.0 + 1.0)), 1.0e-3); // 37 ms at 20 Hz

    // The third argument scales the band time; half of 7.5 ms is still longer than the requested 1
    // ms.
    p.bank.setTimes (1.0f, 1.0f, 0.5f);
    EXPECT_NEAR (timeConstantMs (band1k, false), 0.5 * erbMs1k, 1.0e-3);

    // With a 30 ms floor only the bands below about 80 Hz are slower than the floor.
    p.bank.setTimes (30.0f, 30.0f, 1.0f);
    for (size_t b = 0; b < (size_t) p.grid.numBands; ++b)
    {
        // At 85 Hz the band time is about 29.5 ms and at 75 Hz about 30.5 ms. Bands between the
        // two are left out, because they lie too close to the crossover at 30 ms.
        if (p.grid.centreHz[b] > 85.0f)
        {
            EXPECT_NEAR (timeConstantMs (b, true), 30.0, 1.0e-3) << "band " << b;
        }
        else if (p.grid.centreHz[b] < 75.0f)
        {
            EXPECT_GT (timeConstantMs (b, true), 30.0) << "band " << b;
        }
    }
}

TEST (BellBank, TinyGainsAreExactlyNeutral)
{
    PreparedBank p;
    // 0.001 dB is a factor of about 1.0001 per band, enough to change samples if it were applied.
    // Equality below therefore means that such bands are treated as neutral.
    p.bank.targetDb.assign (96, 0.001f);
    p.bank.snapToTargets();
    auto input = testsignals::noise (0.25f, 1024, 2);
    auto output = input;
    p.bank.process (output.data(), (int) output.size());
    EXPECT_EQ (output, input);
}

TEST (BellBank, ControlBlockGridContinuesAcrossCalls)
{
    PreparedBank p;
    p.bank.setTimes (30.0f, 260.0f, 1.0f);
    p.bank.targetDb[40] = 6.0f;
    std::vector<float> samples (100, 0.0f);

    p.bank.process (samples.data(), 100); // updates at 0, 32, 64 and 96
    // 100 samples are three blocks of 32 and 4 samples of the next one.
    EXPECT_EQ (p.bank.blockPhase, 4u);
    float expected = 0.0f;
    // The same recursion as the bank's, four times, with the release coefficient because the gain
    // rises.
    for (int k = 0; k < 4; ++k)
        expected = 6.0f + (expected - 6.0f) * p.bank.releaseCoef[40];
    EXPECT_FLOAT_EQ (p.bank.currentDb[40], expected);

    p.bank.process (samples.data(), 27); // up to 31: no further update
    EXPECT_FLOAT_EQ (p.bank.currentDb[40], expected);
    p.bank.process (samples.data(), 1);
    // The 128th sample completes the block and the phase wraps to 0.
    EXPECT_EQ (p.bank.blockPhase, 0u);
}

TEST (BellBank, SnapGivesTheTargetResponseFromTheFirstSample)
{
    PreparedBank ramped, snapped;
    for (auto* p : { &ramped, &snapped })
        p->bank.targetDb.assign (96, 3.0f);
    snapped.bank.snapToTargets();

    // A settled bank reaches the same state: run one until its gains have arrived, then clear its filter memory.
    ramped.bank.setTimes (1.0f, 1.0f, 0.01f);
    std::vector<float> silence (48000, 0.0f);
    // One second of silence lets the gains arrive without exciting the filters.
    ramped.bank.process (silence.data(), (int) silence.size());
    ramped.bank.snapToTargets();

    auto a = testsignals::noise (0.25f, 2048, 3), b = a;
    ramped.bank.process (a.data(), 2048);
    snapped.bank.process (b.data(), 2048);
    EXPECT_EQ (a, b);

    std::vector<float> impulse (8, 0.0f);
    impulse[0] = 1.0f;
    // All bands were at 3 dB before this, so an impulse that leaves as exactly 1 shows that clear
    // also takes the gains out of effect.
    snapped.bank.clear();
    snapped.bank.process (impulse.data(), 8);
    EXPECT_EQ (impulse[0], 1.0f) << "cleared bank is neutral again";
}

// Sparse bands that are active in one channel only (the other lane runs neutral beside it), and
// dense ones active in both, so the wide groups fill and leave odd remainders. Then most gains
// return to 0 dB until their bands fall neutral (skipped, states cleared), and come back.
TEST (BellBank, PairEqualsTwoSingleBanksAndAnySplit)
{
    for (bool avx2 : { false, true })
    {
        if (avx2 && ! ov::vec::avx2Available())
            continue;

        for (int spacing : { 3, 1 })
        {
            SCOPED_TRACE (testing::Message() << (avx2 ? "AVX2" : "portable") << ", every " << spacing << " bands");
            PreparedBank l, r, pl, pr;
            for (auto* p : { &l, &r, &pl, &pr })
                p->bank.setTimes (4.0f, 20.0f, 0.5f);

            std::mt19937 generator (7);
            std::uniform_real_distribution<float> gains (-12.0f, 12.0f);
            std::uniform_int_distribution<int> runs (1, 77);
            uint32_t seed = 4;

            const auto stage = [&] (int numSamples, int keepEvery)
            {
                // With a spacing of 3 the left bank uses bands 0, 3, 6 and the right one 1, 4, 7,
                // so they share no band in this loop. With a spacing of 1 they overlap almost
                // everywhere.
                for (size_t b = 0; b + 1 < 96; b += (size_t) spacing)
                {
                    const bool kept = (int) b % keepEvery == 0;
                    // One draw goes to both the single bank and its twin in the pair; separate
                    // draws would make the comparison meaningless.
                    l.bank.targetDb[b] = pl.bank.targetDb[b] = kept ? gains (generator) : 0.0f;
                    r.bank.targetDb[b + 1] = pr.bank.targetDb[b + 1] = kept ? gains (generator) : 0.0f;
                }
                // The loop ends at band 94 on the left, so the last band gets its gain here.
                l.bank.targetDb[95] = pl.bank.targetDb[95] = 3.0f;

                auto left = testsignals::noise (0.25f, numSamples, seed++), right = testsignals::noise (0.25f, numSamples, seed++);
                auto pairLeft = left, pairRight = right;
                l.bank.process (left.data(), numSamples);
                r.bank.process (right.data(), numSamples);

                // The chosen code path applies to the pair alone; the single banks have already
                // run as the reference.
                ov::vec::useAvx2 (avx2);
                for (int done = 0; done < numSamples;)
                {
                    // Pieces of 1 to 77 samples begin and end in the middle of the 32-sample
                    // control blocks.
                    const int n = std::min (runs (generator), numSamples - done);
                    ov::BellBank::processPair (pl.bank, pr.bank, pairLeft.data() + done, pairRight.data() + done, n);
                    done += n;
                }
                ov::vec::useAvx2 (true);

                EXPECT_EQ (pairLeft, left);
                EXPECT_EQ (pairRight, right);
                // Gains and filter memory must match too, or a difference might surface only in a
                // later stage.
                EXPECT_EQ (pl.bank.currentDb, l.bank.currentDb);
                EXPECT_EQ (pl.bank.s1, l.bank.s1);
                EXPECT_EQ (pr.bank.s2, r.bank.s2);
            };

            stage (6000, 1);
            // 24000 samples are 0.5 s, or 25 release times of 20 ms, so gains returning to 0 dB
            // have fully decayed.
            stage (24000, 7);
            EXPECT_EQ (pl.bank.inUse.m1[1], 0.0) << "a band that returned to 0 dB is neutral";
            stage (3000, 1);
        }
    }
}
