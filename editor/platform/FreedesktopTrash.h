#pragma once

#include <juce_core/juce_core.h>

namespace ov::platform
{
// The user's Trash as freedesktop.org describes it: $XDG_DATA_HOME/Trash, or
// ~/.local/share/Trash when that variable is unset or not an absolute path.
juce::File trashFolder();

// Moves a file into the Trash with its .trashinfo record, so file managers can restore it.
// A missing file counts as moved. Else why it could not be moved, in English: the system's
// reason, after the path of the Trash folder or record that could not be made.
juce::Result moveToTrash (const juce::File& file);
} // namespace ov::platform
