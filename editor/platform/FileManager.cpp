/*
 * Starts xdg-open on a folder with its standard streams on /dev/null and a clean signal state. The
 * call does not wait, so the caller must reap the returned pid.
 */
#include "editor/platform/FileManager.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>

extern char** environ;

namespace ov::platform
{
pid_t openFolderInFileManager (const juce::File& folder)
{
    // This string must outlive the spawn call, because argv points into its storage.
    const juce::String path = folder.getFullPathName();
    char program[] = "xdg-open";
    char* const argv[] = { program, const_cast<char*> (path.toRawUTF8()), nullptr };

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
    // Descriptors 0 to 2 were just redirected; everything from 3 up belongs to the host and is
    // closed in the child.
    posix_spawn_file_actions_addclosefrom_np (&actions, 3);

    // The host may block or ignore signals; the child starts with the defaults.
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    sigset_t none, defaults;
    sigemptyset (&none);
    sigemptyset (&defaults);
    for (int s : { SIGPIPE, SIGCHLD, SIGINT, SIGTERM })
        sigaddset (&defaults, s);
    posix_spawnattr_setsigmask (&attributes, &none);
    posix_spawnattr_setsigdefault (&attributes, &defaults);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    // posix_spawnp returns an error number rather than setting errno, and pid is unspecified after
    // a failure, hence the reset.
    if (posix_spawnp (&pid, program, &actions, &attributes, argv, environ) != 0)
        pid = -1;

    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);
    return pid;
}
} // namespace ov::platform
