#include <gtest/gtest.h>

#include "../TestSignals.h"
#include "engine/output/BloomFilter.h"

#include <complex>

namespace
{
using namespace testsignals;

double responseDb (const ov::BiquadCoefficients& c, double hz, double rate)
{
    const auto z = std::polar (1.0, -2.0 * std::numbers::pi * hz / rate);
    const auto h = (c[0] + c[1] * z + c[2] * z * z) / (1.0 + c[3] * z + c[4] * z * z);
    return gainToDb (std::abs (h));
}

// The Bloom stage's gain at hz, measured with a sine through the filter once its mix is fully on.
double measuredBloomDb (double rate, double hz)
{
    ov::BloomFilter bloom;
    bloom.prepare (rate);
    bloom.setEnabled (true);
    const int length = (int) rate; // one second: the 45 Hz bell settles well inside it
    auto x = sine (hz, rate, 0.25f, length);
    const auto dry = x;
    float* channels[] = { x.data() };
    for (int start = 0; start < length; start += 32)
    {
        float* run[] = { channels[0] + start };
        bloom.process (run, 1, std::min (32, length - start));
    }
    const size_t from = (size_t) length / 2;
    return gainToDb (magnitudeAt (x, hz, rate, from) / magnitudeAt (dry, hz, rate, from));
}
} // namespace

TEST (BloomFilter, BellsMeasureTwoDbAt45HzAndOneAndAHalfAt15kHz)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        // Each bell holds its own gain; the other one adds a little at the far end.
        EXPECT_NEAR (measuredBloomDb (rate, 45.0), 2.0, 0.05);
        EXPECT_NEAR (measuredBloomDb (rate, 15000.0), 1.5, 0.05);
        EXPECT_NEAR (measuredBloomDb (rate, 1000.0), 0.0, 0.15);

        ov::BloomFilter bloom;
        bloom.prepare (rate);
        EXPECT_NEAR (responseDb (bloom.low, 45.0, rate), 2.0, 1e-6);
        EXPECT_NEAR (responseDb (bloom.high, 15000.0, rate), 1.5, 1e-6);
        EXPECT_NEAR (responseDb (bloom.low, 0.0, rate), 0.0, 1e-9);
        EXPECT_NEAR (responseDb (bloom.high, 0.0, rate), 0.0, 1e-9);
    }
}

TEST (BloomFilter, HighBellStaysGentleAtLowRates)
{
    // At these rates 15 kHz lies above 0.49 x rate and the bell is pulled down to there.
    for (double rate : { 22050.0, 24000.0, 30000.0 })
    {
        const auto high = ov::designMatchedBell (rate, 15000.0, 1.5);
        double highest = -100.0;
        for (double hz = 10.0; hz < rate / 2; hz *= 1.02)
            highest = std::max (highest, responseDb (high, hz, rate));
        EXPECT_LE (highest, 1.6) << rate;
        EXPECT_NEAR (responseDb (high, 0.49 * rate, rate), 1.5, 0.01) << rate;
        EXPECT_LT (responseDb (high, 2000.0, rate), 0.3) << rate << ": no broad boost";
    }
}

TEST (BloomFilter, OffAndSettledLeavesTheAudioUntouched)
{
    ov::BloomFilter bloom;
    bloom.prepare (48000.0);
    const auto input = noise (0.3f, 2048, 1);
    auto x = input, y = input;
    float* channels[] = { x.data(), y.data() };
    bloom.process (channels, 2, 2048);
    EXPECT_EQ (x, input);
    EXPECT_EQ (y, input);
    EXPECT_NE (bloom.lowState[1][0], 0.0) << "the filters keep running";
}

TEST (BloomFilter, SwitchingOnRampsTheWetShareOver30ms)
{
    ov::BloomFilter bloom;
    bloom.prepare (48000.0);
    bloom.setEnabled (true);
    std::vector<float> x (1440, 0.0f);
    float* channels[] = { x.data() };
    bloom.process (channels, 1, 720);
    EXPECT_NEAR (bloom.mix.getCurrentValue(), 0.5f, 1e-5f);
    bloom.process (channels, 1, 720);
    EXPECT_FALSE (bloom.mix.isSmoothing());
    EXPECT_EQ (bloom.mix.getCurrentValue(), 1.0f);
}

// A stereo pair is filtered and mixed exactly as each channel alone would be, while the mix is
// off, ramping and on.
TEST (BloomFilter, StereoPairEqualsEachChannelAlone)
{
    const auto left = noise (0.3f, 9600, 1), right = noise (0.3f, 9600, 2);
    ov::BloomFilter pair, leftAlone, rightAlone;
    for (auto* b : { &pair, &leftAlone, &rightAlone })
        b->prepare (48000.0);

    auto l = left, r = right, l1 = left, r1 = right;
    for (size_t start = 0; start < left.size(); start += 32)
    {
        if (start == 3200 || start == 7680)
            for (auto* b : { &pair, &leftAlone, &rightAlone })
                b->setEnabled (start == 3200);

        float* both[] { l.data() + start, r.data() + start };
        float* first[] { l1.data() + start };
        float* second[] { r1.data() + start };
        pair.process (both, 2, 32);
        leftAlone.process (first, 1, 32);
        rightAlone.process (second, 1, 32);
    }
    EXPECT_EQ (l, l1);
    EXPECT_EQ (r, r1);
    EXPECT_NE (l, left);
}
