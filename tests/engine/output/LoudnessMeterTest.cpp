/*
 * Drives the loudness meter with sines, silence and broken samples and checks its momentary,
 * short-term and integrated readouts. Most tests pair a meter already prepared at 48 kHz with a
 * feeder that passes the tone on in small buffers. The meter gathers samples into blocks of a
 * tenth of a second and the readouts move when a block closes, so many durations here are whole
 * numbers of blocks. Later tests compare two meters, or the stored block energies with filters run
 * by hand.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/output/LoudnessMeter.h"
#include "support/Sine.h"

namespace
{
constexpr double rate = 48000.0;

// The same signal in every channel given; a level in dBFS is the sine's peak.
struct Feeder
{
    explicit Feeder (ov::LoudnessMeter& m, int channels = 2)
        : meter (m), numChannels (channels) {}

    // Cuts the time into buffers of blockSize, the last one shorter if needed: 0.1 s is 4800
    // samples, ten buffers of 480. Levels of -200 dB and below become an amplitude of exactly
    // zero, so -300 means digital silence and not a very faint tone.
    void play (double levelDb, double seconds, int blockSize = 480)
    {
        tone.amplitude = levelDb <= -200.0 ? 0.0 : testsupport::dbToGain (levelDb);
        for (auto remaining = (int) std::lround (seconds * rate); remaining > 0; remaining -= blockSize)
            playSamples (std::min (remaining, blockSize));
    }

    void playSamples (int n)
    {
        buffer.resize ((size_t) n);
        tone.fill (buffer.data(), n);
        // Both pointers are filled in even for one channel; numChannels tells the meter how many
        // to read.
        const float* channels[2] = { buffer.data(), secondSilent ? silence (n) : buffer.data() };
        meter.process (channels, numChannels, n);
    }

    const float* silence (int n)
    {
        // Kept apart from the tone's buffer, which the first channel still uses. The pointer
        // returned holds only until the next call, as assign may move the storage.
        zeros.assign ((size_t) n, 0.0f);
        return zeros.data();
    }

    // Held by reference, so the meter must outlive its feeder.
    ov::LoudnessMeter& meter;
    int numChannels;
    bool secondSilent = false;
    testsupport::Sine tone { 1000.0, rate };
    std::vector<float> buffer, zeros;
};

struct PreparedMeter : ov::LoudnessMeter
{
    PreparedMeter() { prepare (rate); }
};
} // namespace

TEST (LoudnessMeter, BlockIsOneTenthOfASecond)
{
    ov::LoudnessMeter meter;
    meter.prepare (48000.0);
    EXPECT_EQ (meter.blockLength, 4800);
    meter.prepare (44100.0);
    EXPECT_EQ (meter.blockLength, 4410);
}

// A full-scale sine has a mean square of 0.5, which is -3.01 dB. Channel energies are added, not
// averaged, so two such channels give 1.0, or 0 dB.
TEST (LoudnessMeter, FullScale997HzSineReadsItsRmsLevel)
{
    struct Case
    {
        int channels;
        bool secondSilent;
        float expected;
    };
    // Two channels at 0 dBFS sum to 0 LUFS; one channel alone (mono, or the other silent) to -3.01.
    for (const auto c : { Case { 2, false, 0.0f }, Case { 1, false, -3.01f }, Case { 2, true, -3.01f } })
    {
        PreparedMeter meter;
        Feeder feeder (meter, c.channels);
        feeder.secondSilent = c.secondSilent;
        feeder.tone.frequency = 997.0;
        // Four seconds is longer than the 3 s short-term window, so every readout has a full
        // window.
        feeder.play (0.0, 4.0);

        EXPECT_NEAR (meter.momentaryLufs.load(), c.expected, 0.05) << c.channels << " channels";
        EXPECT_NEAR (meter.shortTermLufs.load(), c.expected, 0.05) << c.channels << " channels";
        EXPECT_NEAR (meter.getIntegratedLoudness(), c.expected, 0.05) << c.channels << " channels";
    }
}

// The minimal stereo cases of EBU Tech 3341: 1 kHz sines in both channels, levels in dBFS.
TEST (LoudnessMeter, MeetsTheEbuMinimalStereoCases)
{
    struct Segment
    {
        double levelDb, seconds;
    };
    struct Case
    {
        const char* name;
        std::vector<Segment> segments;
        float expected;
        bool checkShortTerm;
    };
    // Case 3 needs the relative gate: averaged over all 80 s it would read about -24.2, but the
    // -36 parts lie more than 10 dB below that and drop out, leaving -23. In case 5 nothing is
    // gated; 40 s at -26 and 20.1 s at -20 average to -23 by themselves.
    const std::vector<Case> cases {
        { "case 1", { { -23.0, 20.0 } }, -23.0f, true },
        { "case 2", { { -33.0, 20.0 } }, -33.0f, true },
        { "case 3", { { -36.0, 10.0 }, { -23.0, 60.0 }, { -36.0, 10.0 } }, -23.0f, false },
        { "case 4", { { -72.0, 10.0 }, { -36.0, 10.0 }, { -23.0, 60.0 }, { -36.0, 10.0 }, { -72.0, 10.0 } }, -23.0f, false },
        { "case 5", { { -26.0, 20.0 }, { -20.0, 20.1 }, { -26.0, 20.0 } }, -23.0f, false },
    };

    for (const auto& c : cases)
    {
        PreparedMeter meter;
        Feeder feeder (meter);

        for (const auto& segment : c.segments)
            feeder.play (segment.levelDb, segment.seconds);

        EXPECT_NEAR (meter.getIntegratedLoudness(), c.expected, 0.1) << c.name;

        // Only a constant level can be checked here: case 3 ends with 10 s at -36, so its windows
        // no longer hold any of the -23 part.
        if (c.checkShortTerm)
        {
            EXPECT_NEAR (meter.momentaryLufs.load(), c.expected, 0.1) << c.name;
            EXPECT_NEAR (meter.shortTermLufs.load(), c.expected, 0.1) << c.name;
        }
    }
}

// Alternating levels whose period equals the window: the window always holds the same energy,
// -23 LUFS, so the readout stays flat once the window is full.
TEST (LoudnessMeter, WindowsAverageTheirWholeLength)
{
    struct Case
    {
        const char* name;
        double loudSeconds, quietSeconds;
        // A pointer to member lets one loop check either readout.
        std::atomic<float> ov::LoudnessMeter::*readout;
    };
    // For the 3 s window, (1.34 * 0.01 + 1.66 * 0.001) / 3 is about 0.00502, or -23 dB; 0.18 s and
    // 0.22 s give nearly the same over 0.4 s.
    const Case cases[] = {
        { "short-term, 3 s", 1.34, 1.66, &ov::LoudnessMeter::shortTermLufs },
        { "momentary, 400 ms", 0.18, 0.22, &ov::LoudnessMeter::momentaryLufs },
    };

    for (const auto& c : cases)
    {
        PreparedMeter meter;
        Feeder feeder (meter);
        // Both start outside the expected range, so the first reading replaces them.
        float lowest = 0.0f, highest = -100.0f;

        const auto playReading = [&] (double levelDb, double seconds, bool read)
        {
            feeder.tone.amplitude = testsupport::dbToGain (levelDb);
            const int n = (int) std::lround (seconds * rate);

            for (int done = 0; done < n; done += 480)
            {
                feeder.playSamples (std::min (480, n - done));

                // A count of zero means a block has just closed. All four durations are multiples
                // of 480 samples and a block is ten such buffers, so each close falls on the end
                // of a buffer and none is missed.
                if (read && meter.blockCount == 0)
                {
                    lowest = std::min (lowest, (meter.*c.readout).load());
                    highest = std::max (highest, (meter.*c.readout).load());
                }
            }
        };

        // Read at every block close once the first period has filled the window.
        for (int cycle = 0; cycle < 5; ++cycle)
        {
            playReading (-20.0, c.loudSeconds, cycle > 0);
            playReading (-30.0, c.quietSeconds, cycle > 0);
        }

        EXPECT_NEAR (lowest, -23.0f, 0.1) << c.name;
        EXPECT_NEAR (highest, -23.0f, 0.1) << c.name;
    }
}

TEST (LoudnessMeter, ReadoutsFollowTheBlockRing)
{
    PreparedMeter meter;
    Feeder feeder (meter);

    feeder.tone.amplitude = testsupport::dbToGain (-20.0);
    // One sample short of a block, so the single sample played next closes it.
    feeder.playSamples (4799);
    EXPECT_EQ (meter.momentaryLufs.load(), -70.0f) << "no block closed yet";

    feeder.playSamples (1);
    EXPECT_NEAR (meter.momentaryLufs.load(), -20.0f, 0.1) << "the first block alone";
    EXPECT_NEAR (meter.shortTermLufs.load(), -20.0f, 0.1);

    feeder.play (-20.0, 0.2);
    EXPECT_EQ (meter.getIntegratedLoudness(), -70.0f) << "three blocks: nothing gated yet";

    // A gating block is 400 ms long, that is four blocks of 100 ms.
    feeder.play (-20.0, 0.1);
    EXPECT_NEAR (meter.getIntegratedLoudness(), -20.0f, 0.1) << "the fourth block is the first gating block";

    // Four loud blocks, then four silent ones: short-term halves; the filters' tail keeps
    // the first silent block just above the floor, so momentary drops out one block later.
    feeder.play (-300.0, 0.4);
    // The mean runs over the eight blocks closed so far, half of them loud, hence -3.01 dB.
    // Dividing by the window's full 30 blocks would read about -28.8.
    EXPECT_NEAR (meter.shortTermLufs.load(), -20.0f - 3.01f, 0.1);
    EXPECT_LT (meter.momentaryLufs.load(), -55.0f);
    feeder.play (-300.0, 0.1);
    EXPECT_EQ (meter.momentaryLufs.load(), -70.0f);
}

TEST (LoudnessMeter, SilenceReadsTheFloorAndCountsNothing)
{
    PreparedMeter meter;
    Feeder feeder (meter);
    feeder.play (-300.0, 5.0);

    EXPECT_EQ (meter.momentaryLufs.load(), -70.0f);
    EXPECT_EQ (meter.shortTermLufs.load(), -70.0f);
    EXPECT_EQ (meter.getIntegratedLoudness(), -70.0f);
    // Blocks at the floor must not enter the histogram.
    for (const auto& count : meter.histogramCounts)
        ASSERT_EQ (count.load(), 0);
}

TEST (LoudnessMeter, HostBlockSplitChangesNothing)
{
    PreparedMeter whole, split;

    std::vector<float> signal (48000 * 2);
    testsupport::Sine { 440.0, rate, 0.3 }.fill (signal.data(), (int) signal.size());

    const float* all[2] = { signal.data(), signal.data() };
    whole.process (all, 2, (int) signal.size());

    // The sizes include an empty call, single samples and runs that cross a block's end: the 4800
    // starts at sample 8 and so closes the first block partway through.
    const int sizes[] = { 1, 7, 4800, 333, 0, 4799, 64 };
    for (int at = 0, k = 0; at < (int) signal.size(); ++k)
    {
        // An empty call leaves the position alone but k still moves on, so the loop ends.
        const int n = std::min (sizes[k % 7], (int) signal.size() - at);
        const float* part[2] = { signal.data() + at, signal.data() + at };
        split.process (part, 2, n);
        at += n;
    }

    EXPECT_EQ (split.momentaryLufs.load(), whole.momentaryLufs.load());
    EXPECT_EQ (split.shortTermLufs.load(), whole.shortTermLufs.load());
    EXPECT_EQ (split.getIntegratedLoudness(), whole.getIntegratedLoudness());
    EXPECT_EQ (split.blockCount, whole.blockCount);
}

TEST (LoudnessMeter, ResetClearsStateButKeepsTheDesign)
{
    PreparedMeter meter;
    Feeder feeder (meter);
    feeder.play (-10.0, 1.0);
    meter.reset();

    EXPECT_EQ (meter.momentaryLufs.load(), -70.0f);
    EXPECT_EQ (meter.getIntegratedLoudness(), -70.0f);
    EXPECT_EQ (meter.blockLength, 4800);
    // Indexed by channel, then section. The coefficient must survive reset, so the meter can go on
    // without another prepare.
    EXPECT_EQ (meter.kWeighting[0][1].b1, -2.0);
}

// A block with a non-finite sample is left out and the filters start again: the readouts stay
// finite and are back once their windows have passed.
TEST (LoudnessMeter, BlockWithANonFiniteSampleIsLeftOut)
{
    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        PreparedMeter clean, hit;
        Feeder a (clean), b (hit);
        a.play (-10.0, 2.0);
        b.play (-10.0, 2.0);

        std::vector<float> block (480, 0.1f);
        block[100] = bad;
        const float* channels[2] = { block.data(), block.data() };
        hit.process (channels, 2, 480);
        block[100] = 0.1f;
        // The clean meter gets the same number of samples, so both have been fed the same length
        // of signal when compared.
        clean.process (channels, 2, 480);

        for (int i = 0; i < 10; ++i)
        {
            a.play (-10.0, 0.1);
            b.play (-10.0, 0.1);
            EXPECT_TRUE (std::isfinite (hit.momentaryLufs.load()) && std::isfinite (hit.shortTermLufs.load())) << bad;
        }
        // The second played since covers the 0.4 s window but not the 3 s one, so short-term is
        // only checked for being finite.
        EXPECT_NEAR (hit.momentaryLufs.load(), clean.momentaryLufs.load(), 0.01) << bad;
        EXPECT_NEAR (hit.getIntegratedLoudness(), clean.getIntegratedLoudness(), 0.05) << bad;
    }
}

// Different left and right channels: each block's energy to the bit as each channel's two
// sections one sample at a time, left then right added to one running sum.
TEST (LoudnessMeter, StereoBlockEnergiesEqualTheSampleBySampleFilters)
{
    ov::LoudnessMeter meter;
    meter.prepare (rate);
    // Must be taken after prepare and before the first process: the reference needs the designed
    // coefficients and filters that have heard no audio.
    auto reference = meter.kWeighting;
    std::vector<float> left (4800 * 3), right (left.size());
    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = (float) (0.7 * std::sin (0.05 * (double) i) + 0.2 * std::sin (1.9 * (double) i));
        right[i] = (float) (0.4 * std::sin (0.003 * (double) i + 1.0));
    }
    // 4800 is no multiple of 700, so blocks close inside a call: the seventh call carries samples
    // 4200 to 4899 and crosses the first boundary.
    for (size_t at = 0; at < left.size(); at += 700)
    {
        const float* channels[2] = { left.data() + at, right.data() + at };
        meter.process (channels, 2, (int) std::min<size_t> (700, left.size() - at));
    }

    // The reference filters carry their state from one block to the next, so the blocks must be
    // visited in order from the first sample.
    for (int block = 0; block < 3; ++block)
    {
        double energy = 0.0;
        for (size_t i = (size_t) block * 4800; i < (size_t) (block + 1) * 4800; ++i)
        {
            const double l = reference[0][1].process (reference[0][0].process (left[i]));
            const double r = reference[1][1].process (reference[1][0].process (right[i]));
            energy += l * l;
            energy += r * r;
        }
        // The ring holds each block's mean energy per sample with the channels summed, filled from
        // slot 0.
        EXPECT_EQ (meter.blockRing[(size_t) block], energy / 4800) << "block " << block;
    }
}
