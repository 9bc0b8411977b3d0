/*
 * Drives the processor's audio callback directly, with noise or a click as input and a hand-moved
 * clock, and checks its allocations, meters, published readouts and behaviour after a pause. The
 * fixture prepares a processor, points its gap guard at the fake clock, and moves that clock on by
 * a block's length after processing, so a run of blocks looks gapless until a test adds a pause.
 * The clock is one global shared by the fixtures, and building a fixture sets it back, so fixtures
 * used together must be built before either plays.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>

#include "plugin/OrvaneProcessor.h"
#include "support/AllocationCounter.h"
#include "support/UserSession.h"

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

int64_t fakeNow = 0;

int64_t fakeCounter()
{
    return fakeNow;
}

// Called between two blocks, this is time in which no audio arrived: it comes on top of the block
// length that process() has already added.
void advanceSeconds (double seconds)
{
    fakeNow += (int64_t) std::llround (seconds * GapGuard::performanceCounterFrequency());
}

struct Fixture
{
    explicit Fixture (int variant = 0, int channels = 2)
    {
        if (channels == 1)
            processor->setBusesLayout ({ { juce::AudioChannelSet::mono() }, { juce::AudioChannelSet::mono() } });

        // The variant is set before prepareToPlay so that preparation already sees it.
        setPlain ("variant", (float) variant);
        processor->setRateAndBufferSizeDetails (rate, blockSize);
        processor->prepareToPlay (rate, blockSize);
        // From here on the gap guard reads only the fake clock, so the machine's real speed cannot
        // create or hide a pause.
        processor->gapGuard.ticks = &fakeCounter;
        fakeNow = 1000;
    }

    // Takes a value in the parameter's own units, such as -6 for the ceiling, and converts it to
    // the 0 to 1 range that JUCE's host notification expects.
    void setPlain (const juce::String& id, float value)
    {
        auto* p = processor->parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    // Noise in every channel, optionally with one bad sample in channel 0; the block is kept for comparison.
    juce::AudioBuffer<float>& play (int numSamples = blockSize, int badAt = -1, float bad = 0.0f)
    {
        input.setSize (processor->getTotalNumInputChannels(), numSamples, false, false, true);
        for (int ch = 0; ch < input.getNumChannels(); ++ch)
            for (int i = 0; i < numSamples; ++i)
                input.setSample (ch, i, noise (random));
        // The bad sample overwrites noise that was already drawn, so the random sequence stays in
        // step with a fixture that got no bad sample.
        if (badAt >= 0)
            input.setSample (0, badAt, bad);

        // The processor works in place, so it gets a copy. The returned reference is to this same
        // buffer, which the next call overwrites.
        output.makeCopyOf (input, true);
        process (output);
        return output;
    }

    // One block through the processor, in place, with the clock moving on by its length.
    void process (juce::AudioBuffer<float>& block)
    {
        // The counter lives only around processBlock, so buffers the fixture itself resizes are
        // not held against the processor.
        const testsupport::AllocationCounter counter;
        processor->processBlock (block, midi);
        allocations += counter.count();
        // The clock moves after the block: 512 samples add about 10.7 ms, so the next call arrives
        // just when it is due. An empty block adds nothing.
        fakeNow += (int64_t) (block.getNumSamples() / rate * GapGuard::performanceCounterFrequency());
    }

    std::unique_ptr<OrvaneProcessor> processor = std::make_unique<OrvaneProcessor>();
    juce::AudioBuffer<float> input, output;
    juce::MidiBuffer midi;
    long allocations = 0; // made inside processBlock
    // The fixed seed gives every fixture the same noise, which lets two of them be compared sample
    // for sample.
    std::mt19937 random { 7 };
    std::uniform_real_distribution<float> noise { -0.5f, 0.5f };
};
} // namespace

TEST (AudioCallback, AllocatesNothingAfterTheFirstBlock)
{
    for (const int variant : { 0, 1, 2 })
    {
        Fixture f (variant);
        f.play();
        // What the first block allocated is dropped here; the 400 blocks below, nearly three
        // seconds of audio, must add nothing.
        f.allocations = 0;

        // Blocks of the prepared size and shorter ones, across analysis frames and publications.
        for (int block = 0; block < 400; ++block)
            f.play (block % 3 == 0 ? 37 : blockSize);

        EXPECT_EQ (f.allocations, 0) << "variant " << variant;
    }
}

TEST (AudioCallback, AllocatesNothingInTheSessionsUsersPlay)
{
    for (const int channels : { 2, 1 })
    {
        Fixture f (0, channels);
        long allocations = 0;
        // Only what runs inside work is counted. Unlike the test above, no first block is exempted
        // here.
        testsupport::playUserSession (*f.processor, [&] (const std::function<void()>& work)
                                      {
                                          const testsupport::AllocationCounter counter;
                                          work();
                                          allocations += counter.count(); });
        EXPECT_EQ (allocations, 0) << channels << " channels";
    }
}

TEST (AudioCallback, PublishesOncePerInterval)
{
    // 48 kHz: every 1600 samples, so with 512-sample blocks the first block and every fourth.
    Fixture f;
    EXPECT_EQ (f.processor->publishInterval, 1600);

    // Three blocks are 1536 samples, short of 1600, and four are 2048, so blocks 0, 4 and 8
    // publish. The count starts afresh at a publication: were the extra 448 samples carried over,
    // block 7, with 3584 samples before it, would already be past 3200.
    for (int block = 0; block < 12; ++block)
    {
        // A latency is never negative, so -7 survives only if the block published nothing.
        f.processor->uiFeed.latency.store (-7);
        f.play();
        EXPECT_EQ (f.processor->uiFeed.latency.load() != -7, block % 4 == 0) << "block " << block;
    }
}

TEST (AudioCallback, ValidOnlyOnceTheAnalysersHaveMadeAFrame)
{
    Fixture f;
    // Set to true first, so that reading false afterwards proves the block wrote it and not that
    // it was merely the starting value.
    f.processor->uiFeed.valid.store (true);
    f.play();
    EXPECT_FALSE (f.processor->uiFeed.valid.load (std::memory_order_acquire));

    for (int block = 0; block < 100; ++block) // about a second
        f.play();
    EXPECT_TRUE (f.processor->uiFeed.valid.load (std::memory_order_acquire));
}

TEST (AudioCallback, PreparePublishesTheGridsAndTheRate)
{
    Fixture f;
    const auto& feed = f.processor->uiFeed;
    const auto& engine = f.processor->engine;

    EXPECT_EQ (feed.sampleRate.load(), rate);
    // The sizes are asserted, not just expected, because the lines below index the last entries,
    // 127 and 95.
    ASSERT_EQ (engine.longGrid.centreHz.size(), 128u);
    ASSERT_EQ (engine.filterGrid.centreHz.size(), 96u);
    EXPECT_EQ (feed.bandHz[127].load(), engine.longGrid.centreHz[127]);
    EXPECT_EQ (feed.filterHz[0].load(), engine.filterGrid.centreHz[0]);
    EXPECT_EQ (feed.filterQ[95].load(), engine.filterGrid.q[95]);
}

TEST (AudioCallback, EmptyBlockKeepsTheLoadFiniteAndStillPublishes)
{
    Fixture f;
    f.processor->uiFeed.latency.store (-7);
    f.play (0);
    EXPECT_NE (f.processor->uiFeed.latency.load(), -7) << "the countdown was due";

    for (int block = 0; block < 4; ++block)
        f.play();

    // An empty block carries no level, so the meter must hold its reading exactly rather than fall
    // or become non-finite.
    const auto inRms = f.processor->meters.inRms.levelDb.load();
    f.play (0);
    EXPECT_EQ (f.processor->meters.inRms.levelDb.load(), inRms);

    for (int block = 0; block < 4; ++block)
        f.play();

    // Time spent divided by a block length of zero is not finite, and a smoothed load would keep
    // such a value through the ordinary blocks that followed.
    const auto load = f.processor->loadMeasurer.getLoadAsProportion();
    EXPECT_TRUE (std::isfinite (load)) << load;
}

TEST (AudioCallback, PauseWithLatencySilencesTheLatencyThenFadesIn)
{
    // Standard at 48 kHz: 192 samples of latency, then a 960-sample fade.
    Fixture f (1);
    ASSERT_EQ (f.processor->computeLatency(), 192);
    f.play();
    f.play();

    advanceSeconds (0.5);
    // The block is shorter than the latency on purpose: it ends inside the silence, so both
    // counters can be seen part-way.
    const auto& out = f.play (100);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ (out.getSample (ch, i), 0.0f) << ch << ", " << i;

    // 192 samples of silence less the 100 just played leave 92. The fade is still whole, because
    // it starts only when the silence is over.
    EXPECT_EQ (f.processor->gapGuard.silenceRemaining, 92);
    EXPECT_EQ (f.processor->gapGuard.fadeRemaining, 960);
    EXPECT_EQ (f.processor->engine.bypassMix.getTargetValue(), 0.0f) << "ramps back to the bypass setting";
    // A target of 0 does not tell where the mix is now; only a ramp still running shows that it
    // was moved away from it.
    EXPECT_TRUE (f.processor->engine.bypassMix.isSmoothing()) << "from fully dry";
}

// Loud noise, a pause (or a host's stop and start with no gap: a reset), then silence with one
// click 50 ms in: nothing of the noise may come back, and the click comes out once, at the
// latency, never early and dry.
TEST (AudioCallback, AfterAPauseOnlyTheNewInputIsHeardAtTheLatency)
{
    // Later than the 960-sample fade that follows the latency, so the click comes out at full
    // level and its peak can be located.
    constexpr int clickAt = 2400;
    for (const bool stoppedByReset : { false, true })
        for (const int variant : { 0, 1, 2 })
            for (const bool limiter : { false, true })
            {
                SCOPED_TRACE (testing::Message() << (stoppedByReset ? "reset, " : "pause, ") << "variant " << variant << (limiter ? ", limiter on" : ""));
                Fixture f (variant);
                f.setPlain ("shape", 50.0f);
                f.setPlain ("compress", 50.0f);
                f.setPlain ("stereomode", 1.0f);
                f.setPlain ("limiter", limiter ? 1.0f : 0.0f);
                f.setPlain ("ceiling", -1.0f);
                for (int block = 0; block < 200; ++block) // two seconds, so the correction has moved
                    f.play();

                // A reset leaves the clock without a gap, so the gap guard's timing cannot notice
                // it; the other branch changes nothing but the clock.
                if (stoppedByReset)
                    f.processor->reset();
                else
                    advanceSeconds (0.5);
                const int latency = f.processor->computeLatency();
                // The 6000 samples after the expected click leave room for a late or repeated one
                // to show up as the peak.
                const int total = clickAt + latency + 6000;
                juce::AudioBuffer<float> out (2, total);
                out.clear();
                out.setSample (0, clickAt, 0.5f);
                out.setSample (1, clickAt, 0.5f);
                for (int at = 0; at < total; at += blockSize)
                {
                    // This buffer only refers to a stretch of out, so the processed audio lands
                    // there in place. The last block is shorter when the total is no multiple of
                    // 512.
                    juce::AudioBuffer<float> block (out.getArrayOfWritePointers(), 2, at, std::min (blockSize, total - at));
                    f.process (block);
                }

                int peakAt = 0;
                for (int i = 0; i < total; ++i)
                    if (std::abs (out.getSample (0, i)) > std::abs (out.getSample (0, peakAt)))
                        peakAt = i;
                EXPECT_EQ (peakAt, clickAt + latency);

                // Master's linear-phase filter rings ahead of the click; its first half-length is quiet.
                const int quietUntil = variant == 2 ? clickAt + latency / 2 : clickAt + latency;
                // With 192 samples of latency, for example, everything before sample 2592 must
                // stay below about -120 dBFS. A dry click let through early would appear at 2400
                // and fail this.
                float before = 0.0f;
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < quietUntil; ++i)
                        before = std::max (before, std::abs (out.getSample (ch, i)));
                EXPECT_LT (before, 1.0e-6f) << "stale or early audio before the click";
            }
}

TEST (AudioCallback, PauseArmsNothingWithoutLatencyOrOffline)
{
    struct Case
    {
        const char* name;
        int variant;
        bool offline;
    };
    // The offline case uses variant 1 with the same pause and block length that arm the silence
    // and fade in the latency test above, so only the offline flag makes the difference.
    for (const auto c : { Case { "Live", 0, false }, Case { "offline", 1, true } })
    {
        Fixture f (c.variant);
        f.processor->setNonRealtime (c.offline);
        f.play();

        advanceSeconds (0.5);
        f.play (100);
        EXPECT_EQ (f.processor->gapGuard.silenceRemaining, 0) << c.name;
        EXPECT_EQ (f.processor->gapGuard.fadeRemaining, 0) << c.name;
    }
}

TEST (AudioCallback, MonoLayoutMetersOneChannel)
{
    Fixture f (0, 1);
    ASSERT_EQ (f.processor->getTotalNumInputChannels(), 1);

    for (int block = 0; block < 8; ++block)
        f.play();

    EXPECT_EQ (f.processor->meters.correlation.load(), 1.0f);
    EXPECT_FALSE (f.processor->uiFeed.sideShown.load());
    // Uniform noise within ±0.5 has an RMS of about 0.29, or -10.8 dB; the lower limit allows for
    // a meter still rising after 85 ms.
    EXPECT_GT (f.processor->meters.inRms.levelDb.load(), -20.0f);
}

// Every meter reads as it would have without one bad input sample once its own window has
// passed, and no readout is ever non-finite meanwhile.
TEST (AudioCallback, MetersReadNormallyAfterABadSample)
{
    // 1.0e30 is finite, but its square overflows a float, so a check for non-finite input alone
    // would not keep it out of an energy sum.
    const float badValues[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 1.0e30f };
    for (const float bad : badValues)
    {
        // Both fixtures move the one clock, so each sees about 21 ms between its own blocks
        // instead of 10.7, still far below the 0.5 s used as a pause.
        Fixture clean (1), hit (1);
        for (auto* f : { &clean, &hit })
        {
            f->setPlain ("shape", 50.0f);
            f->setPlain ("compress", 30.0f);
            f->setPlain ("stereomode", 1.0f);
            f->setPlain ("limiter", 1.0f);
            f->setPlain ("ceiling", -6.0f);
        }

        // 192000 / 512 is 375 blocks. The bad sample falls in block 100, which leaves about 2.9 s
        // for it to pass out of the meters' windows.
        constexpr int blocks = 4 * (int) rate / blockSize;
        for (int block = 0; block < blocks; ++block)
        {
            clean.play();
            hit.play (blockSize, block == 100 ? 77 : -1, bad);

            const auto& m = hit.processor->meters;
            for (const float readout : { m.inRms.levelDb.load(), m.outRms.levelDb.load(), m.correlation.load(), m.inLoudness.momentaryLufs.load(), m.outLoudness.shortTermLufs.load() })
                ASSERT_TRUE (std::isfinite (readout)) << bad << " block " << block;
            for (const float output : { hit.output.getSample (0, 0), hit.output.getSample (1, blockSize - 1) })
                ASSERT_TRUE (std::isfinite (output)) << bad << " block " << block;
        }

        const auto& a = clean.processor->meters;
        const auto& b = hit.processor->meters;
        // Short-term loudness is left out of these comparisons: its 3 s window still reaches back
        // to the bad sample at the end. The output readings get a wider tolerance than the input
        // ones, since they also depend on how the processing reacted.
        EXPECT_NEAR (b.inRms.levelDb.load(), a.inRms.levelDb.load(), 0.01) << bad;
        EXPECT_NEAR (b.outRms.levelDb.load(), a.outRms.levelDb.load(), 0.05) << bad;
        EXPECT_NEAR (b.correlation.load(), a.correlation.load(), 0.01) << bad;
        EXPECT_NEAR (b.inLoudness.momentaryLufs.load(), a.inLoudness.momentaryLufs.load(), 0.01) << bad;
        EXPECT_NEAR (b.outLoudness.momentaryLufs.load(), a.outLoudness.momentaryLufs.load(), 0.05) << bad;
        // Integrated loudness covers the whole run and has no window for the bad sample to leave,
        // so it matches only if that sample hardly counted at all.
        EXPECT_NEAR (b.inLoudness.getIntegratedLoudness(), a.inLoudness.getIntegratedLoudness(), 0.05) << bad;
        EXPECT_NEAR (b.outLoudness.getIntegratedLoudness(), a.outLoudness.getIntegratedLoudness(), 0.05) << bad;
    }
}
