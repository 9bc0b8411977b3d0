#pragma once

#include <juce_core/juce_core.h>

// An exclusive flock(2) on a folder, held while the object lives. Every process that changes
// the folder's presets takes it, so a look at a file and the change that depends on it are one
// step for all of them. The folder itself is locked: nothing is left in it, and a folder the
// caller cannot write to can still be locked (the change then says why it failed).
// Blocks while another process holds it: never on the audio thread.
class FolderLock
{
public:
    explicit FolderLock (const juce::File& folder);
    ~FolderLock();

    // Empty while the lock is held, else the system's reason.
    const juce::String& failure() const { return reason; }

    FolderLock (const FolderLock&) = delete;
    FolderLock& operator= (const FolderLock&) = delete;

private:
    int fd = -1;
    juce::String reason;
};
