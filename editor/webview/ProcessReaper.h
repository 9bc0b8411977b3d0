#pragma once

#include <juce_events/juce_events.h>

#include <sys/types.h>

namespace ovweb
{
// Collects the helper processes that were told to quit, without a SIGCHLD handler (the
// host owns signals): polls waitpid, kills what has not gone after two seconds, and kills
// and collects whatever is left when JUCE shuts down.
class ProcessReaper : private juce::Timer,
                      private juce::DeletedAtShutdown
{
public:
    static void reap (pid_t);

    ~ProcessReaper() override;
    JUCE_DECLARE_SINGLETON_SINGLETHREADED (ProcessReaper, false)

private:
    ProcessReaper() = default;
    void timerCallback() override;

    struct Child
    {
        pid_t pid;
        juce::uint32 since;
        bool killed;
    };
    std::vector<Child> children;
};
} // namespace ovweb
