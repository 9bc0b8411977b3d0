#include "editor/webview/DeferredDeletion.h"

#include <gtest/gtest.h>

using ovweb::DeferredDeletion;

// A call queued before a component was handed over finds it alive, whatever else is handed
// over meanwhile; once the queue has run, every component is gone.
TEST (DeferredDeletion, AComponentOutlivesEveryCallQueuedBeforeItWasHandedOver)
{
    auto first = std::make_unique<juce::Component>();
    auto second = std::make_unique<juce::Component>();
    const juce::Component::SafePointer<juce::Component> firstAlive (first.get()), secondAlive (second.get());
    std::vector<std::pair<bool, bool>> seen;
    const auto look = [&]
    { seen.emplace_back (firstAlive != nullptr, secondAlive != nullptr); };

    juce::MessageManager::callAsync (look);
    DeferredDeletion::deleteLater (std::move (first));
    juce::MessageManager::callAsync (look);
    DeferredDeletion::deleteLater (std::move (second));
    juce::MessageManager::callAsync (look);

    for (int i = 0; i < 100 && seen.size() < 3; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    const std::vector<std::pair<bool, bool>> expected { { true, true }, { false, true }, { false, false } };
    EXPECT_EQ (seen, expected);
}
