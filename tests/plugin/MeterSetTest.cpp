/*
 * Feeds known signals through the input and output meters and compares the readouts with values
 * worked out by hand or by a plain reference sum. PreparedMeters prepares the set at 48 kHz, and
 * its output helper passes a stereo pair to measureOutput. Peaks gather until takePeak reads them
 * and sets them back to zero, while RMS, loudness and correlation are smoothed over time and read
 * with load. Tests of settled values therefore run many blocks first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "plugin/MeterSet.h"
#include "support/Sine.h"

namespace
{
constexpr double rate = 48000.0;

struct PreparedMeters : MeterSet
{
    PreparedMeters() { prepare (rate); }

    // Both vectors need the same length, because the sample count comes from the left one alone.
    void output (const std::vector<float>& left, const std::vector<float>& right)
    {
        const float* channels[2] = { left.data(), right.data() };
        measureOutput (channels, 2, (int) left.size());
    }
};

std::vector<float> sine (double frequency, int numSamples, double amplitude = 1.0, double phase = 0.0)
{
    std::vector<float> out ((size_t) numSamples);
    testsupport::Sine { frequency, rate, amplitude, phase }.fill (out.data(), numSamples);
    return out;
}

std::vector<float> negated (std::vector<float> v)
{
    for (auto& x : v)
        x = -x;
    return v;
}
} // namespace

TEST (MeterSet, TruePeakSeesTheCrestBetweenSamples)
{
    // A quarter-rate sine at 45 degrees: every sample is +-0.7071, the crests fall between them.
    PreparedMeters meters;
    // The phase steps by 90 degrees per sample from 45, so the samples sit at 45, 135, 225 and 315
    // degrees and none reaches the crest of 1.0.
    const auto x = sine (rate / 4.0, 256, 1.0, std::numbers::pi / 4.0);
    meters.output (x, x);
    MeterSet::takePeak (meters.truePeak); // the onset from an empty history rings
    meters.output (x, x);

    EXPECT_NEAR (MeterSet::takePeak (meters.outPeak), 0.70711f, 1.0e-4);
    // The interpolator has 12 taps per phase, so it reads 0.977 instead of the ideal 1.0, still
    // well above the sample peak of 0.707.
    EXPECT_NEAR (MeterSet::takePeak (meters.truePeak), 0.977f, 0.003);
}

// Host blocks of any length, each block's true peak against the plain sums of every sample in
// turn over a 12-sample ring, to the bit.
TEST (MeterSet, TruePeakOfEveryBlockEqualsTheSampleBySampleSums)
{
    PreparedMeters meters;
    std::mt19937 rng (3);
    std::normal_distribution<float> noise (0.0f, 0.3f);
    std::uniform_int_distribution<int> length (0, 300);
    // The zeros match the empty history of freshly prepared meters. The ring and w live outside
    // the block loop, since the meter's history also runs on from block to block.
    float ring[2][12] = {};
    int w = 0;
    for (int block = 0; block < 60; ++block)
    {
        // Block 1 is forced to a single sample, shorter than the 12-sample history. The generator
        // can also draw 0, and the expected peak is then 0.
        const int n = block == 1 ? 1 : length (rng);
        std::vector<float> x[2] { std::vector<float> ((size_t) n), std::vector<float> ((size_t) n) };
        float expected = 0.0f;
        for (int i = 0; i < n; ++i)
        {
            for (int c = 0; c < 2; ++c)
            {
                x[c][(size_t) i] = noise (rng) + (c == 0 ? 0.5f * (float) std::sin (0.7 * (block * 300 + i)) : 0.0f);
                ring[c][w] = x[c][(size_t) i];
                // The samples themselves count too, so the true peak can't fall below the sample
                // peak.
                expected = std::max (expected, std::abs (x[c][(size_t) i]));
                for (int p = 0; p < 4; ++p)
                {
                    float y = 0.0f;
                    // k = 0 is the newest sample, at w; with w = 0, k = 1 wraps round to slot 11.
                    // The order of the additions matters, because float sums depend on it and the
                    // comparison below is exact.
                    for (int k = 0; k < 12; ++k)
                        y += meters.truePeakTaps[(size_t) (4 * k + p)] * ring[c][(w - k + 12) % 12];
                    expected = std::max (expected, std::abs (y));
                }
            }
            // The position moves on after both channels have stored and summed the sample, as they
            // share w.
            w = (w + 1) % 12;
        }
        meters.output (x[0], x[1]);
        ASSERT_EQ (MeterSet::takePeak (meters.truePeak), expected) << "block " << block << " of " << n << " samples";
    }
}

TEST (MeterSet, TruePeakOfADcLevelIsTheLevel)
{
    // Every interpolation phase sums to one.
    PreparedMeters meters;
    const std::vector<float> dc (64, 0.5f);
    meters.output (dc, dc);
    // The first block contains the step from silence to 0.5, which can overshoot. Its peak is
    // thrown away, so the second take sees the steady level alone.
    MeterSet::takePeak (meters.truePeak);
    meters.output (dc, dc);
    EXPECT_NEAR (MeterSet::takePeak (meters.truePeak), 0.5f, 1.0e-6);
}

TEST (MeterSet, CorrelationOfChannelPairs)
{
    struct Case
    {
        const char* name;
        bool negateRight;
        float expected;
    };
    for (const auto c : { Case { "identical", false, 1.0f }, Case { "inverted", true, -1.0f } })
    {
        PreparedMeters meters;
        const auto left = sine (440.0, 480);
        const auto right = c.negateRight ? negated (left) : left;

        // 50 blocks of 480 samples make 0.5 s, which lets the smoothed correlation settle. The
        // sine jumps at block borders, but both channels jump together, so the ratio is
        // unaffected.
        for (int block = 0; block < 50; ++block)
            meters.output (left, right);

        EXPECT_NEAR (meters.correlation.load(), c.expected, 1.0e-5) << c.name;
    }
}

TEST (MeterSet, MonoOutputCorrelatesExactlyAndMetersOnlyChannelZero)
{
    PreparedMeters meters;
    const auto x = sine (1000.0, 4800, 0.5);
    // The array holds one pointer, so an access to a second channel would read past its end.
    const float* channels[1] = { x.data() };
    meters.measureOutput (channels, 1, 4800);

    EXPECT_EQ (meters.correlation.load(), 1.0f);
    EXPECT_NEAR (MeterSet::takePeak (meters.outPeak), 0.5f, 1.0e-4);
}

TEST (MeterSet, SilenceDecaysTheCorrelationToZero)
{
    PreparedMeters meters;
    const auto x = sine (440.0, 4800);
    meters.output (x, x);

    const std::vector<float> silence (4800, 0.0f);
    // 200 blocks of 4800 samples are 20 s of silence. The readout has to reach exactly 0, not a
    // small remainder or the NaN of a division of zero by zero.
    for (int block = 0; block < 200; ++block)
        meters.output (silence, silence);

    EXPECT_EQ (meters.correlation.load(), 0.0f);
}

TEST (MeterSet, PeaksAreMaximaSinceTheLastTake)
{
    PreparedMeters meters;
    // The loud level is negative to show that peaks are magnitudes. It is fed between two quiet
    // blocks, so neither the first nor the last block alone would give 0.75.
    const std::vector<float> quiet (64, 0.25f), loud (64, -0.75f);
    const float* quietCh[2] = { quiet.data(), quiet.data() };
    const float* loudCh[2] = { loud.data(), loud.data() };

    meters.measureInput (quietCh, 2, 64, false);
    meters.measureInput (loudCh, 2, 64, false);
    meters.measureInput (quietCh, 2, 64, false);

    EXPECT_EQ (MeterSet::takePeak (meters.inPeak), 0.75f);
    EXPECT_EQ (MeterSet::takePeak (meters.inPeak), 0.0f) << "nothing arrived since the take";
}

TEST (MeterSet, RaiseNeverLowersAPeak)
{
    std::atomic<float> peak { 0.5f };
    MeterSet::raisePeak (peak, 0.25f);
    EXPECT_EQ (peak.load(), 0.5f);
    MeterSet::raisePeak (peak, 0.75f);
    EXPECT_EQ (peak.load(), 0.75f);
}

TEST (MeterSet, InputFlaggedClearFeedsRmsButNoPeak)
{
    PreparedMeters meters;
    const std::vector<float> block (4800, 0.5f);
    const float* channels[2] = { block.data(), block.data() };
    // The samples are 0.5 although the block is flagged as clear, which shows that the flag alone
    // holds back the peak.
    meters.measureInput (channels, 2, 4800, true);

    EXPECT_EQ (MeterSet::takePeak (meters.inPeak), 0.0f);
    EXPECT_GT (meters.inRms.levelDb.load(), -120.0f);
    EXPECT_GT (meters.inLoudness.momentaryLufs.load(), -70.0f);
}

TEST (MeterSet, RmsOfAFullScaleSineIsMinus3Db)
{
    PreparedMeters meters;
    const auto x = sine (1000.0, 4800);

    for (int block = 0; block < 40; ++block) // 4 s, over 13 time constants
        meters.output (x, x);

    // A full-scale sine has a mean square of 0.5, and 10 log10 (0.5) is -3.0103 dB.
    EXPECT_NEAR (meters.outRms.levelDb.load(), -3.0103f, 0.01);
    EXPECT_FLOAT_EQ (meters.outRms.coeff, (float) std::exp (-1.0 / (0.3 * rate)));
}

TEST (MeterSet, EmptyBlockChangesNoReadout)
{
    PreparedMeters meters;
    const auto left = sine (1000.0, 4800, 0.5);
    const auto right = sine (250.0, 4800, 0.5);
    meters.output (left, right);

    // Plain loads leave the readouts untouched; takePeak would zero the peaks and spoil the
    // comparison below.
    const float rms = meters.outRms.levelDb.load();
    const float corr = meters.correlation.load();
    const float peak = meters.outPeak.load();
    const float tp = meters.truePeak.load();

    const float* channels[2] = { left.data(), right.data() };
    meters.measureOutput (channels, 2, 0);
    meters.measureInput (channels, 2, 0, false);

    EXPECT_EQ (meters.outRms.levelDb.load(), rms);
    EXPECT_EQ (meters.correlation.load(), corr);
    EXPECT_EQ (meters.outPeak.load(), peak);
    EXPECT_EQ (meters.truePeak.load(), tp);
    EXPECT_EQ (meters.inPeak.load(), 0.0f);
}

TEST (MeterSet, ResetClearsReadoutsAndHistories)
{
    PreparedMeters meters;
    const auto x = sine (1000.0, 4800);
    meters.output (x, x);
    meters.reset();

    EXPECT_EQ (meters.outRms.levelDb.load(), -120.0f);
    EXPECT_EQ (meters.outLoudness.shortTermLufs.load(), -70.0f);
    EXPECT_EQ (meters.truePeak.load(), 0.0f);
    EXPECT_EQ (meters.correlation.load(), 0.0f);

    // A fresh history: a single small sample cannot read the old signal's energy.
    const std::vector<float> tiny (1, 0.01f);
    // Leftovers of the full-scale sine would lift the interpolated peak far above 0.011.
    meters.output (tiny, tiny);
    EXPECT_LT (meters.truePeak.load(), 0.011f);
}
