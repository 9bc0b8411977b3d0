#include "plugin/WholeFile.h"

#include "plugin/SystemReason.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
bool writeAll (int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto written = ::write (fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return false;
        if (written == 0)
        {
            errno = ENOSPC;
            return false;
        }
        data += written;
        size -= (size_t) written;
    }
    return true;
}

// The folder's entry for the new file reaches the disk too; the rename itself has happened
// either way, so a failure here changes nothing the caller could act on.
void syncFolder (const juce::File& folder)
{
    const auto fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        ::fsync (fd);
        ::close (fd);
    }
}

// The reason the text could not become the file, or nothing when it did.
juce::String writeBesideAndRename (const juce::File& file, const juce::File& temporary, const juce::String& text)
{
    const auto fd = ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return systemReason (errno);

    // A short write on a full disk fails like any other, and so does a failed flush to disk
    // or close (some file systems only report there).
    juce::String reason;
    if (! writeAll (fd, text.toRawUTF8(), text.getNumBytesAsUTF8()) || ::fsync (fd) != 0)
        reason = systemReason (errno);
    if (::close (fd) != 0 && reason.isEmpty())
        reason = systemReason (errno);
    if (reason.isEmpty() && ::rename (temporary.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) != 0)
        reason = systemReason (errno);

    if (reason.isNotEmpty())
        ::unlink (temporary.getFullPathName().toRawUTF8());
    return reason;
}
} // namespace

juce::Result replaceFileWithText (const juce::File& file, const juce::String& text)
{
    // A short name: the file's own may just fit the file system's limit. The process ID keeps
    // two processes saving at once apart.
    const auto temporary = file.getSiblingFile (".velmora-" + juce::String ((int) ::getpid()) + "-"
                                                + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()) + ".tmp");
    if (const auto reason = writeBesideAndRename (file, temporary, text); reason.isNotEmpty())
        return juce::Result::fail (reason);

    syncFolder (file.getParentDirectory());
    return juce::Result::ok();
}

std::optional<juce::MemoryBlock> readWholeFile (const juce::File& file, juce::int64 maxBytes, juce::String* failure)
{
    const auto fail = [failure] (const juce::String& reason)
    {
        if (failure != nullptr)
            *failure = reason;
        return std::nullopt;
    };

    // Not blocking: a pipe under the name must not stop the caller.
    const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return fail (systemReason (errno));

    // Sizes asked by name could already belong to a file renamed over this one.
    struct stat info
    {
    };
    const auto tooLarge = "larger than " + juce::String (maxBytes) + " bytes";
    juce::String reason;
    if (::fstat (fd, &info) != 0)
        reason = systemReason (errno);
    else if (! S_ISREG (info.st_mode))
        reason = "not a regular file";
    else if (info.st_size > maxBytes)
        reason = tooLarge;

    juce::MemoryBlock bytes;
    char buffer[16384];
    while (reason.isEmpty())
    {
        const auto n = ::read (fd, buffer, sizeof (buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            reason = systemReason (errno);
        if (n <= 0)
            break;
        bytes.append (buffer, (size_t) n);
        if ((juce::int64) bytes.getSize() > maxBytes)
            reason = tooLarge;
    }

    ::close (fd);
    if (reason.isNotEmpty())
        return fail (reason);
    return bytes;
}

juce::Result removeFile (const juce::File& file)
{
    if (::unlink (file.getFullPathName().toRawUTF8()) != 0)
        return juce::Result::fail (systemReason (errno));
    syncFolder (file.getParentDirectory());
    return juce::Result::ok();
}

juce::Result createFolder (const juce::File& folder, unsigned int mode)
{
    if (folder.isDirectory())
        return juce::Result::ok();

    if (const auto parent = folder.getParentDirectory(); parent != folder)
        if (const auto created = createFolder (parent); created.failed())
            return created;

    // Another process may have made it meanwhile.
    if (::mkdir (folder.getFullPathName().toRawUTF8(), (mode_t) mode) == 0 || (errno == EEXIST && folder.isDirectory()))
        return juce::Result::ok();
    const auto reason = systemReason (errno);
    return juce::Result::fail (folder.getFullPathName() + ": " + reason);
}
