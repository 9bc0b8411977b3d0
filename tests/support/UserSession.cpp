/*
 * Two fixed-seed stress sessions, one driving the whole processor and one driving the bare engine,
 * both fed by the same noise source, block-size table and switch schedule. The processor session
 * swaps in a hand-driven clock, takes two state snapshots, starts a thread that keeps restoring
 * them, then loops over blocks: change parameters, disturb playback, fill a buffer, process it
 * inside the caller's wrap, advance the clock. The engine session has no clock and no second
 * thread, and puts its settings straight into the engine inside wrap. Seeds and schedules depend
 * on the block number alone, so a run repeats except for the timing of the restores.
 */
#include "UserSession.h"

#include "engine/BalanceEngine.h"
#include "plugin/OrvaneProcessor.h"

#include <atomic>
#include <random>
#include <thread>

namespace testsupport
{
namespace
{
    constexpr double rate = 48000.0;
    constexpr int maxBlock = 512;
    // Indexed by block number modulo 8. The largest entry equals maxBlock, the size both sessions
    // prepare for, so a larger entry needs a larger maxBlock too.
    constexpr int blockSizes[] { 512, 37, 512, 1, 0, 200, 512, 511 };

    // Atomic because the processor reads it through a plain function pointer, from whichever
    // thread asks, while the session moves it on.
    std::atomic<int64_t> sessionNow { 1000 };

    int64_t sessionCounter() { return sessionNow.load(); }

    void advanceClock (int numSamples, double seconds = 0.0)
    {
        // Ticks are audio time plus extra seconds, cut to a whole number. With a counter of
        // 1,000,000 ticks per second, 512 samples are 512 / 48000 s, which adds 10666 ticks.
        const auto ticksPerSecond = GapGuard::performanceCounterFrequency();
        sessionNow += (int64_t) ((numSamples / rate + seconds) * ticksPerSecond);
    }

    // Hot noise with quiet stretches, so the limiter and the make-up both work.
    struct Signal
    {
        void fill (float* const* channels, int numChannels, int numSamples, int block)
        {
            // Blocks 0 to 29 of each 40 peak near 2.0, twice full scale, and blocks 30 to 39 near
            // 0.01, about -40 dB.
            const float level = block % 40 < 30 ? 2.0f : 0.01f;
            for (int ch = 0; ch < numChannels; ++ch)
                for (int i = 0; i < numSamples; ++i)
                    channels[ch][i] = level * noise (random);
        }

        std::mt19937 random { 25 };
        std::uniform_real_distribution<float> noise { -1.0f, 1.0f };
    };

    void setPlain (OrvaneProcessor& processor, const juce::String& id, float value)
    {
        // The value is in the parameter's own units, while the host call takes 0 to 1, hence the
        // conversion.
        auto* p = processor.parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    void setUsersSettings (OrvaneProcessor& processor)
    {
        setPlain (processor, "shape", 50.0f);
        setPlain (processor, "compress", 50.0f);
        setPlain (processor, "limiter", 1.0f);
        setPlain (processor, "ceiling", -1.0f);
        setPlain (processor, "stereomode", 1.0f);
        setPlain (processor, "variant", 2.0f);
    }

    juce::MemoryBlock stateOf (OrvaneProcessor& processor)
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        return state;
    }

    // Restores the given states in turn until stopped, as a host may from its own thread.
    struct RestoringThread
    {
        RestoringThread (OrvaneProcessor& p, juce::MemoryBlock first, juce::MemoryBlock second)
            : states { std::move (first), std::move (second) }, thread ([this, &p]
                                                                        {
                for (int k = 0; ! stop.load(); ++k)
                {
                    // Even k takes the first state and odd k the second, so successive restores
                    // keep flipping the settings that differ between them.
                    const auto& state = states[(size_t) k % 2];
                    p.setStateInformation (state.getData(), (int) state.getSize());
                    std::this_thread::sleep_for (std::chrono::milliseconds (3));
                } })
        {
        }

        ~RestoringThread()
        {
            // The flag has to be set before the join, because the loop ends on nothing else. The
            // wait is at most one restore and one 3 ms sleep.
            stop = true;
            thread.join();
        }

        std::array<juce::MemoryBlock, 2> states;
        std::atomic<bool> stop { false };
        // Declared last, since members are built in declaration order and the thread reads states
        // and stop as soon as it starts.
        std::thread thread;
    };

    bool isScripted (const juce::String& id)
    {
        // Parameters the random phase leaves alone. Bypass is listed although switchAt does not
        // set it: a random bypass would silence much of the processing under test, and the session
        // makes its bypassed calls directly.
        return id == "variant" || id == "limiter" || id == "stereomode" || id == "widthbass" || id == "motion" || id == "bypass";
    }

    // The switches users make, each at its own pace; the stereo mode and Bloom less often.
    template <typename Set>
    void switchAt (int block, Set&& set)
    {
        // set is called for each switch in each block, and its last argument says whether the
        // change is due now. At block 14 the variant is due with (14 / 7) % 3 = 2, at block 21 it
        // returns to 0, and at block 15 it is not due.
        set ("variant", (float) ((block / 7) % 3), block % 7 == 0);
        set ("limiter", (float) ((block / 5) % 2), block % 5 == 0);
        set ("stereomode", (float) ((block / 11) % 2), block % 11 == 0);
        set ("widthbass", (float) ((block / 13) % 2), block % 13 == 0);
        set ("motion", (float) ((block / 17) % 2), block % 17 == 0);
    }
} // namespace

void playUserSession (OrvaneProcessor& processor, const RealtimeWrap& wrap)
{
    processor.setNonRealtime (false);
    // From here the processor's gap timing follows advanceClock rather than real time, so a slow
    // test machine adds no gaps of its own.
    processor.gapGuard.ticks = &sessionCounter;
    setUsersSettings (processor);
    // The two snapshots differ in variant, limiter and stereo mode. The user's settings are put
    // back after the second one, so playback starts from them.
    const auto usersState = stateOf (processor);
    setPlain (processor, "variant", 0.0f);
    setPlain (processor, "limiter", 0.0f);
    setPlain (processor, "stereomode", 0.0f);
    const auto otherState = stateOf (processor);
    setUsersSettings (processor);

    juce::AudioBuffer<float> storage (processor.getTotalNumInputChannels(), maxBlock);
    juce::MidiBuffer midi;
    Signal signal;
    std::mt19937 random { 7 };
    std::uniform_real_distribution<float> unit { 0.0f, 1.0f };
    // Starts restoring at once, so both snapshots must be taken before it. Being the last local
    // declared outside the loop, it is destroyed first, and the thread is joined before the
    // function returns.
    const RestoringThread restores (processor, usersState, otherState);

    constexpr int blocks = 3000;
    for (int block = 0; block < blocks; ++block)
    {
        // The first third as users run it, switches only; then random values as well.
        if (block >= blocks / 3)
        {
            for (auto* parameter : processor.getParameters())
                if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter); withId != nullptr && ! isScripted (withId->paramID))
                    parameter->setValueNotifyingHost (unit (random));
            setPlain (processor, "width", 200.0f * unit (random));
        }
        switchAt (block, [&] (const char* id, float value, bool now)
                  { if (now) setPlain (processor, id, value); });

        // First at block 96: the clock jumps half a second with no audio processed, which is how a
        // gap looks to the processor.
        if (block % 97 == 96)
            advanceClock (0, 0.5); // a dropout or a transport restart
        if (block % 89 == 88)
            processor.reset(); // a host's stop and start with no gap
        if (block == blocks / 2)
            processor.prepareToPlay (rate, maxBlock);

        const int n = blockSizes[(size_t) block % std::size (blockSizes)];
        // Refers to the samples in storage instead of owning any, so a new length per block needs
        // no new sample memory. It is built outside wrap, which leaves just the processing call
        // inside.
        juce::AudioBuffer<float> buffer (storage.getArrayOfWritePointers(), storage.getNumChannels(), n);
        signal.fill (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), n, block);
        const bool bypassed = block % 23 == 22;
        wrap ([&]
              {
                  if (bypassed)
                      processor.processBlockBypassed (buffer, midi);
                  else
                      processor.processBlock (buffer, midi); });
        // The clock moves by exactly the audio just played, so consecutive blocks look gapless and
        // the block of 0 samples does not move it.
        advanceClock (n);
    }
}

void playEngineSession (const RealtimeWrap& wrap)
{
    ov::BalanceEngine engine;
    engine.prepare (rate, maxBlock, 2);
    ov::EngineSettings settings;
    settings.shape = settings.compress = 0.5f;
    settings.musical = true;

    juce::AudioBuffer<float> storage (2, maxBlock);
    Signal signal;
    std::mt19937 random { 11 };
    std::uniform_real_distribution<float> unit { 0.0f, 1.0f };

    for (int block = 0; block < 2000; ++block)
    {
        switchAt (block, [&] (const juce::String& id, float value, bool now)
                  {
                      if (! now)
                          return;
                      // Switch values arrive as floats: the variant is 0, 1 or 2 and is cast, the
                      // others are 0 or 1 and are split at 0.5. The last branch is reached by
                      // "motion" alone.
                      const bool on = value > 0.5f;
                      if (id == "variant")
                          settings.variant = (int) value;
                      else if (id == "limiter")
                          settings.limiter = on;
                      else if (id == "stereomode")
                          settings.midSide = on;
                      else if (id == "widthbass")
                          settings.bloom = on;
                      else
                          settings.musical = on; });
        settings.shape = unit (random);
        settings.compress = unit (random);
        settings.speed = unit (random);
        // unit runs from 0 up to 1, so tilt covers -3 to 3, the ceiling -12 to 0 dB, the output -6
        // to 6 dB and a node's gain -12 to 12 dB.
        settings.tilt = 6.0f * unit (random) - 3.0f;
        settings.width = 2.0f * unit (random);
        settings.ceilingDb = -12.0f * unit (random);
        settings.outputDb = 12.0f * unit (random) - 6.0f;
        // One node changes per block, in turn, and the rest keep the gain they were last given.
        settings.nodes[(size_t) block % ov::numEqNodes].gainDb = 24.0f * unit (random) - 12.0f;
        settings.bypass = block % 29 == 28;

        const int n = blockSizes[(size_t) block % std::size (blockSizes)];
        signal.fill (storage.getArrayOfWritePointers(), 2, n, block);
        const bool pause = block % 97 == 96;
        wrap ([&]
              {
                  engine.setSettings (settings);
                  // The settings go in first, then a pause clears the engine's memory, and then
                  // audio runs, so the block after a pause already uses the new values. All of it
                  // counts as one piece of wrapped work.
                  if (pause)
                  {
                      engine.clearSignalMemory();
                      engine.restartBypassFromDry();
                  }
                  engine.process (storage.getArrayOfWritePointers(), 2, n); });
    }
}
} // namespace testsupport
