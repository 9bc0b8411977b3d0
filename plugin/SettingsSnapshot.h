#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// A "SETTINGS" snapshot: every parameter but "bypass" and "delta", as normalised values.
juce::ValueTree captureSettings (const juce::Array<juce::AudioProcessorParameter*>& parameters);

// Whether any parameter in snapshots is off the snapshot's value; one the snapshot lacks (or an
// invalid snapshot) counts from its default.
bool settingsDiffer (const juce::Array<juce::AudioProcessorParameter*>& parameters, const juce::ValueTree& snapshot);

// Sets the parameters from a snapshot, each change its own gesture. Parameters the snapshot
// lacks keep their value, or go to their default with resetMissing. Older snapshots (no
// "format", or format 1) keep node types on a three-step scale and are converted.
void applySettings (const juce::Array<juce::AudioProcessorParameter*>& parameters,
                    const juce::ValueTree& snapshot,
                    bool resetMissing);
