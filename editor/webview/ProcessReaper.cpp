/*
 * Puts child processes that are still running on a list and polls it with a timer until each has
 * been collected, so none stays behind as a zombie.
 */
#include "editor/webview/ProcessReaper.h"

#include <csignal>
#include <sys/wait.h>

namespace ovweb
{
JUCE_IMPLEMENT_SINGLETON (ProcessReaper)

namespace
{
    constexpr juce::uint32 killAfterMs = 2000;

    bool collected (pid_t pid)
    {
        // ECHILD means there is no such child to wait for any more, for instance because it was
        // collected elsewhere, so it counts as done.
        const auto result = waitpid (pid, nullptr, WNOHANG);
        return result == pid || (result < 0 && errno == ECHILD);
    }
} // namespace

void ProcessReaper::reap (pid_t pid)
{
    if (pid <= 0 || collected (pid))
        return;

    auto* reaper = getInstance();
    reaper->children.push_back ({ pid, juce::Time::getMillisecondCounter(), false });
    reaper->startTimer (50);
}

void ProcessReaper::timerCallback()
{
    const auto now = juce::Time::getMillisecondCounter();

    std::erase_if (children, [now] (Child& child)
                   {
        // A killed child stays listed until a later poll collects it.
        if (collected (child.pid))
            return true;
        if (! child.killed && now - child.since > killAfterMs)
        {
            kill (child.pid, SIGKILL);
            child.killed = true;
        }
        return false; });

    if (children.empty())
        stopTimer();
}

ProcessReaper::~ProcessReaper()
{
    for (const auto& child : children)
    {
        kill (child.pid, SIGKILL);
        // Blocks until the child is gone, which SIGKILL brings about.
        waitpid (child.pid, nullptr, 0);
    }
    clearSingletonInstance();
}
} // namespace ovweb
