#pragma once

#include <juce_core/juce_core.h>
#include <optional>

// Small files written, read and removed whole, while other processes may replace them at any
// moment. Failures come with the system's reason in English.

// Replaces the file's contents in one step: the text goes to a file beside it, is flushed to
// disk, and is renamed over the file, so a reader finds the old contents or the new, never
// none, and a failure leaves the old ones as they were. Else the system's reason.
juce::Result replaceFileWithText (const juce::File& file, const juce::String& text);

// A regular file's bytes, read from one open file to its end; nothing when it cannot be read
// or holds more than maxBytes, and then why not in failure when one is given.
std::optional<juce::MemoryBlock> readWholeFile (const juce::File& file, juce::int64 maxBytes, juce::String* failure = nullptr);

// Removes the file; else the system's reason.
juce::Result removeFile (const juce::File& file);

// Makes the folder with the mode (before the umask) and any missing parents; else the folder
// that could not be made, a colon and the system's reason.
juce::Result createFolder (const juce::File& folder, unsigned int mode = 0777);
