#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <deque>
#include <memory>

namespace ovweb
{
// Deletes components only after the message queue has run every call queued before they were
// handed over: JUCE queues calls holding a component's insides (an XEmbedComponent's resize
// answer) that must not find it freed. Whatever is still waiting when JUCE shuts down goes with
// the other DeletedAtShutdown objects made before it, while the X display is still open; the
// queue's own calls are then dropped unrun.
class DeferredDeletion : private juce::DeletedAtShutdown
{
public:
    // On the message thread or with it locked; the component has no parent any more.
    static void deleteLater (std::unique_ptr<juce::Component>);

    ~DeferredDeletion() override;
    JUCE_DECLARE_SINGLETON_SINGLETHREADED (DeferredDeletion, false)

private:
    DeferredDeletion() = default;
    static void deleteOldest();

    std::deque<std::unique_ptr<juce::Component>> waiting;
};
} // namespace ovweb
