/*
 * Looks up page files among the resources compiled into the binary and pairs their bytes with a
 * MIME type. Only the file name of a request matters, so folders in the path are ignored.
 */
#include "editor/ResourceProvider.h"

#include <BinaryData.h>

namespace ov
{
juce::String mimeTypeForFileName (const juce::String& fileName)
{
    static const std::pair<const char*, const char*> types[] = {
        { "html", "text/html" },
        { "css", "text/css" },
        { "js", "text/javascript" },
        { "woff2", "font/woff2" },
        { "json", "application/json" },
        { "svg", "image/svg+xml" },
        { "png", "image/png" },
        { "txt", "text/plain" },
    };

    // "LOGO.PNG" gives "png". Without a dot the whole name is compared, so "readme" matches
    // nothing and is served as bytes.
    const auto extension = fileName.fromLastOccurrenceOf (".", false, false).toLowerCase();
    for (const auto& [ext, type] : types)
        if (extension == ext)
            return type;
    return "application/octet-stream";
}

std::optional<ovweb::Resource> provideResource (const juce::String& path)
{
    const auto fileName = (path.isEmpty() || path == "/") ? juce::String ("index.html")
                                                          : path.fromLastOccurrenceOf ("/", false, false);

    // The generated resource names differ from the file names, so each is mapped back to its
    // original. The first match wins, so embedded files need distinct names even across folders.
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const char* resourceName = BinaryData::namedResourceList[i];
        const char* original = BinaryData::getNamedResourceOriginalFilename (resourceName);
        if (original == nullptr || fileName != original)
            continue;

        int size = 0;
        const char* bytes = BinaryData::getNamedResource (resourceName, size);
        ovweb::Resource resource;
        resource.data.resize ((size_t) size);
        // An empty file leaves the vector's data pointer possibly null, which must not be given to
        // memcpy.
        if (size > 0)
            std::memcpy (resource.data.data(), bytes, (size_t) size);
        resource.mimeType = mimeTypeForFileName (fileName);
        return resource;
    }
    return std::nullopt;
}
} // namespace ov
