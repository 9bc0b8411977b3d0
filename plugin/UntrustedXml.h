#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace ov
{
// Parses XML that came from outside (saved state, preset files) into a tree of its elements and
// attributes; an invalid tree when refused. Refuses what JUCE's parser would handle unsafely or
// slowly, and what none of our documents holds:
// - anything but elements and attributes after the XML declaration (document types, comments,
//   processing instructions, text), and hexadecimal character references;
// - a document that ends before its root element does (a torn write), a closing tag that does
//   not close the element open, or markup after the root;
// - nesting deeper than maxXmlDepth, more than maxXmlElements elements or maxXmlAttributes
//   attributes in all (JUCE keeps every distinct name in a sorted pool: many names take
//   quadratic time), or one name twice in an element.
juce::ValueTree parseUntrustedXml (const juce::String& text);

constexpr int maxXmlDepth = 16;
constexpr int maxXmlElements = 4096;
constexpr int maxXmlAttributes = 4096;

// UTF-8 bytes to text, stopping at the first zero byte and never reading past the end;
// empty when the bytes are not valid UTF-8.
juce::String textFromUtf8 (const void* data, size_t numBytes);
} // namespace ov
