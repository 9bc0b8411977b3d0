#include "HostFixture.h"

#include <atomic>
#include <thread>

// A host restoring state again and again from a thread of its own while audio runs: with the
// editor closed every such call is off the plug-in's message thread.
TEST_F (HostTest, ThousandsOfRestoresFromAHostThread)
{
    set ("shape", "20");
    set ("variant", "Master");
    set ("limiter", "On");
    settle();
    juce::MemoryBlock first;
    plugin().getStateInformation (first);
    const auto shapeInFirst = param ("shape").getValue(), stereoInFirst = param ("stereomode").getValue();

    set ("shape", "80");
    set ("stereomode", "M/S");
    settle();
    juce::MemoryBlock second;
    plugin().getStateInformation (second);

    constexpr int restores = 5000;
    std::atomic<bool> done { false };
    std::thread hostThread ([&]
                            {
                                for (int i = 0; i < restores; ++i)
                                {
                                    const auto& state = i % 2 == 0 ? second : first;
                                    plugin().setStateInformation (state.getData(), (int) state.getSize());
                                }
                                done = true; });

    juce::AudioBuffer<float> buffer (plugin().getTotalNumInputChannels(), 512);
    juce::MidiBuffer midi;
    while (! done)
    {
        buffer.clear();
        plugin().processBlock (buffer, midi);
        host::pumpMessages (1);
    }
    hostThread.join();
    settle();

    // The last restore was the first state.
    EXPECT_NEAR (param ("shape").getValue(), shapeInFirst, 1.0e-4f);
    EXPECT_NEAR (param ("stereomode").getValue(), stereoInFirst, 1.0e-4f);
}
