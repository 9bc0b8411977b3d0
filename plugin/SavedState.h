#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace ov
{
// The "state" tree from the saved bytes ("VC2!", length, XML text), or an invalid tree when
// they are refused. What comes back is cleaned: a parameter value that is no finite number is
// dropped (the parameter takes its default), and interface values come back with the type
// they were saved with.
juce::ValueTree readSavedState (const void* data, int sizeInBytes);

// The interface state as it is saved: XML keeps no types, so a "TEXT" child names the keys
// holding text that would read back as a number.
juce::ValueTree savedUiTree (const juce::ValueTree& ui);
} // namespace ov
