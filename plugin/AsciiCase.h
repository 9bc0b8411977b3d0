#pragma once

#include <juce_core/juce_core.h>

namespace ov
{
// Equal but for the case of ASCII letters: for our fixed names (tags, "Default", the built-in
// presets), in every locale. JUCE's own comparison follows the C library, and in Turkish "i"
// and "I" are not the two cases of one letter.
bool equalsIgnoringAsciiCase (const juce::String& a, const juce::String& b);
} // namespace ov
