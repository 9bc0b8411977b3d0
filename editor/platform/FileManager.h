#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <sys/types.h>

namespace ov::platform
{
// Opens a folder in the desktop's file manager: xdg-open started directly, never through a
// shell, with none of the host's file descriptors. Returns the child's pid, or -1 when
// nothing could be started (no file manager is not an error for the caller).
pid_t openFolderInFileManager (const juce::File& folder);
} // namespace ov::platform
