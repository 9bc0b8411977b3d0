/*
 * Moves a file into the user's Trash by writing its info record first and renaming the file
 * second. Creating the record exclusively reserves a name, which the file then takes in the
 * neighbouring folder. A taken name leads to the next numbered one, while any other error ends the
 * attempt. If the rename fails, the record is deleted again so that it does not describe a file
 * that never arrived.
 */
#include "editor/platform/FreedesktopTrash.h"

#include "plugin/SystemReason.h"
#include "plugin/WholeFile.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace ov::platform
{
namespace
{
    // Works on the UTF-8 bytes, not on characters: a space becomes %20 and "é" becomes %C3%A9.
    // Slashes stay, so the result still reads as a path, and a line break becomes %0A and cannot
    // split the record's Path line.
    juce::String percentEncodedPath (const juce::String& path)
    {
        juce::String out;
        for (auto* p = path.toRawUTF8(); *p != 0; ++p)
        {
            const auto c = static_cast<unsigned char> (*p);
            if (juce::CharacterFunctions::isLetterOrDigit (static_cast<char> (c)) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~')
                out << static_cast<char> (c);
            else
                out << "%" << juce::String::toHexString (c).paddedLeft ('0', 2).toUpperCase();
        }
        return out;
    }

    juce::String localDeletionDate()
    {
        const std::time_t now = std::time (nullptr);
        std::tm local {};
        localtime_r (&now, &local);
        char text[32] = {};
        std::strftime (text, sizeof (text), "%Y-%m-%dT%H:%M:%S", &local);
        return text;
    }

    // For "notes.txt" the attempts 0, 1 and 2 give "notes.txt", "notes 2.txt" and "notes 3.txt".
    juce::String candidateName (const juce::File& file, int attempt)
    {
        if (attempt == 0)
            return file.getFileName();
        return file.getFileNameWithoutExtension() + " " + juce::String (attempt + 1) + file.getFileExtension();
    }

    // Claims a name by creating its info record exclusively, so two deletions never collide:
    // errno is EEXIST when the name is taken.
    bool writeInfoExclusively (const juce::File& info, const juce::String& contents)
    {
        const int fd = ::open (info.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;

        const auto length = contents.getNumBytesAsUTF8();
        int error = 0;
        // A short write does not set errno, so it is reported as a full disk.
        if (const auto written = ::write (fd, contents.toRawUTF8(), length); written != (ssize_t) length)
            error = written < 0 ? errno : ENOSPC;
        // Closing can reveal a write error that was held back. An earlier error keeps precedence
        // because it is the cause.
        if (::close (fd) != 0 && error == 0)
            error = errno;
        if (error == 0)
            return true;

        ::unlink (info.getFullPathName().toRawUTF8());
        // unlink may overwrite errno, and the caller reads it to tell a taken name from a real
        // failure.
        errno = error;
        return false;
    }
} // namespace

juce::File trashFolder()
{
    const auto dataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    if (juce::File::isAbsolutePath (dataHome))
        return juce::File (dataHome).getChildFile ("Trash");

    const auto home = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    if (! juce::File::isAbsolutePath (home))
        return {};
    return juce::File (home).getChildFile (".local/share/Trash");
}

juce::Result moveToTrash (const juce::File& file)
{
    if (! file.exists())
        return juce::Result::ok();

    const auto trash = trashFolder();
    if (trash == juce::File())
        return juce::Result::fail ("neither XDG_DATA_HOME nor HOME is an absolute path");

    const auto files = trash.getChildFile ("files");
    const auto infos = trash.getChildFile ("info");
    // The parent comes first in the list, since the other two folders lie inside it. Mode 0700
    // keeps them private to the user.
    for (const auto& folder : { trash, files, infos })
        if (const auto made = createFolder (folder, 0700); made.failed())
            return made;

    const auto record = "[Trash Info]\nPath=" + percentEncodedPath (file.getFullPathName())
                        + "\nDeletionDate=" + localDeletionDate() + "\n";

    for (int attempt = 0; attempt < 10000; ++attempt)
    {
        const auto name = candidateName (file, attempt);
        const auto info = infos.getChildFile (name + ".trashinfo");
        const auto target = files.getChildFile (name);
        // A file can lie here without a record, in which case claiming the record alone would not
        // show that the name is taken.
        if (target.exists())
            continue;
        if (! writeInfoExclusively (info, record))
        {
            if (errno == EEXIST)
                continue;
            const auto reason = systemReason (errno);
            return juce::Result::fail (info.getFullPathName() + ": " + reason);
        }

        // Another program may have placed a file here since the first look, and rename would
        // replace it without an error. The claim is given up and the next name tried.
        if (target.exists())
        {
            info.deleteFile();
            continue;
        }

        // rename does not copy: with the Trash on another file system it fails with EXDEV, and the
        // file stays where it was.
        if (::rename (file.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
            return juce::Result::ok();

        // The reason is taken before deleteFile, whose own system calls may change errno.
        const auto reason = systemReason (errno);
        info.deleteFile();
        return juce::Result::fail (reason);
    }
    return juce::Result::fail ("every name for it in " + files.getFullPathName() + " is taken");
}
} // namespace ov::platform
