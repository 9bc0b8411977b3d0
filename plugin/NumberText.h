#pragma once

#include <juce_core/juce_core.h>
#include <optional>

namespace ov
{
// The value of a plain decimal number from outside ("-12", "0.35", "1e3"; not "0x10", "1 dB",
// "inf" or ""), or nothing when the text is no such number or its value is no finite double.
// JUCE's own number parsing overflows on exponents of many digits: numbers from saved state
// and preset files are read here instead.
std::optional<double> readNumberText (const juce::String& text);

// A stored value as a number: numbers as they are, text through readNumberText.
std::optional<double> readNumber (const juce::var& value);
} // namespace ov
