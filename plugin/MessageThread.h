#pragma once

#include <juce_events/juce_events.h>

namespace ov
{
// True when a message manager exists and the caller runs on its thread; never creates one.
inline bool existsAndIsMessageThread()
{
    const auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    return manager != nullptr && manager->isThisTheMessageThread();
}
} // namespace ov
