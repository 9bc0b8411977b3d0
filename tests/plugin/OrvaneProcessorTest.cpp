/*
 * Drives the processor as a host would: set parameters, choose a bus layout, prepare, process
 * blocks, then read the latency, tail and engine state. Latency takes two steps: latencySamples
 * holds the new value at once, while getLatencySamples, which the host reads, follows on the
 * message thread. The test thread is that message thread, so pending updates arrive when a test
 * runs the dispatch loop, and a second thread stands in for a host that prepares elsewhere.
 */
#include "plugin/OrvaneProcessor.h"
#include <gtest/gtest.h>
#include <thread>

namespace
{
using Set = juce::AudioChannelSet;

// Parameters take values normalised to 0..1, so the plain value is converted first. An unknown id
// would give a null pointer here.
void setPlain (OrvaneProcessor& processor, const juce::String& id, float value)
{
    auto* p = processor.parameters.getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (value));
}

juce::AudioProcessor::BusesLayout layoutOf (const Set& input, const Set& output)
{
    juce::AudioProcessor::BusesLayout layout;
    // A disabled input adds no bus at all, so the layout has an empty input list and not a bus
    // without channels.
    if (! input.isDisabled())
        layout.inputBuses.add (input);
    layout.outputBuses.add (output);
    return layout;
}
} // namespace

TEST (OrvaneProcessor, AcceptsOnlyMatchingMonoOrStereoLayouts)
{
    OrvaneProcessor processor;
    const std::tuple<Set, Set, bool> rows[] {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::disabled(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::quadraphonic(), Set::quadraphonic(), false },
        { Set::createLCR(), Set::stereo(), false },
    };

    for (const auto& [input, output, accepted] : rows)
        EXPECT_EQ (processor.checkBusesLayoutSupported (layoutOf (input, output)), accepted)
            << input.getDescription() << " -> " << output.getDescription();
}

TEST (OrvaneProcessor, LatencyFollowsVariantAndLimiter)
{
    // Variant 1 adds 4 ms and variant 2 adds 100 ms: 192 and 4800 samples at 48 kHz, and 176.4
    // becomes 176 at 44.1 kHz. The limiter adds 97 samples at 48 kHz and 93 at 44.1 kHz, but
    // nothing with variant 0.
    const std::tuple<double, int, bool, int> rows[] {
        { 48000.0, 0, false, 0 },
        { 48000.0, 1, false, 192 },
        { 48000.0, 2, false, 4800 },
        { 48000.0, 0, true, 0 },
        { 48000.0, 1, true, 289 },
        { 48000.0, 2, true, 4897 },
        { 44100.0, 1, false, 176 },
        { 44100.0, 2, false, 4410 },
        { 44100.0, 1, true, 269 },
        { 44100.0, 2, true, 4503 },
        { 8000.0, 1, true, 32 + 57 },
        { 96000.0, 2, true, 9600 + 145 },
    };

    for (const auto& [rate, variant, limiter, expected] : rows)
    {
        // A new processor for each row keeps a variant or limiter switch of the row before from
        // running on into this one.
        OrvaneProcessor processor;
        setPlain (processor, "variant", (float) variant);
        setPlain (processor, "limiter", limiter ? 1.0f : 0.0f);
        processor.prepareToPlay (rate, 512);

        EXPECT_EQ (processor.computeLatency(), expected) << rate << " variant " << variant << " limiter " << limiter;
        EXPECT_EQ (processor.latencySamples.load(), expected);
        EXPECT_EQ (processor.getLatencySamples(), expected); // told at once on the message thread
        // The tail is the latency in seconds plus 0.05 s; 4800 samples at 48 kHz give 0.15 s.
        EXPECT_NEAR (processor.getTailLengthSeconds(), expected / rate + 0.05, 1.0e-12);
    }
}

TEST (OrvaneProcessor, LatencyCountsTheIncomingSetAndTheLimiterTarget)
{
    OrvaneProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    auto& engine = processor.engine;

    // The engine has two filter sets, and 1 - activeSet is the other one. In switchState 1 the
    // active set decides the latency; in state 2 the other set's variant 2 already counts, giving
    // 4800.
    engine.filterSets[(size_t) engine.activeSet].variant = 0;
    engine.filterSets[(size_t) (1 - engine.activeSet)].variant = 2;
    engine.switchState = 1;
    EXPECT_EQ (processor.computeLatency(), 0);
    engine.switchState = 2;
    EXPECT_EQ (processor.computeLatency(), 4800);

    // While a limiter switch is running its target counts and not its present state: switching on
    // adds 97 samples to the 4800 at once, and switching off removes them at once.
    engine.limiter.on = false;
    engine.limiter.switchRunning = true;
    engine.limiter.switchTarget = true;
    EXPECT_EQ (processor.computeLatency(), 4897);
    engine.limiter.on = true;
    engine.limiter.switchTarget = false;
    EXPECT_EQ (processor.computeLatency(), 4800);
}

TEST (OrvaneProcessor, TailBeforeAndAfterPreparing)
{
    OrvaneProcessor processor;
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), 0.05);

    setPlain (processor, "variant", 2.0f);
    processor.prepareToPlay (48000.0, 256);
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), 0.15);
}

TEST (OrvaneProcessor, PublishIntervalFollowsTheRate)
{
    // The interval is a thirtieth of a second, cut to whole samples and at least 64: 1949 / 30 is
    // 64.97 and gives 64, while 1000 / 30 would be 33 and is raised to 64.
    const std::pair<double, int> rows[] { { 48000.0, 1600 }, { 44100.0, 1470 }, { 96000.0, 3200 }, { 1949.0, 64 }, { 1000.0, 64 } };

    for (const auto& [rate, interval] : rows)
    {
        OrvaneProcessor processor;
        processor.prepareToPlay (rate, 64);
        EXPECT_EQ (processor.publishInterval, interval) << rate;
        EXPECT_EQ (processor.publishCountdown, 0);
    }
}

TEST (OrvaneProcessor, PreparingOffTheMessageThreadTellsTheHostLater)
{
    OrvaneProcessor processor;
    setPlain (processor, "variant", 1.0f);

    std::thread host ([&]
                      { processor.prepareToPlay (48000.0, 512); });
    // The join comes before any check, so the two threads don't touch the processor at the same
    // time.
    host.join();

    EXPECT_EQ (processor.latencySamples.load(), 192);
    EXPECT_EQ (processor.getLatencySamples(), 0);

    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (processor.getLatencySamples(), 192);
}

TEST (OrvaneProcessor, LatencyChangeInABlockReachesTheHostAsynchronously)
{
    OrvaneProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;

    setPlain (processor, "variant", 2.0f);
    // The change needs some blocks to get through, so the loop stops as soon as it shows and gives
    // up after 100 blocks, about half a second.
    for (int i = 0; i < 100 && processor.latencySamples.load() != 4800; ++i)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
    }

    EXPECT_EQ (processor.latencySamples.load(), 4800);
    // The blocks ran on the message thread here, yet the host's value still waits for the dispatch
    // loop. processBlock hands the update over whichever thread calls it.
    EXPECT_EQ (processor.getLatencySamples(), 0);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (processor.getLatencySamples(), 4800);
}

TEST (OrvaneProcessor, BypassedCallsForceBypassOnlyWhileTheyRun)
{
    OrvaneProcessor processor;
    processor.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    buffer.clear();

    processor.processBlockBypassed (buffer, midi);
    // The engine keeps the forced bypass after the call returns, until the next processBlock reads
    // the parameters again. The inBypassedCall flag is already down by then.
    EXPECT_TRUE (processor.engine.settings.bypass);
    EXPECT_FALSE (processor.inBypassedCall);

    processor.processBlock (buffer, midi);
    EXPECT_FALSE (processor.engine.settings.bypass);

    setPlain (processor, "bypass", 1.0f);
    // Here the parameter itself asks for bypass, and preparing carries it into the engine without
    // a block being processed.
    processor.prepareToPlay (48000.0, 64);
    EXPECT_TRUE (processor.engine.settings.bypass);
}

TEST (OrvaneProcessor, PreparesTheEngineForItsChannels)
{
    OrvaneProcessor processor;
    // The layout has to be set before prepareToPlay, which is where the engine takes its channel
    // count.
    ASSERT_TRUE (processor.setBusesLayout (layoutOf (Set::mono(), Set::mono())));
    processor.prepareToPlay (44100.0, 16384);

    EXPECT_EQ (processor.engine.numChannels, 1);
    EXPECT_DOUBLE_EQ (processor.sampleRate.load(), 44100.0);
    EXPECT_EQ (processor.blockSize.load(), 16384);

    ASSERT_TRUE (processor.setBusesLayout (layoutOf (Set::stereo(), Set::stereo())));
    processor.prepareToPlay (48000.0, 32);
    EXPECT_EQ (processor.engine.numChannels, 2);
}

TEST (OrvaneProcessor, OneProgramNamedDefault)
{
    OrvaneProcessor processor;
    EXPECT_EQ (processor.getNumPrograms(), 1);
    processor.setCurrentProgram (3);
    processor.changeProgramName (0, "Other");
    EXPECT_EQ (processor.getCurrentProgram(), 0);

    // Indices outside the one program, negative ones included, give the same name, and the rename
    // above had no effect.
    for (int index : { 0, 1, -1, 99 })
        EXPECT_EQ (processor.getProgramName (index), "Default");

    EXPECT_EQ (processor.getName(), "VELMORA");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_TRUE (processor.hasEditor());
}

TEST (OrvaneProcessor, DestroyingWithAPendingLatencyUpdateIsSafe)
{
    auto processor = std::make_unique<OrvaneProcessor>();
    setPlain (*processor, "variant", 1.0f);
    std::thread host ([&]
                      { processor->prepareToPlay (48000.0, 512); });
    host.join();

    // Without a pending update the rest would prove nothing. The dispatch loop runs after the
    // destruction, so a message that still pointed at the processor would touch freed memory.
    EXPECT_TRUE (processor->latencyHandover.isPending());
    processor.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}
