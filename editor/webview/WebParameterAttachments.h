/*
 * Declares the objects that keep a parameter and a page control in step. Each one owns a
 * GestureAttachment for the parameter side and listens to a relay for the page side. They hold
 * references only, so the parameter and the relay must outlive them.
 */
#pragma once

#include "editor/webview/WebRelays.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace ovweb
{
// Runs before each new undo transaction and after each gesture ends, so that values the
// parameter state writes into its tree later still land in the gesture that made them.
using FlushHook = std::function<void()>;

// A juce::ParameterAttachment whose gestures run the flush hook around them.
class GestureAttachment
{
public:
    GestureAttachment (juce::RangedAudioParameter&, std::function<void (float)> onParameterChanged, juce::UndoManager*, FlushHook);

    void beginGesture();
    // Runs no flush, as it is meant to be called between beginGesture and endGesture, which do.
    void setValueAsPartOfGesture (float plainValue) { attachment.setValueAsPartOfGesture (plainValue); }
    void endGesture();
    void setValueAsCompleteGesture (float plainValue);
    void sendInitialUpdate() { attachment.sendInitialUpdate(); }

private:
    void flush() const;

    // May be empty, in which case gestures run without flushing.
    FlushHook flushHook;
    juce::ParameterAttachment attachment;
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
    // Declared last on purpose to keep: its callback uses relay, so it is built after the
    // references are bound and destroyed before they go.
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
    // Its callback uses both parameter and relay, so it has to stay behind them in the declaration
    // order.
    GestureAttachment attachment;
};
} // namespace ovweb
