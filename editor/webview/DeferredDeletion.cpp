#include "editor/webview/DeferredDeletion.h"

namespace ovweb
{
JUCE_IMPLEMENT_SINGLETON (DeferredDeletion)

void DeferredDeletion::deleteLater (std::unique_ptr<juce::Component> component)
{
    jassert (component != nullptr && component->getParentComponent() == nullptr);
    getInstance()->waiting.push_back (std::move (component));
    // One deletion a call, the oldest: each is behind what was queued before its component came.
    juce::MessageManager::callAsync (&DeferredDeletion::deleteOldest);
}

void DeferredDeletion::deleteOldest()
{
    if (auto* self = getInstanceWithoutCreating(); self != nullptr && ! self->waiting.empty())
        self->waiting.pop_front();
}

DeferredDeletion::~DeferredDeletion()
{
    clearSingletonInstance();
}
} // namespace ovweb
