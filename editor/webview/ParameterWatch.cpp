#include "editor/webview/ParameterWatch.h"

#include <vector>

namespace ovweb
{
// Looks at every live watch about 30 times a second; it exists only while a watch does.
class ParameterWatch::Poller : private juce::Timer
{
public:
    Poller() { startTimerHz (30); }
    ~Poller() override { stopTimer(); }

    void add (ParameterWatch* watch)
    {
        lookedFrom.store (juce::Thread::getCurrentThreadId());
        watches.push_back (watch);
    }

    void remove (ParameterWatch* watch) { std::erase (watches, watch); }

    // After the watch's own flag, so that a look which misses that flag sees this one next time.
    void noteChangeElsewhere() noexcept { anyChangedElsewhere.store (true, std::memory_order_release); }

    // JUCE's own test takes a mutex, so the audio thread never gets that far: it is not the
    // thread this last ran on. The message thread can move (a host's run loop takes over); until
    // the next look a change made there waits for it, as one from elsewhere does.
    bool onMessageThread() const noexcept
    {
        if (juce::Thread::getCurrentThreadId() != lookedFrom.load())
            return false;
        const auto* manager = juce::MessageManager::getInstanceWithoutCreating();
        return manager != nullptr && manager->isThisTheMessageThread();
    }

private:
    void timerCallback() override
    {
        lookedFrom.store (juce::Thread::getCurrentThreadId());
        // An editor left open with nothing automated costs one atomic exchange per look.
        if (! anyChangedElsewhere.exchange (false, std::memory_order_acq_rel))
            return;
        // By index: a watch removed meanwhile leaves no iterator dangling.
        for (size_t i = 0; i < watches.size(); ++i)
            watches[i]->handOnChangeFromElsewhere();
    }

    std::vector<ParameterWatch*> watches;
    std::atomic<bool> anyChangedElsewhere { false };
    std::atomic<juce::Thread::ThreadID> lookedFrom { juce::Thread::getCurrentThreadId() };
};

ParameterWatch::ParameterWatch (juce::RangedAudioParameter& p, std::function<void (float)> callback)
    : parameter (p), onChange (std::move (callback))
{
    poller->add (this);
    parameter.addListener (this);
}

ParameterWatch::~ParameterWatch()
{
    // Once removed, no other thread is inside parameterValueChanged: the parameter calls its
    // listeners under the lock that removeListener takes.
    parameter.removeListener (this);
    poller->remove (this);
}

void ParameterWatch::sendCurrentValue()
{
    handOn (parameter.getValue());
}

void ParameterWatch::parameterValueChanged (int, float newValue)
{
    if (poller->onMessageThread())
        handOn (newValue);
    else
    {
        changedElsewhere.store (true, std::memory_order_release);
        poller->noteChangeElsewhere();
    }
}

void ParameterWatch::handOnChangeFromElsewhere()
{
    if (! changedElsewhere.exchange (false, std::memory_order_acq_rel))
        return;
    // The value now, not the one notified, which a change on the message thread may have
    // overtaken; that change was handed on at once, and is not sent twice.
    const auto value = parameter.getValue();
    if (value != lastHandedOn)
        handOn (value);
}

void ParameterWatch::handOn (float normalisedValue)
{
    lastHandedOn = normalisedValue;
    if (onChange)
        onChange (parameter.convertFrom0to1 (normalisedValue));
}
} // namespace ovweb
