/*
 * Moves a file into the user's home Trash in the freedesktop layout, where "files" holds the item
 * and "info" holds a record of its origin under the same name. The record is written first and
 * reserves the name; the rename follows. If the move fails, the record is removed again, so that
 * none is left without its file.
 */
#include "editor/platform/FreedesktopTrash.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ov::platform
{
namespace
{
    // Works on UTF-8 bytes, not characters: a space becomes %20 and "é" becomes %C3%A9. Slashes
    // stay, so the path keeps its structure.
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
        // Fills a local struct, since plain localtime shares one buffer between threads.
        localtime_r (&now, &local);
        char text[32] = {};
        std::strftime (text, sizeof (text), "%Y-%m-%dT%H:%M:%S", &local);
        return text;
    }

    // Only the last folder gets mode 0700; missing parents are created with default rights, and an
    // existing folder keeps its own.
    bool makePrivateFolder (const juce::File& folder)
    {
        if (folder.isDirectory())
            return true;
        if (! folder.getParentDirectory().createDirectory())
            return false;
        // If another process creates the folder first, mkdir fails but the second test still
        // accepts it.
        return ::mkdir (folder.getFullPathName().toRawUTF8(), 0700) == 0 || folder.isDirectory();
    }

    // The number goes before the extension and starts at 2: "Pad.x" is followed by "Pad 2.x" for
    // attempt 1.
    juce::String candidateName (const juce::File& file, int attempt)
    {
        if (attempt == 0)
            return file.getFileName();
        return file.getFileNameWithoutExtension() + " " + juce::String (attempt + 1) + file.getFileExtension();
    }

    // Claims a name by creating its info record exclusively, so two deletions never collide.
    bool writeInfoExclusively (const juce::File& info, const juce::String& contents)
    {
        const int fd = ::open (info.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const auto* bytes = contents.toRawUTF8();
        const auto length = static_cast<ssize_t> (contents.getNumBytesAsUTF8());
        // A partial write counts as failure, and the incomplete record is deleted so that the name
        // is free again.
        const bool written = ::write (fd, bytes, static_cast<size_t> (length)) == length;
        ::close (fd);
        if (! written)
            info.deleteFile();
        return written;
    }
} // namespace

juce::File trashFolder()
{
    const auto dataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    // A relative XDG_DATA_HOME is ignored in favour of HOME. An empty File tells the caller that
    // there is no usable location.
    if (juce::File::isAbsolutePath (dataHome))
        return juce::File (dataHome).getChildFile ("Trash");

    const auto home = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    if (! juce::File::isAbsolutePath (home))
        return {};
    return juce::File (home).getChildFile (".local/share/Trash");
}

bool moveToTrash (const juce::File& file)
{
    // A file that is already gone counts as success, since nothing is left to move.
    if (! file.exists())
        return true;

    const auto trash = trashFolder();
    if (trash == juce::File() || ! makePrivateFolder (trash))
        return false;

    const auto files = trash.getChildFile ("files");
    const auto infos = trash.getChildFile ("info");
    if (! makePrivateFolder (files) || ! makePrivateFolder (infos))
        return false;

    const auto record = "[Trash Info]\nPath=" + percentEncodedPath (file.getFullPathName())
                        + "\nDeletionDate=" + localDeletionDate() + "\n";

    for (int attempt = 0; attempt < 10000; ++attempt)
    {
        const auto name = candidateName (file, attempt);
        const auto info = infos.getChildFile (name + ".trashinfo");
        const auto target = files.getChildFile (name);
        if (target.exists() || ! writeInfoExclusively (info, record))
            continue;

        // The target may have appeared between the first test and the claim, and rename would
        // silently replace it. The claim is given up and the next name tried.
        if (target.exists())
        {
            info.deleteFile();
            continue;
        }

        // rename works only within one file system. Across two it fails, and the file stays where
        // it was.
        if (std::rename (file.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
            return true;

        info.deleteFile();
        return false;
    }
    return false;
}
} // namespace ov::platform
