#pragma once

#include "editor/webview/ParameterWatch.h"
#include "editor/webview/WebRelays.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace ovweb
{
// Runs before each new undo transaction and after each gesture ends, so that values the
// parameter state writes into its tree later still land in the gesture that made them.
using FlushHook = std::function<void()>;

// Links a page control to a parameter: the control's gestures become the host's gestures and
// undo transactions, with the flush hook run around them, and the parameter's changes from any
// thread come back on the message thread.
class GestureAttachment
{
public:
    GestureAttachment (juce::RangedAudioParameter&, std::function<void (float)> onParameterChanged, juce::UndoManager*, FlushHook);

    void beginGesture();
    void setValueAsPartOfGesture (float plainValue);
    void endGesture();
    void setValueAsCompleteGesture (float plainValue);
    void sendInitialUpdate() { watch.sendCurrentValue(); }

private:
    void flush() const;
    void startGesture();
    bool changes (float plainValue) const;

    juce::RangedAudioParameter& parameter;
    juce::UndoManager* undoManager;
    FlushHook flushHook;
    ParameterWatch watch;
};

class WebSliderParameterAttachment : private WebSliderRelay::Listener
{
public:
    WebSliderParameterAttachment (juce::RangedAudioParameter&, WebSliderRelay&, juce::UndoManager*, FlushHook = {});
    ~WebSliderParameterAttachment() override;

private:
    void sendInitialUpdate();
    void sliderValueChanged (WebSliderRelay*) override;
    void sliderDragStarted (WebSliderRelay*) override;
    void sliderDragEnded (WebSliderRelay*) override;
    // The relay asks for this when a page attaches or requests its state, so a reloaded page gets
    // the description as well as the value.
    void initialUpdateRequested (WebSliderRelay*) override { sendInitialUpdate(); }

    juce::RangedAudioParameter& parameter;
    WebSliderRelay& relay;
    GestureAttachment attachment;
};

class WebToggleButtonParameterAttachment : private WebToggleButtonRelay::Listener
{
public:
    WebToggleButtonParameterAttachment (juce::RangedAudioParameter&, WebToggleButtonRelay&, juce::UndoManager*, FlushHook = {});
    ~WebToggleButtonParameterAttachment() override;

private:
    void sendInitialUpdate();
    void toggleStateChanged (bool) override;
    void initialUpdateRequested() override { sendInitialUpdate(); }

    juce::RangedAudioParameter& parameter;
    WebToggleButtonRelay& relay;
    GestureAttachment attachment;
};

class WebComboBoxParameterAttachment : private WebComboBoxRelay::Listener
{
public:
    WebComboBoxParameterAttachment (juce::RangedAudioParameter&, WebComboBoxRelay&, juce::UndoManager*, FlushHook = {});
    ~WebComboBoxParameterAttachment() override;

private:
    void sendInitialUpdate();
    void valueChanged (float normalisedValue) override;
    void initialUpdateRequested() override { sendInitialUpdate(); }

    juce::RangedAudioParameter& parameter;
    WebComboBoxRelay& relay;
    GestureAttachment attachment;
};
} // namespace ovweb
