#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace ov
{
// The "state" tree from the saved bytes ("VC2!", length, XML text), or an invalid tree when
// they are refused (see parseUntrustedXml: a torn text is refused too). What comes back is
// cleaned: a repeated "PARAM" of one ID or a repeated child of another kind is dropped, a
// parameter value that is no finite number is dropped (the parameter takes its default), and
// interface values come back with the type they were saved with.
juce::ValueTree readSavedState (const void* data, int sizeInBytes);

// Our states are some ten KiB; a longer text is refused before it is read.
constexpr int maxSavedStateTextBytes = 1 << 20;

// The interface keys one state holds at most, well inside what the reader accepts.
constexpr int maxUiKeys = 1024;

// The interface state as it is saved: XML keeps no types, so a "TEXT" child names the keys
// holding text that would read back as a number.
juce::ValueTree savedUiTree (const juce::ValueTree& ui);
} // namespace ov
