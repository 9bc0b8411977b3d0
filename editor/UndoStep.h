#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace ov
{
// One named undo step holding every parameter change that `changes` makes: the parameter
// state writes its pending values into its tree (through the undo manager) before the step closes.
void runAsUndoStep (juce::AudioProcessorValueTreeState& state, juce::UndoManager& undo, const juce::String& name, const std::function<void()>& changes);

// One host gesture that sets a normalised value.
void setAsGesture (juce::RangedAudioParameter& parameter, float normalisedValue);
} // namespace ov
