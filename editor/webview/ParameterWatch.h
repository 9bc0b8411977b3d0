#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <limits>

namespace ovweb
{
// Calls back on the message thread with a parameter's plain value whenever it changes. A change
// made on the message thread is handed on at once. A host delivers automation on the audio
// thread: there the listener only raises an atomic flag (no lock, no allocation, no system call),
// and one message-thread timer shared by every watch hands the newest value on.
class ParameterWatch : private juce::AudioProcessorParameter::Listener
{
public:
    // Message thread only, as is the destructor.
    ParameterWatch (juce::RangedAudioParameter&, std::function<void (float plainValue)> onChange);
    ~ParameterWatch() override;

    void sendCurrentValue();

private:
    class Poller;

    void parameterValueChanged (int, float newValue) override;
    void parameterGestureChanged (int, bool) override {}
    void handOnChangeFromElsewhere();
    void handOn (float normalisedValue);

    juce::RangedAudioParameter& parameter;
    std::function<void (float)> onChange;
    std::atomic<bool> changedElsewhere { false };
    float lastHandedOn = std::numeric_limits<float>::quiet_NaN();
    juce::SharedResourcePointer<Poller> poller;
};
} // namespace ovweb
