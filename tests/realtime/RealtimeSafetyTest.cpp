#include <gtest/gtest.h>

#include "plugin/OrvaneProcessor.h"
#include "support/UserSession.h"

#include <atomic>
#include <random>
#include <thread>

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

// Starts or ends the checks from inside JUCE's listener calls, which run under locks of JUCE's
// own that no plug-in can avoid (the parameter's, the parameter state's). Each list is called
// newest first: added before the editor, one of these ends the checks; added after, another
// starts them, so every listener the editor adds runs under them.
struct ChecksInListeners : juce::AudioProcessorParameter::Listener,
                           juce::AudioProcessorValueTreeState::Listener,
                           juce::AudioProcessorListener
{
    ChecksInListeners (OrvaneProcessor& p, void (*checksAction)())
        : processor (p), action (checksAction)
    {
        for (auto* parameter : processor.getParameters())
        {
            parameter->addListener (this);
            processor.parameters.addParameterListener (dynamic_cast<juce::AudioProcessorParameterWithID&> (*parameter).paramID, this);
        }
        processor.addListener (this);
    }

    ~ChecksInListeners() override
    {
        processor.removeListener (this);
        for (auto* parameter : processor.getParameters())
        {
            processor.parameters.removeParameterListener (dynamic_cast<juce::AudioProcessorParameterWithID&> (*parameter).paramID, this);
            parameter->removeListener (this);
        }
    }

    void parameterValueChanged (int, float) override { act(); }
    void parameterChanged (const juce::String&, float) override { act(); }
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { act(); }
    void parameterGestureChanged (int, bool) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    void act()
    {
        if (std::this_thread::get_id() == checkedThread.load())
            action();
    }

    OrvaneProcessor& processor;
    void (*action)();
    std::atomic<std::thread::id> checkedThread;
};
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

// A host delivers automation on its audio thread, also while the editor is open.
TEST (RealtimeSafety, HostAutomationWithTheEditorOpen)
{
    OrvaneProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    ChecksInListeners ends (processor, __rtsan_realtime_exit);
    const std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    ASSERT_NE (editor, nullptr);
    ChecksInListeners starts (processor, __rtsan_realtime_enter);

    std::atomic<bool> done { false };
    std::thread audio ([&]
                       {
        starts.checkedThread = ends.checkedThread = std::this_thread::get_id();
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        std::mt19937 random { 5 };
        std::uniform_real_distribution<float> unit { 0.0f, 1.0f };
        for (int block = 0; block < 400; ++block)
        {
            for (auto* parameter : processor.getParameters())
                parameter->setValueNotifyingHost (unit (random));
            buffer.clear();
            underRealtimeChecks ([&] { processor.processBlock (buffer, midi); });
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        done = true; });

    // The message thread meanwhile hands the changes to the page.
    while (! done)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    audio.join();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
}
