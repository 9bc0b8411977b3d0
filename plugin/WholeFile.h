#pragma once

#include <juce_core/juce_core.h>
#include <optional>

// Small files written and read whole, while other processes may replace them at any moment.

// Replaces the file's contents in one step: the text goes to a file beside it, is flushed to
// disk, and is renamed over the file, so a reader finds the old contents or the new, never
// none, and a failure leaves the old ones as they were. Else the system's reason.
juce::Result replaceFileWithText (const juce::File& file, const juce::String& text);

// A regular file's bytes, read from one open file to its end; nothing when it cannot be read
// or holds more than maxBytes.
std::optional<juce::MemoryBlock> readWholeFile (const juce::File& file, juce::int64 maxBytes);
