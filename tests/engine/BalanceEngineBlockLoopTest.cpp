/*
 * Plays whole signals through the running engine in host-sized blocks and judges the output by
 * band levels, RMS or exact equality. The Engine wrapper hands over its settings before each
 * block, so a test changes e.settings and the next block picks the change up. Signals come from
 * seeded generators and are processed in place, which lets two renders be compared sample by
 * sample as long as the input is copied or measured first. Where timing matters, tests step in
 * control blocks of 32 samples and read the engine's counters, pending flags and switch state
 * after each one.
 */
#include <gtest/gtest.h>

#include "TestSignals.h"
#include "engine/BalanceEngine.h"
#include "engine/core/RealFft.h"
#include "support/AllocationCounter.h"
#include "support/NumberText.h"
#include "support/Sine.h"
#include "support/UserSession.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

struct Stereo
{
    std::vector<float> left, right;
};

// Pink noise (Kellet's filter on seeded white noise), optionally through a peaking bell.
std::vector<float> pink (int length, unsigned seed, double bellHz = 0.0, double bellDb = 0.0)
{
    std::mt19937 generator (seed);
    std::normal_distribution<float> white (0.0f, 1.0f);
    std::vector<float> x ((size_t) length);
    float b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    for (auto& s : x)
    {
        const float w = white (generator);
        b0 = 0.99886f * b0 + w * 0.0555179f;
        b1 = 0.99332f * b1 + w * 0.0750759f;
        b2 = 0.96900f * b2 + w * 0.1538520f;
        b3 = 0.86650f * b3 + w * 0.3104856f;
        b4 = 0.55000f * b4 + w * 0.5329522f;
        b5 = -0.7616f * b5 - w * 0.0168980f;
        s = 0.03f * (b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362f);
        // Set after the sum, so it enters the next sample's output: b6 is a plain delay of one
        // sample, unlike the six recursive states above.
        b6 = w * 0.115926f;
    }

    if (bellDb != 0.0)
    {
        // Cookbook peaking biquad, Q 1.
        const double a = std::pow (10.0, bellDb / 40.0), w0 = 2.0 * std::numbers::pi * bellHz / rate;
        const double alpha = std::sin (w0) / 2.0, cw = std::cos (w0);
        const double a0 = 1.0 + alpha / a;
        const double b[3] { (1.0 + alpha * a) / a0, -2.0 * cw / a0, (1.0 - alpha * a) / a0 };
        const double den[2] { -2.0 * cw / a0, (1.0 - alpha / a) / a0 };
        // Transposed direct form II with its two states in double precision; the states start at
        // zero, so the bell rings in over the first samples.
        double s1 = 0.0, s2 = 0.0;
        for (auto& s : x)
        {
            const double y = b[0] * s + s1;
            s1 = b[1] * s - den[0] * y + s2;
            s2 = b[2] * s - den[1] * y;
            s = (float) y;
        }
    }
    return x;
}

Stereo stereoPink (int length, double bellHz = 0.0, double bellDb = 0.0)
{
    // Different seeds make the two channels independent noise, while the bell is the same in both.
    return { pink (length, 1, bellHz, bellDb), pink (length, 2, bellHz, bellDb) };
}

// Mean power in dB of the third-octave band around hz, from an averaged Hann periodogram of x[from ..].
double bandLevelDb (const std::vector<float>& x, size_t from, double hz)
{
    constexpr int n = 4096;
    ov::RealFft fft;
    fft.prepare (n);
    double power = 0.0;
    // The FFT bins whose centres lie within a sixth of an octave on either side of hz. For 3000
    // Hz, which is bin 256, that is bins 229 to 287.
    const int lo = (int) std::ceil (hz / std::pow (2.0, 1.0 / 6.0) * n / rate);
    const int hi = (int) std::floor (hz * std::pow (2.0, 1.0 / 6.0) * n / rate);
    // Windows overlap by half, and one that would run past the end is left out. If x holds less
    // than one full window after from, the power stays 0 and the result is minus infinity.
    for (size_t start = from; start + n <= x.size(); start += n / 2)
    {
        for (int i = 0; i < n; ++i)
            fft.input[i] = x[start + (size_t) i] * (float) (0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * i / n));
        fft.forward();
        // The spectrum is interleaved, real part at 2k and imaginary part at 2k + 1. Power is
        // summed over the windows, so the level grows with the length measured; bumpDb subtracts
        // levels taken from the same stretch, where that factor cancels.
        for (int k = lo; k <= hi; ++k)
            power += (double) fft.output[2 * k] * fft.output[2 * k] + (double) fft.output[2 * k + 1] * fft.output[2 * k + 1];
    }
    return 10.0 * std::log10 (power);
}

// How far the band at hz stands above the mean of its octave neighbours, dB.
double bumpDb (const std::vector<float>& x, size_t from, double hz)
{
    return bandLevelDb (x, from, hz) - 0.5 * (bandLevelDb (x, from, hz / 2.0) + bandLevelDb (x, from, hz * 2.0));
}

struct Engine
{
    // Prepares for host blocks of 512 samples and then sets the settings, the same order the reset
    // test repeats. The settings are copied, so each wrapper can be changed on its own.
    explicit Engine (const ov::EngineSettings& s, int channels = 2, double sampleRate = rate)
        : settings (s)
    {
        engine.prepare (sampleRate, 512, channels);
        engine.setSettings (settings);
    }

    // Hands the engine the settings before every block, as the audio callback does.
    void process (Stereo& audio, size_t start, int length)
    {
        engine.setSettings (settings);
        // Two channels are passed even to an engine prepared for one, which the mono test relies
        // on. Both vectors must reach from start to start + length.
        float* channels[] { audio.left.data() + start, audio.right.data() + start };
        engine.process (channels, 2, length);
    }

    void processInBlocks (Stereo& audio, int blockSize)
    {
        // The last block is shorter when the length is not a multiple of blockSize; right is taken
        // to be as long as left.
        for (size_t start = 0; start < audio.left.size(); start += (size_t) blockSize)
            process (audio, start, (int) std::min ((size_t) blockSize, audio.left.size() - start));
    }

    ov::EngineSettings settings;
    ov::BalanceEngine engine;
};

// The common starting point of the tests: enough shape and compress for a cut that can be
// measured, with everything else left at its default.
ov::EngineSettings correcting()
{
    ov::EngineSettings s;
    s.musical = true;
    s.speed = 1.0f;
    s.shape = 0.5f;
    s.compress = 0.3f;
    return s;
}
} // namespace

TEST (BlockLoop, ControlBlocksContinueAcrossHostBlocks)
{
    Engine e (ov::EngineSettings {});
    Stereo audio { std::vector<float> (120, 0.1f), std::vector<float> (120, 0.1f) };
    e.process (audio, 0, 20);
    // controlPhase is the position inside the current control block of 32 samples, so a host block
    // of 20 leaves that block open for the next call.
    EXPECT_EQ (e.engine.controlPhase, 20);
    e.process (audio, 20, 100); // runs of 12, 32, 32 and 24
    EXPECT_EQ (e.engine.controlPhase, 24);
    EXPECT_FALSE (e.engine.applyDirectly);
}

TEST (BlockLoop, CorrectsAToneBumpAndLeavesPlainPinkNearlyNeutral)
{
    constexpr int length = 15 * (int) rate;
    // The first 10 s are left for the correction to settle; the levels are measured over the last
    // 5 s.
    const size_t measureFrom = 10 * (size_t) rate;

    auto plain = stereoPink (length);
    auto bumped = stereoPink (length, 3000.0, 6.0);
    // Both input levels must be measured before the engines run, because processing overwrites the
    // buffers.
    const double inputBump = bumpDb (bumped.left, measureFrom, 3000.0);
    const double plainInputBump = bumpDb (plain.left, measureFrom, 3000.0);

    Engine (correcting()).processInBlocks (bumped, 512);
    Engine (correcting()).processInBlocks (plain, 512);
    const double outputBump = bumpDb (bumped.left, measureFrom, 3000.0);
    const double plainOutputBump = bumpDb (plain.left, measureFrom, 3000.0);

    RecordProperty ("bump_in_dB", numberText (inputBump));
    RecordProperty ("bump_out_dB", numberText (outputBump));
    std::cout << "3 kHz bump: input " << inputBump << " dB, output " << outputBump << " dB; plain pink: input "
              << plainInputBump << " dB, output " << plainOutputBump << " dB\n";

    EXPECT_GT (inputBump, 4.0);
    // Checked from both sides: the bump has to shrink by more than 2 dB, while the same settings
    // may change plain pink noise by less than 1.5 dB at the same place.
    EXPECT_LT (outputBump, inputBump - 2.0) << "the bump is clearly reduced";
    EXPECT_LT (std::abs (plainOutputBump - plainInputBump), 1.5) << "plain pink stays close to neutral";
    EXPECT_LT (std::abs (bumpDb (bumped.right, measureFrom, 3000.0) - outputBump), 1.0) << "both channels are corrected alike";
}

TEST (BlockLoop, AnySplitOfTheHostBlocksGivesTheSameOutput)
{
    for (const int variant : { 0, 1, 2 })
    {
        auto settings = correcting();
        settings.variant = variant;
        settings.midSide = variant == 1;
        settings.width = 1.4f;
        settings.bloom = true;

        auto whole = stereoPink (3 * (int) rate, 3000.0, 6.0);
        // Copied before the first render, which overwrites whole.
        auto split = whole;
        Engine (settings).processInBlocks (whole, 512);

        Engine e (settings);
        std::mt19937 generator (5);
        // Sizes go up to 900, beyond the 512 given to prepare, and down to single samples. Larger
        // host blocks must therefore work too, without a trace in the output.
        std::uniform_int_distribution<int> sizes (1, 900);
        for (size_t start = 0; start < split.left.size();)
        {
            const int n = (int) std::min ((size_t) sizes (generator), split.left.size() - start);
            e.process (split, start, n);
            start += (size_t) n;
        }

        // Compares every sample exactly. This holds only if analysis, smoothing and crossfades
        // advance by control blocks and not by host blocks.
        EXPECT_EQ (split.left, whole.left) << "variant " << variant;
        EXPECT_EQ (split.right, whole.right) << "variant " << variant;
    }
}

TEST (BlockLoop, VariantSwitchesAreClickFreeAndReportTheNewLatencyAsTheCrossfadeStarts)
{
    Engine e (correcting());
    constexpr int blockSize = 64;
    const int length = 5 * (int) rate;
    testsupport::Sine sine { 1000.0, rate, 0.5 };
    Stereo audio { std::vector<float> ((size_t) length), {} };
    sine.fill (audio.left.data(), length);
    audio.right = audio.left;
    // Largest step between neighbouring samples of the sine alone: 2 * 0.5 * sin(pi * 1000 /
    // 48000) = 0.065.
    const double ownSlope = 0.5 * 2.0 * std::sin (std::numbers::pi * 1000.0 / rate);

    const int order[] { 1, 2, 0 };
    int next = 0, previousState = 0;
    for (size_t start = 0; start < (size_t) length; start += blockSize)
    {
        // True at 0.5 s, 1.5 s and 2.5 s. Half a second is 375 blocks of 64 samples, so these
        // moments fall exactly on a block start.
        if (start % (size_t) rate == (size_t) rate / 2 && next < 3)
            e.settings.variant = order[next++];
        e.process (audio, start, blockSize);

        const auto& heard = e.engine.heardFilterSet();
        // State 1 is the incoming set settling unheard, state 2 the crossfade, and 0 no switch
        // under way. Comparing with the previous state picks out the first block of each
        // crossfade.
        if (e.engine.switchState == 2 && previousState != 2)
        {
            EXPECT_EQ (heard.variant, e.settings.variant) << "the new latency counts once the crossfade starts";
        }
        if (e.engine.switchState == 1)
        {
            EXPECT_NE (heard.variant, e.settings.variant) << "while the incoming set settles the old latency holds";
        }
        previousState = e.engine.switchState;
    }
    // Makes sure that all three switches were requested and finished; otherwise the checks inside
    // the loop could pass without having run.
    EXPECT_EQ (next, 3);
    EXPECT_EQ (e.engine.switchState, 0);
    EXPECT_EQ (e.engine.filterSets[(size_t) e.engine.activeSet].variant, 0);

    // Crossfading two delayed copies of one sine may lift its level by up to 3 dB, never step it.
    double worst = 0.0;
    // Leaves out the first quarter of a second, where the output starts up from silence.
    for (size_t i = (size_t) rate / 4; i < (size_t) length; ++i)
        worst = std::max (worst, (double) std::abs (audio.left[i] - audio.left[i - 1]));
    // A rise of 3 dB is a factor of 1.41, so a step of 1.5 times the sine's own, about 0.098,
    // covers the crossfade but not a click.
    EXPECT_LT (worst, 1.5 * ownSlope);
}

TEST (BlockLoop, BypassCrossfadesToTheLatencyAlignedDrySignal)
{
    for (const int variant : { 0, 1, 2 })
    {
        auto settings = correcting();
        settings.variant = variant;
        Engine e (settings);
        auto audio = stereoPink (3 * (int) rate, 3000.0, 6.0);
        const auto input = audio;
        e.processInBlocks (audio, 512);
        e.settings.bypass = true;
        const size_t bypassFrom = audio.left.size();

        // Bypass is heard over 4000 further samples, which repeat the start of the input. The dry
        // reference is extended in the same way, so looking back by the latency across the seam
        // finds the right samples.
        audio.left.insert (audio.left.end(), input.left.begin(), input.left.begin() + 4000);
        audio.right.insert (audio.right.end(), input.right.begin(), input.right.begin() + 4000);
        auto dry = input;
        dry.left.insert (dry.left.end(), input.left.begin(), input.left.begin() + 4000);
        for (size_t start = bypassFrom; start < audio.left.size(); start += 500)
            e.process (audio, start, 500);

        const size_t delay = (size_t) e.engine.variantLatency (variant);
        // 0.04 * 48000 = 1920 samples of fade. From the last of them on the output must equal the
        // delayed input exactly, with no remainder of the processed signal.
        const size_t ramp = (size_t) std::floor (0.04 * rate);
        for (size_t i = bypassFrom + ramp - 1; i < audio.left.size(); ++i)
            ASSERT_EQ (audio.left[i], dry.left[i - delay]) << "variant " << variant << " at " << i - bypassFrom;
        // Halfway through the fade, 960 samples in, the output must still differ from the dry
        // signal; this rules out a hard switch.
        EXPECT_NE (audio.left[bypassFrom + ramp / 2], dry.left[bypassFrom + ramp / 2 - delay]);
    }
}

TEST (BlockLoop, ProcessingAllocatesNothing)
{
    auto settings = correcting();
    settings.limiter = true;
    Engine e (settings);
    auto audio = stereoPink (4 * (int) rate, 3000.0, 6.0);

    // Created after the engine and the audio, whose set-up allocates, so the count covers the
    // processing alone.
    const testsupport::AllocationCounter counter;
    for (size_t start = 0; start < audio.left.size(); start += 512)
    {
        if (start == 2 * (size_t) rate)
            e.settings.variant = 2, e.settings.midSide = true;
        e.process (audio, start, 512);
    }
    EXPECT_EQ (counter.count(), 0);
}

TEST (BlockLoop, AllocatesNothingWithRandomSettingsSwitchesAndPauses)
{
    long allocations = 0;
    testsupport::playEngineSession ([&] (const std::function<void()>& work)
                                    {
                                        // A new counter for each piece of work the session hands
                                        // over, so what the session allocates between those calls
                                        // is not charged to the engine.
                                        const testsupport::AllocationCounter counter;
                                        work();
                                        allocations += counter.count(); });
    EXPECT_EQ (allocations, 0);
}

TEST (BlockLoop, ResetReturnsToTheJustPreparedState)
{
    const auto settings = correcting();
    Engine used (settings);
    auto warmUp = stereoPink (2 * (int) rate, 3000.0, 6.0);
    used.processInBlocks (warmUp, 512);
    used.engine.reset();
    // Repeats what the Engine constructor does after prepare, so the used engine and the fresh one
    // get the same calls before the first block.
    used.engine.setSettings (settings);

    Engine fresh (settings);
    auto a = stereoPink ((int) rate), b = a;
    // Exact equality is a strict test of reset: any filter state, level, smoothed gain or counter
    // left over from the two seconds before would show in the samples.
    used.processInBlocks (a, 512);
    fresh.processInBlocks (b, 512);
    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, b.right);
}

TEST (BlockLoop, MonoEngineHasNoMidSideAndNoWidth)
{
    auto settings = correcting();
    settings.midSide = true;
    settings.width = 0.0f;
    // Prepared for one channel, yet asked for mid/side and a width of 0. The engine has to keep
    // its left/right set without even starting a switch, and must leave the second buffer as it
    // was.
    Engine e (settings, 1);
    auto audio = stereoPink ((int) rate);
    const auto input = audio;
    e.processInBlocks (audio, 512);
    EXPECT_EQ (e.engine.switchState, 0);
    EXPECT_EQ (e.engine.filterSets[(size_t) e.engine.activeSet].midSide, 0);
    EXPECT_EQ (audio.right, input.right) << "channels beyond the prepared count pass unchanged";
}

namespace
{
double rmsDb (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    // Silence is floored at 1e-30, which reads as -300 dB instead of minus infinity. A NaN in the
    // stretch passes through std::max, so a comparison with the result fails. to must be greater
    // than from.
    return 10.0 * std::log10 (std::max (sum / (double) (to - from), 1e-30));
}

std::string describe (const ov::EngineSettings& s, float bad)
{
    return "variant " + std::to_string (s.variant) + (s.midSide ? " M/S" : " L/R") + (s.bloom ? " Bloom" : "")
           + " width " + numberText (s.width) + (s.limiter ? " limiter" : "") + (s.musical ? " Musical" : " Linear")
           + ", bad sample " + numberText (bad);
}
} // namespace

// One bad sample from upstream in every configuration, with the analysis and the correction at
// work: the output stays finite and audible throughout, and soon sits where a clean render does,
// so nothing the sample reached (filter states that run unheard, limiter, level match) stays poisoned.
TEST (BlockLoop, OneBadSampleNeverBreaksTheOutput)
{
    constexpr int length = 24000, blockSize = 512;
    // 12007 = 375 * 32 + 7, so the bad sample arrives in the middle of a control block, and in the
    // middle of a host block as well.
    constexpr size_t badAt = 12007;
    // 1.0e30 is finite but its square does not fit into a float, so a check for finite input alone
    // would not keep it from turning into infinity further on.
    const float badValues[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 1.0e30f };
    const auto input = stereoPink (length, 3000.0, 6.0);

    for (const int variant : { 0, 1, 2 })
        for (const bool midSide : { false, true })
            for (const bool bloom : { false, true })
                for (const float width : { 1.0f, 1.5f })
                    for (const bool limiter : { false, true })
                        for (const bool musical : { true, false })
                        {
                            auto settings = correcting();
                            settings.variant = variant;
                            settings.midSide = midSide;
                            settings.bloom = bloom;
                            settings.width = width;
                            settings.limiter = limiter;
                            settings.ceilingDb = -6.0f;
                            settings.musical = musical;

                            auto clean = input;
                            // One clean render per configuration serves as the reference for all
                            // four bad values.
                            Engine (settings).processInBlocks (clean, blockSize);

                            for (const float bad : badValues)
                            {
                                auto audio = input;
                                audio.left[badAt] = bad;
                                Engine (settings).processInBlocks (audio, blockSize);
                                const auto where = describe (settings, bad);

                                for (const auto* channel : { &audio.left, &audio.right })
                                {
                                    const auto firstBad = std::find_if (channel->begin(), channel->end(), [] (float y)
                                                                        { return ! std::isfinite (y); });
                                    // find_if returns the end when every sample is finite, so the
                                    // expected index is the length. On failure the message shows
                                    // where the first non-finite sample sits.
                                    ASSERT_EQ (firstBad - channel->begin(), length) << where << ": the first non-finite output sample";
                                }

                                // Audible from the control block after the one it arrived in.
                                for (size_t from = badAt / 32 * 32 + 32; from + 256 <= (size_t) length; from += 256)
                                    ASSERT_GT (rmsDb (audio.left, from, from + 256), rmsDb (clean.left, from, from + 256) - 6.0) << where << " at " << from;

                                // Sample 19200 is 0.15 s after the bad one; from there on the
                                // level must be back within 0.5 dB. The right channel is checked
                                // too, since mid/side and width carry the sample across.
                                EXPECT_NEAR (rmsDb (audio.left, 19200, length), rmsDb (clean.left, 19200, length), 0.5) << where;
                                EXPECT_NEAR (rmsDb (audio.right, 19200, length), rmsDb (clean.right, 19200, length), 0.5) << where;
                            }
                        }
}

// The same at the other rates, in the heaviest configuration of each variant.
TEST (BlockLoop, OneBadSampleNeverBreaksTheOutputAtAnyRate)
{
    for (const double sampleRate : { 44100.0, 96000.0, 192000.0 })
        for (const int variant : { 0, 1, 2 })
        {
            auto settings = correcting();
            settings.variant = variant;
            settings.midSide = settings.bloom = settings.limiter = true;
            settings.width = 1.5f;
            settings.ceilingDb = -6.0f;
            settings.musical = false;
            const int length = (int) sampleRate / 2;
            // A quarter of a second plus 7 samples, to keep the arrival off the round position at
            // each rate.
            const size_t badAt = (size_t) sampleRate / 4 + 7;
            const auto input = stereoPink (length, 3000.0, 6.0);
            auto clean = input;
            Engine (settings, 2, sampleRate).processInBlocks (clean, 512);

            for (const float bad : { std::numeric_limits<float>::quiet_NaN(), 1.0e30f })
            {
                auto audio = input;
                audio.left[badAt] = bad;
                Engine (settings, 2, sampleRate).processInBlocks (audio, 512);
                const auto where = numberText (sampleRate) + " Hz, " + describe (settings, bad);
                for (const auto* channel : { &audio.left, &audio.right })
                    ASSERT_TRUE (std::all_of (channel->begin(), channel->end(), [] (float y)
                                              { return std::isfinite (y); }))
                        << where;
                // The last tenth of a second begins 0.4 s in, again about 0.15 s after the bad
                // sample, so the time allowed for recovery is the same at each rate.
                const size_t lastTenth = (size_t) length - (size_t) sampleRate / 10;
                EXPECT_NEAR (rmsDb (audio.left, lastTenth, (size_t) length), rmsDb (clean.left, lastTenth, (size_t) length), 0.5) << where;
            }
        }
}

// Hours into a session: frame counts past the 32-bit range (12.4 h of samples at 48 kHz) and a
// limiter clock a year on at 192 kHz change nothing heard, also across a channel-mode switch.
TEST (BlockLoop, CountsOfALongSessionChangeNothingHeard)
{
    // The first factor is 64 bits wide, so the whole product is computed that way; the result,
    // about 6.07e12, would not fit into 32 bits.
    constexpr int64_t yearAt192k = int64_t { 366 } * 24 * 3600 * 192000;
    for (const bool musical : { true, false })
    {
        auto settings = correcting();
        settings.musical = musical;
        settings.limiter = true;
        settings.ceilingDb = -6.0f;
        Engine fresh (settings), aged (settings);
        auto a = stereoPink (5 * (int) rate, 3000.0, 6.0), b = a;
        // 94 blocks are 48128 samples, so the counters are aged after about 1 s and the channel
        // mode changes after about 2 s, both on a block start.
        const size_t agedFrom = 512 * 94, switchAt = 2 * agedFrom;

        for (size_t start = 0; start < a.left.size(); start += 512)
        {
            if (start == agedFrom)
            {
                // Only 100 below the largest 32-bit value, so the next host block carries the
                // count past it.
                for (auto& count : aged.engine.samplesSinceFrame)
                    count = std::numeric_limits<int32_t>::max() - 100;
                // The clock and its stored stamps move together, which keeps the age of each stamp
                // unchanged. Moving the clock alone would make every held minimum look a year old.
                aged.engine.limiter.sampleCounter += yearAt192k;
                for (auto& stamp : aged.engine.limiter.minStamps)
                    stamp += yearAt192k;
            }
            if (start == switchAt)
                fresh.settings.midSide = aged.settings.midSide = true;
            const int n = (int) std::min ((size_t) 512, a.left.size() - start);
            fresh.process (a, start, n);
            aged.process (b, start, n);
        }

        const auto where = musical ? "Musical" : "Linear";
        for (size_t k = 0; k < 2; ++k)
        {
            // Close, not equal: the aged engine gets one frame with a huge elapsed time, which may
            // move the slow states a little. The levels below are compared over the last second.
            EXPECT_NEAR (aged.engine.chains[k].levelHold, fresh.engine.chains[k].levelHold, 1.0) << where << " chain " << k;
            EXPECT_NEAR (aged.engine.chains[k].makeupDb, fresh.engine.chains[k].makeupDb, 0.5) << where << " chain " << k;
        }
        const size_t last = a.left.size() - (size_t) rate;
        EXPECT_NEAR (rmsDb (b.left, last, b.left.size()), rmsDb (a.left, last, a.left.size()), 0.2) << where;
        EXPECT_NEAR (rmsDb (b.right, last, b.right.size()), rmsDb (a.right, last, a.right.size()), 0.2) << where;
    }
}

// Both chains analyse in both motions while one is heard: the heard chain gets a frame in the
// control block after each of its analysers' frames (never later), the unheard chain keeps up,
// and no control block does more than one unit of the unheard work (its frame, the pending
// frames of its short analysers, one pending long or output frame).
TEST (BlockLoop, BothChainsKeepAnalysingInBothMotions)
{
    for (const bool musical : { true, false })
        for (const bool midSide : { false, true })
        {
            auto settings = correcting();
            settings.musical = musical;
            settings.midSide = midSide;
            Engine e (settings);
            auto& engine = e.engine;
            constexpr int seconds = 10;
            auto audio = stereoPink (seconds * (int) rate, 3000.0, 6.0);
            const int heard = midSide ? 1 : 0, unheard = 1 - heard;

            std::array<int, 2> frames {};
            int overloaded = 0, late = 0;
            bool heardFrameDue = false;
            for (size_t start = 0; start + 32 <= audio.left.size(); start += 32)
            {
                auto& u = engine.chains[(size_t) unheard];
                // The work that may be put off: the long analysers of the unheard chain and the
                // two output analysers. Their state is noted before each control block, so the
                // work done can be read from the difference afterwards.
                std::vector<ov::BandAnalyser*> deferred { &u.longAnalysers[0], &u.longAnalysers[1], &engine.outputAnalysers[0], &engine.outputAnalysers[1] };
                std::vector<bool> pendingBefore;
                std::vector<int> counterBefore;
                for (auto* a : deferred)
                    pendingBefore.push_back (a->analysisPending), counterBefore.push_back (a->hopCounter);
                const bool shortPendingBefore = u.shortAnalysers[0].analysisPending || u.shortAnalysers[1].analysisPending;
                const auto& h = engine.chains[(size_t) heard];
                const int heardCounter = h.shortAnalysers[0].hopCounter, heardLongCounter = h.longAnalysers[0].hopCounter;

                e.process (audio, start, 32);

                int units = 0;
                for (int k = 0; k < 2; ++k)
                    if (engine.samplesSinceFrame[(size_t) k] == 32)
                    {
                        ++frames[(size_t) k];
                        units += k == unheard ? 1 : 0;
                    }
                for (size_t i = 0; i < deferred.size(); ++i)
                    units += pendingBefore[i] && ! deferred[i]->analysisPending && deferred[i]->hopCounter == counterBefore[i] + 32 ? 1 : 0;
                // The two short analysers of the unheard chain count as one unit together, and
                // only when neither has a frame left pending.
                units += shortPendingBefore && ! u.shortAnalysers[0].analysisPending && ! u.shortAnalysers[1].analysisPending ? 1 : 0;
                overloaded += units > 1 ? 1 : 0;

                // Tests the due mark left by the previous control block, so it has to come before
                // the line that sets the mark anew. Nothing counts as late until both analysers
                // are primed.
                if (heardFrameDue && engine.samplesSinceFrame[(size_t) heard] != 32 && engine.chains[0].longAnalysers[0].primed && engine.chains[0].shortAnalysers[0].primed)
                    ++late;
                // A hop counter that went down has wrapped, so an analyser of the heard chain has
                // completed a hop and the next control block owes a frame.
                heardFrameDue = h.shortAnalysers[0].hopCounter < heardCounter || h.longAnalysers[0].hopCounter < heardLongCounter;
            }

            const auto where = std::string (musical ? "Musical" : "Linear") + (midSide ? ", M/S heard" : ", L/R heard");
            std::cout << where << ": heard chain " << frames[(size_t) heard] << " frames, unheard " << frames[(size_t) unheard]
                      << " in " << seconds << " s; blocks with more than one unit " << overloaded << ", late heard frames " << late << "\n";
            const int shortHop = engine.chains[0].shortAnalysers[0].hop;
            // At least nine tenths of the short hops that fit into 10 s; the rest allows for the
            // time the analysers need to fill.
            EXPECT_GT (frames[(size_t) heard], seconds * (int) rate / shortHop * 9 / 10) << where;
            EXPECT_GT (frames[(size_t) unheard], 30 * seconds) << where;
            EXPECT_EQ (overloaded, 0) << where;
            EXPECT_EQ (late, 0) << where;

            // A switch of the channel mode would start from the unheard chain's correction of the
            // bump (both channels carry it, so the mid and the left slot see alike).
            const auto deepestCut = [&] (int k)
            {
                const auto& gains = engine.chains[(size_t) k].bellGains[0];
                return *std::min_element (gains.begin(), gains.end());
            };
            // Cuts are negative: with the heard chain at -6 dB, the unheard one must be below -3
            // dB.
            EXPECT_LT (deepestCut (unheard), 0.5f * deepestCut (heard)) << where;
        }
}

// The dry signal the level match and bypass hear is the input delayed by the heard set's latency,
// and through a variant crossfade moves from the old delay to the new one sample by sample.
TEST (BlockLoop, DryDelayFollowsTheHeardLatencyThroughVariantCrossfades)
{
    Engine e (correcting());
    constexpr int block = ov::BalanceEngine::controlBlockLength;
    const int length = 3 * (int) rate;
    const Stereo source { pink (length, 5), pink (length, 6) };
    Stereo audio = source;

    // Before the first sample the delay line holds silence, so negative positions read as 0.
    auto input = [&] (int ch, int n)
    { return n < 0 ? 0.0f : (ch == 0 ? source.left : source.right)[(size_t) n]; };
    int crossfadeBlocks = 0;
    for (int start = 0; start < length; start += block)
    {
        // A quarter is sample 36000 and two thirds is sample 96000; both are multiples of 32, so
        // the loop meets them exactly.
        if (start == length / 4)
            e.settings.variant = 2;
        if (start == 2 * length / 3)
            e.settings.variant = 1;
        e.process (audio, (size_t) start, block);

        const auto& engine = e.engine;
        const bool crossfading = engine.switchState == 2;
        crossfadeBlocks += crossfading ? 1 : 0;
        // The ring cannot reach back further than its size minus one, so both expected delays are
        // held to that.
        const int longest = (int) engine.dryRing[0].buffer.size() - 1;
        const int dA = std::min (engine.variantLatency (engine.filterSets[(size_t) engine.activeSet].variant), longest);
        const int dI = std::min (engine.variantLatency (engine.filterSets[(size_t) (1 - engine.activeSet)].variant), longest);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
            {
                const float active = input (ch, start + i - dA);
                const float w = engine.crossfadeWeights[(size_t) i];
                // Weight 0 gives the active set's delay and weight 1 the incoming one's. With 0.2
                // at the old delay, 0.6 at the new one and a weight of 0.25, the expected sample
                // is 0.3.
                const float expected = crossfading ? active + (input (ch, start + i - dI) - active) * w : active;
                ASSERT_NEAR (engine.delayedDry.getSample (ch, i), expected, 1.0e-6f) << "sample " << start + i << " channel " << ch;
            }
    }
    // Without this the test could pass on the plain delay alone; the line after it shows that the
    // second switch was completed as well.
    EXPECT_GT (crossfadeBlocks, 10);
    EXPECT_EQ (e.engine.filterSets[(size_t) e.engine.activeSet].variant, 1);
}

// After a pause the engine drops every sample its signal path holds, mid control block too, but
// keeps the correction it has learned: silence then comes out as silence, at once.
TEST (BlockLoop, ClearingTheSignalMemoryForgetsTheAudioAndKeepsTheCorrection)
{
    for (const int variant : { 0, 1, 2 })
    {
        SCOPED_TRACE (testing::Message() << "variant " << variant);
        auto settings = correcting();
        settings.variant = variant;
        settings.limiter = true;
        settings.ceilingDb = -1.0f;
        settings.midSide = true;
        settings.bloom = true;
        settings.width = 1.5f;
        Engine e (settings);
        // The 7 extra samples leave the engine 7 samples into a control block, which the assertion
        // on controlPhase confirms.
        auto loud = stereoPink (3 * (int) rate + 7, 3000.0, 6.0);
        for (auto* channel : { &loud.left, &loud.right })
            for (auto& x : *channel)
                x *= 8.0f;
        e.processInBlocks (loud, 500);
        ASSERT_NE (e.engine.controlPhase, 0);

        const auto& heard = e.engine.heardFilterSet();
        // A copy, to be compared with the same bank after clearing. The check that follows makes
        // sure there is a correction to lose; a bank full of zeros would prove nothing.
        const auto learned = heard.bellBanks[0].targetDb;
        ASSERT_GT (*std::max_element (learned.begin(), learned.end()), 0.5f);

        e.engine.clearSignalMemory();
        // The limiter counts its own control blocks, and clearing mid block must leave it in step
        // with the engine.
        EXPECT_EQ (e.engine.limiter.controlPhase, e.engine.controlPhase);
        EXPECT_EQ (heard.bellBanks[0].targetDb, learned);

        Stereo silence { std::vector<float> (12000, 0.0f), std::vector<float> (12000, 0.0f) };
        e.processInBlocks (silence, 500);
        for (const auto* channel : { &silence.left, &silence.right })
            EXPECT_EQ (*std::max_element (channel->begin(), channel->end(), [] (float a, float b)
                                          { return std::abs (a) < std::abs (b); }),
                       0.0f);
    }
}
