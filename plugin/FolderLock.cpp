/*
 * Opens the folder and waits for an exclusive lock on its descriptor, so the constructor ends
 * either holding the lock or with a reason recorded and fd back at -1.
 */
#include "plugin/FolderLock.h"

#include "plugin/SystemReason.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

FolderLock::FolderLock (const juce::File& folder)
    : fd (::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
    int locked = -1;
    // A signal can interrupt the wait; only that failure is retried.
    while (fd >= 0 && (locked = ::flock (fd, LOCK_EX)) != 0 && errno == EINTR)
    {
    }

    if (locked != 0)
    {
        // errno is read before close, which could overwrite it.
        reason = systemReason (errno);
        if (fd >= 0)
            ::close (fd);
        fd = -1;
    }
}

FolderLock::~FolderLock()
{
    // Closing the last descriptor releases the lock.
    if (fd >= 0)
        ::close (fd);
}
