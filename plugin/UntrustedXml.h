#pragma once

#include <juce_core/juce_core.h>

namespace ov
{
// Parses XML that came from outside (saved state, preset files). Refuses what JUCE's parser
// would handle unsafely: a document type (its entity expansion can recurse without end) and
// nesting deeper than any of our documents has (the parser recurses per level).
std::unique_ptr<juce::XmlElement> parseUntrustedXml (const juce::String& text);

// UTF-8 bytes to text, stopping at the first zero byte and never reading past the end.
juce::String textFromUtf8 (const void* data, size_t numBytes);
} // namespace ov
