/*
 * Pins the sizes, ramp lengths, ballistics and start-up state that a BalanceEngine takes from
 * prepare and setSettings, by reading its fields directly; no audio is processed. The order is a
 * fresh engine, prepare, then setSettings where a test needs it, after which the chains, filter
 * sets, smoothers and limiter are inspected. Ramps are measured on copies of the smoothers, so a
 * measurement leaves the engine as it was. Settings that arrive before any block has run are
 * expected to reach the active filter set without a ramp.
 */
#include <gtest/gtest.h>

#include "engine/BalanceEngine.h"

#include <cmath>

namespace
{
// Samples a smoother takes to reach a new target.
int rampLength (juce::SmoothedValue<float> smoother)
{
    // The smoother came in by value, so the engine's own one does not move. Adding 1 to the target
    // guarantees a real change: setting a target equal to the current one starts no ramp and would
    // count 0 steps.
    smoother.setTargetValue (smoother.getTargetValue() + 1.0f);
    int steps = 0;
    while (smoother.isSmoothing())
    {
        smoother.getNextValue();
        ++steps;
    }
    return steps;
}

ov::EngineSettings musicalAt (float speed)
{
    ov::EngineSettings s;
    s.musical = true;
    s.speed = speed;
    return s;
}
} // namespace

TEST (BalanceEngine, PreparationSizesFollowTheRate)
{
    struct Case
    {
        // Times are what stays constant here, not sample counts. At 48000 Hz the short delay is
        // 192 samples (4 ms), the FIR half length 4800 (100 ms), the look-ahead 48 (1 ms) and the
        // make-up ramp 7200 (150 ms). The crossfade is 30 ms taken to the nearest multiple of 32:
        // at 44100 Hz, 1323 becomes 41 x 32 = 1312. The long FFT stops growing at 32768, so 192000
        // and 384000 Hz share it while their hops still differ.
        double rate;
        int longSize, longHop, shortSize, shortHop, shortDelay, firHalfLength, lookAhead, crossfade, makeup;
    };

    for (const auto& c : { Case { 8000, 1024, 170, 256, 42, 32, 800, 8, 256, 1200 },
                           Case { 44100, 8192, 939, 2048, 234, 176, 4410, 44, 1312, 6615 },
                           Case { 48000, 8192, 1022, 2048, 254, 192, 4800, 48, 1440, 7200 },
                           Case { 96000, 16384, 2045, 4096, 509, 384, 9600, 96, 2880, 14400 },
                           Case { 192000, 32768, 4090, 8192, 1018, 768, 19200, 192, 5760, 28800 },
                           Case { 384000, 32768, 8179, 16384, 2035, 1536, 38400, 384, 11520, 57600 } })
    {
        ov::BalanceEngine engine;
        engine.prepare (c.rate, 512, 2);
        SCOPED_TRACE (c.rate);

        for (const auto& chain : engine.chains)
        {
            // Both slots of both chains are checked, since a slot left at an old size would only
            // show once it came into use.
            for (size_t slot = 0; slot < 2; ++slot)
            {
                EXPECT_EQ (chain.longAnalysers[slot].fftSize, c.longSize);
                EXPECT_EQ (chain.longAnalysers[slot].baseHop, c.longHop);
                EXPECT_EQ (chain.shortAnalysers[slot].fftSize, c.shortSize);
                EXPECT_EQ (chain.shortAnalysers[slot].baseHop, c.shortHop);
                EXPECT_EQ (chain.bellGains[slot].size(), 96u);
                EXPECT_EQ (chain.slowLevels[slot].size(), 128u);
            }
        }

        EXPECT_EQ (engine.outputAnalysers[0].fftSize, c.longSize);
        EXPECT_EQ (engine.longHop, c.longHop);
        EXPECT_EQ (engine.shortDelay, c.shortDelay);
        EXPECT_EQ (engine.firHalfLength, c.firHalfLength);
        EXPECT_EQ (engine.limiter.averageLength, c.lookAhead);
        EXPECT_EQ (engine.limiter.lookAheadDelay, c.lookAhead + 49);
        EXPECT_EQ (engine.crossfadeLength, c.crossfade);
        EXPECT_EQ (rampLength (engine.filterSets[0].makeupRamp), c.makeup);
        EXPECT_EQ (rampLength (engine.filterSets[1].makeupRamp), c.makeup);
        // A delay of N samples needs N + 1 places: the newest sample and the N before it. At 48000
        // Hz that is 193 here and 4801 for the dry ring.
        EXPECT_EQ (engine.filterSets[0].delayLines[1].buffer.size(), (size_t) c.shortDelay + 1);
        EXPECT_EQ (engine.dryRing[1].buffer.size(), (size_t) c.firHalfLength + 1);
        EXPECT_EQ (engine.filterGrid.numBands, 96);
        EXPECT_EQ (engine.controlGrid.numBands, 40);
        EXPECT_TRUE (engine.prepared);
    }
}

TEST (BalanceEngine, SmoothersHaveTheirRampLengthsAndRestartOnEveryPreparation)
{
    ov::BalanceEngine engine;
    engine.prepare (48000.0, 512, 2);
    // At 48000 Hz these are 30 ms for width and Bloom, 20 ms for output gain and level match, and
    // 40 ms for bypass.
    EXPECT_EQ (rampLength (engine.width.widthAmount), 1440);
    EXPECT_EQ (rampLength (engine.bloom.mix), 1440);
    EXPECT_EQ (rampLength (engine.outputGain), 960);
    EXPECT_EQ (rampLength (engine.levelMatchRamp), 960);
    EXPECT_EQ (rampLength (engine.bypassMix), 1920);

    // Each value differs from its neutral one, so a smoother that the second prepare forgot to
    // restart would show.
    ov::EngineSettings s;
    s.width = 2.0f;
    s.bypass = true;
    s.outputDb = -6.0f;
    s.bloom = true;
    engine.setSettings (s);
    EXPECT_TRUE (engine.bypassMix.isSmoothing());

    engine.prepare (48000.0, 512, 2);
    // The stored settings still ask for width 2, bypass and -6 dB, yet the current values are back
    // at neutral. Bloom is the exception: its mix is already at 1.
    EXPECT_EQ (engine.width.widthAmount.getCurrentValue(), 1.0f);
    EXPECT_EQ (engine.bypassMix.getCurrentValue(), 0.0f);
    EXPECT_FALSE (engine.bypassMix.isSmoothing());
    EXPECT_EQ (engine.outputGain.getCurrentValue(), 1.0f);
    EXPECT_EQ (engine.bloom.mix.getCurrentValue(), 1.0f) << "the Bloom mix jumps to its target";
    EXPECT_TRUE (engine.settings.bypass) << "settings survive a preparation";
}

TEST (BalanceEngine, ChannelCountsBecomeOneOrTwoAndEverySlotIsPrepared)
{
    // A count of 0 is raised to 1 and 6 is cut to 2. The second chain, slot and filter set are
    // read even for mono, because their preparation must not depend on the channel count.
    for (const auto& [given, expected] : { std::pair { 0, 1 }, std::pair { 1, 1 }, std::pair { 2, 2 }, std::pair { 6, 2 } })
    {
        ov::BalanceEngine engine;
        engine.prepare (48000.0, 512, given);
        EXPECT_EQ (engine.numChannels, expected) << given;
        EXPECT_EQ (engine.chains[1].shortAnalysers[1].fftSize, 2048) << given;
        EXPECT_EQ (engine.filterSets[1].bellBanks[1].numBands, 96) << given;
    }
}

TEST (BalanceEngine, BallisticsFollowSpeedAndMotion)
{
    ov::BalanceEngine engine;
    engine.prepare (48000.0, 512, 2);
    // Bound once and read after each setSettings, so these references follow the live analysers;
    // the engine must stay in place while they are used.
    const auto& longAnalyser = engine.chains[0].longAnalysers[0];
    const auto& shortAnalyser = engine.chains[1].shortAnalysers[1];

    engine.setSettings (musicalAt (1.5f)); // beyond full Speed counts as full Speed
    EXPECT_FLOAT_EQ (longAnalyser.attackMs, 6.0f);
    EXPECT_FLOAT_EQ (longAnalyser.releaseMs, 140.0f);
    EXPECT_FLOAT_EQ (shortAnalyser.attackMs, 15.0f);
    EXPECT_FLOAT_EQ (shortAnalyser.slowMs, 600.0f);
    EXPECT_EQ (shortAnalyser.hop, 254);
    EXPECT_FALSE (shortAnalyser.plainTracking);
    EXPECT_FLOAT_EQ (engine.filterSets[0].bellBanks[1].attackMs, 4.0f);
    EXPECT_FLOAT_EQ (engine.filterSets[1].bellBanks[0].releaseMs, 150.0f);

    auto linear = musicalAt (1.0f);
    linear.musical = false; // Motion alone changes: takes effect at once
    engine.setSettings (linear);
    EXPECT_NEAR (longAnalyser.attackMs, 10.0f, 1.0e-3f);
    EXPECT_NEAR (longAnalyser.slowMs, 20.0f, 1.0e-3f);
    EXPECT_NEAR (longAnalyser.factorCap, 1.25f, 1.0e-5f);
    EXPECT_NEAR (shortAnalyser.releaseMs, 10.0f, 1.0e-3f);
    // Linear motion halves the short hop, 254 to 127, so frames come twice as often. The return to
    // Musical below must restore 254.
    EXPECT_EQ (shortAnalyser.hop, 127);
    EXPECT_TRUE (shortAnalyser.plainTracking);
    EXPECT_NEAR (engine.filterSets[0].bellBanks[0].attackMs, 15.0f, 1.0e-4f);
    EXPECT_NEAR (engine.filterSets[0].bellBanks[0].releaseMs, 5.0f, 1.0e-3f);

    engine.setSettings (musicalAt (0.5f));
    EXPECT_FLOAT_EQ (longAnalyser.attackMs, 78.0f);
    EXPECT_EQ (shortAnalyser.hop, 254);
    // The step from 0.5 is 0.00005, too small to count as a change of Speed, so the attack stays
    // at 78 ms.
    engine.setSettings (musicalAt (0.50005f)); // below the resolution of the check
    EXPECT_FLOAT_EQ (longAnalyser.attackMs, 78.0f);

    // Read after all the Speed and Motion changes above: the output analysers keep fixed
    // ballistics whatever the settings say.
    for (const auto& analyser : engine.outputAnalysers)
    {
        EXPECT_FLOAT_EQ (analyser.attackMs, 30.0f);
        EXPECT_FLOAT_EQ (analyser.releaseMs, 150.0f);
        EXPECT_FLOAT_EQ (analyser.slowMs, 600.0f);
        EXPECT_FLOAT_EQ (analyser.factorCap, 3.0f);
        EXPECT_FALSE (analyser.transientsOn);
    }
}

TEST (BalanceEngine, ResetOffsetsTheHopPhaseByInstance)
{
    struct Case
    {
        double rate;
        float phase;
        int offset;
    };

    // Offsets are whole blocks of 32 samples: 608 is 19 blocks and 960 is 30. Even a phase of 1
    // stays below the long hop of 1022, so the counter never starts at or past a boundary. At 2000
    // Hz the same kind of phase gives no offset at all.
    for (const auto& c : { Case { 48000.0, 0.0f, 0 }, Case { 48000.0, 0.6180339887498949f, 608 }, Case { 48000.0, 1.0f, 32 * 30 }, Case { 2000.0, 0.618f, 0 } })
    {
        ov::BalanceEngine engine;
        // The phase has to be set before prepare, which puts it into the hop counters; no later
        // call in this test would do so.
        engine.analysisPhase = c.phase;
        engine.prepare (c.rate, 512, 2);
        EXPECT_EQ (engine.chains[1].longAnalysers[1].hopCounter, c.offset) << c.rate << " " << c.phase;
        EXPECT_EQ (engine.outputAnalysers[0].hopCounter, c.offset) << c.rate << " " << c.phase;
    }
}

TEST (BalanceEngine, SettingsBeforeTheFirstBlockGoStraightToTheActiveSet)
{
    ov::BalanceEngine engine;
    engine.prepare (48000.0, 512, 2);

    ov::EngineSettings s;
    s.variant = 7; // clamped
    s.midSide = true;
    s.limiter = true;
    s.musical = true;
    s.autoGain = false;
    // Values planted by hand in place of an analysis result. With these settings the active set
    // reads chain 1, so 2.0 and 4.0 should turn up in it.
    engine.chains[1].makeupGain = 2.0f;
    engine.chains[1].bellGains[0][10] = 4.0f;
    engine.setSettings (s);

    // The reference is kept across the next setSettings, so the checks after it also require the
    // same set to be updated in place rather than a crossfade to the other one.
    const auto& active = engine.filterSets[(size_t) engine.activeSet];
    EXPECT_EQ (engine.settings.variant, 2);
    EXPECT_EQ (active.variant, 2);
    EXPECT_EQ (active.midSide, 1);
    EXPECT_TRUE (engine.limiter.on);
    EXPECT_FALSE (engine.limiter.switchRunning);
    EXPECT_EQ (active.makeupRamp.getCurrentValue(), 1.0f) << "Musical motion without Auto Gain applies no make-up";
    EXPECT_EQ (active.bellBanks[0].currentDb[10], 4.0f) << "the gains are taken at once";

    s.autoGain = true;
    engine.setSettings (s);
    EXPECT_EQ (active.makeupRamp.getCurrentValue(), 2.0f);
    EXPECT_FALSE (active.makeupRamp.isSmoothing());

    // A mono engine never works in M/S.
    ov::BalanceEngine mono;
    // The settings still carry midSide = true; one channel is enough reason to ignore it.
    mono.prepare (48000.0, 512, 1);
    mono.setSettings (s);
    EXPECT_EQ (mono.filterSets[(size_t) mono.activeSet].midSide, 0);
}

TEST (BalanceEngine, IdenticalSettingsRetargetNothing)
{
    ov::BalanceEngine engine;
    engine.prepare (48000.0, 512, 2);
    ov::EngineSettings s;
    s.outputDb = -3.0f;
    s.width = 0.5f;
    engine.setSettings (s);
    // Cleared by hand so that the repeated call is not handled as one made before the first block.
    engine.applyDirectly = false;

    // 100 steps leave both ramps under way, as they last 960 and 1440 samples at this rate.
    for (int i = 0; i < 100; ++i)
        engine.outputGain.getNextValue(), engine.width.widthAmount.getNextValue();
    const auto gainBefore = engine.outputGain, widthBefore = engine.width.widthAmount;

    // Half-way through their ramps a repeat of the same settings must not restart them.
    engine.setSettings (s);
    auto gainAfter = engine.outputGain, widthAfter = engine.width.widthAmount;
    auto gainExpected = gainBefore, widthExpected = widthBefore;
    // Compared exactly, sample by sample. A restart would spread the remaining distance over a
    // full new ramp, so the very first values would differ. The 1000 steps also run past the end
    // of the gain ramp, which has 860 left.
    for (int i = 0; i < 1000; ++i)
    {
        ASSERT_EQ (gainAfter.getNextValue(), gainExpected.getNextValue()) << i;
        ASSERT_EQ (widthAfter.getNextValue(), widthExpected.getNextValue()) << i;
    }
}
