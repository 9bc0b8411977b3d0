#pragma once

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
} // namespace ov
