#include <gtest/gtest.h>

#include "plugin/OrvaneProcessor.h"
#include "support/UserSession.h"

// RealtimeSanitizer's runtime: inside enter/exit any allocation, free, lock, sleep or blocking
// system call on this thread prints its stack and ends the process with status 1.
extern "C" void __rtsan_init();
extern "C" void __rtsan_realtime_enter();
extern "C" void __rtsan_realtime_exit();

namespace
{
void underRealtimeChecks (const std::function<void()>& work)
{
    __rtsan_realtime_enter();
    work();
    __rtsan_realtime_exit();
}

struct RealtimeChecks : ::testing::Environment
{
    void SetUp() override { __rtsan_init(); }
};

const auto* const checks = ::testing::AddGlobalTestEnvironment (new RealtimeChecks);
} // namespace

TEST (RealtimeSafety, ProcessBlockInTheSessionsUsersPlay)
{
    for (const int channels : { 2, 1 })
    {
        OrvaneProcessor processor;
        if (channels == 1)
        {
            ASSERT_TRUE (processor.setBusesLayout ({ { juce::AudioChannelSet::mono() }, { juce::AudioChannelSet::mono() } }));
        }
        processor.setRateAndBufferSizeDetails (48000.0, 512);
        processor.prepareToPlay (48000.0, 512);
        testsupport::playUserSession (processor, underRealtimeChecks);

        // The latency still reaches the host, from the message thread.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        EXPECT_EQ (processor.getLatencySamples(), processor.latencySamples.load());
    }
}

TEST (RealtimeSafety, EngineProcessWithRandomSettings)
{
    testsupport::playEngineSession (underRealtimeChecks);
}
