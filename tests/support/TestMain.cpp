#include "TemporaryUserFolders.h"
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <clocale>

namespace
{
// JUCE objects such as the parameter state start timers, so the whole binary runs with
// one message manager; assertions are turned into test failures.
struct JuceEnvironment : ::testing::Environment
{
    void SetUp() override { juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { juce.reset(); }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};

struct FailingLogger : juce::Logger
{
    void logMessage (const juce::String& message) override
    {
        if (message.contains ("JUCE Assertion failure"))
            ADD_FAILURE() << message;
        std::cerr << message << '\n';
    }
};
} // namespace

int main (int argc, char** argv)
{
    // Like a GTK host: the locale comes from the environment (LC_ALL, LANG), so the tests run
    // under a user's number and letter-case rules when CTest sets them.
    std::setlocale (LC_ALL, "");
    const TemporaryUserFolders userFolders;
    ::testing::InitGoogleTest (&argc, argv);
    FailingLogger logger;
    juce::Logger::setCurrentLogger (&logger);
    ::testing::AddGlobalTestEnvironment (new JuceEnvironment);
    const int result = RUN_ALL_TESTS();
    juce::Logger::setCurrentLogger (nullptr);
    return result;
}
