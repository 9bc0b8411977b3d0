#pragma once

#include <juce_core/juce_core.h>

namespace ov
{
// Parses XML that came from outside (saved state, preset files). Refuses what JUCE's parser
// would handle unsafely: anything but elements and attributes after the XML declaration
// (document types, comments, processing instructions), hexadecimal character references and
// nesting deeper than any of our documents has (the parser recurses per level).
std::unique_ptr<juce::XmlElement> parseUntrustedXml (const juce::String& text);

// UTF-8 bytes to text, stopping at the first zero byte and never reading past the end;
// empty when the bytes are not valid UTF-8.
juce::String textFromUtf8 (const void* data, size_t numBytes);
} // namespace ov
