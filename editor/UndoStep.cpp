/*
 * Groups parameter changes into one named undo transaction, with a helper that wraps each change
 * in a complete host gesture.
 */
#include "editor/UndoStep.h"

namespace ov
{
void runAsUndoStep (juce::AudioProcessorValueTreeState& state, juce::UndoManager& undo, const juce::String& name, const std::function<void()>& changes)
{
    state.copyState(); // earlier changes must not land in this step
    undo.beginNewTransaction (name);
    changes();
    state.copyState();
    // Opens a fresh transaction so that later edits do not join the named step.
    undo.beginNewTransaction();
}

void setAsGesture (juce::RangedAudioParameter& parameter, float normalisedValue)
{
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (normalisedValue);
    parameter.endChangeGesture();
}
} // namespace ov
