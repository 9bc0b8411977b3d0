#pragma once

#include <atomic>
#include <functional>
#include <juce_events/juce_events.h>

namespace ov
{
// True when a message manager exists and the caller runs on its thread; never creates one.
inline bool existsAndIsMessageThread()
{
    const auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    return manager != nullptr && manager->isThisTheMessageThread();
}

// Runs a callback on the message thread soon after trigger; destroying it cancels a pending run.
class MessageThreadCallback : private juce::AsyncUpdater
{
public:
    explicit MessageThreadCallback (std::function<void()> fn)
        : callback (std::move (fn)) {}
    ~MessageThreadCallback() override { cancelPendingUpdate(); }

    void trigger() { triggerAsyncUpdate(); }

private:
    void handleAsyncUpdate() override { callback(); }

    std::function<void()> callback;
};

// Runs a callback on the message thread soon after a real-time thread asks for it. Asking is one
// atomic store: no lock, no allocation, no system call (an AsyncUpdater posts a message, which
// takes a mutex, writes to a pipe and may allocate). A message-thread timer looks every 10 ms.
class PolledMessageThreadCallback : private juce::Timer
{
public:
    explicit PolledMessageThreadCallback (std::function<void()> fn)
        : callback (std::move (fn)) {}
    ~PolledMessageThreadCallback() override { stopTimer(); }

    // Any thread, with a message manager in the process; starting again is harmless.
    void startPolling() { startTimer (pollIntervalMs); }

    void trigger() noexcept { requested.store (true, std::memory_order_release); }
    void cancel() noexcept { requested.store (false, std::memory_order_release); }
    bool isPending() const noexcept { return requested.load (std::memory_order_acquire); }

private:
    static constexpr int pollIntervalMs = 10;

    void timerCallback() override
    {
        if (requested.exchange (false, std::memory_order_acq_rel))
            callback();
    }

    std::function<void()> callback;
    std::atomic<bool> requested { false };
};
} // namespace ov
