/*
 * Compares what the editor's page is served from the binary with the files in the web folder, byte
 * for byte, then checks the embedded table itself. The source tree must therefore be present when
 * the tests run, and a page file changed without a rebuild shows up as a mismatch. Paths, MIME
 * types and table names are tested apart, as each has its own rule on upper and lower case.
 */
#include <gtest/gtest.h>
#include "editor/ResourceProvider.h"

#include <BinaryData.h>

namespace
{
// VELMORA_SOURCE_DIR is a macro the build must define as the path of the source tree.
juce::File webFolder() { return juce::File (VELMORA_SOURCE_DIR).getChildFile ("web"); }

// A file that can't be read gives an empty vector, so it appears as a difference from the served
// bytes.
std::vector<std::byte> bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    const auto* data = static_cast<const std::byte*> (block.getData());
    return { data, data + block.getSize() };
}
} // namespace

// Folders in a path don't matter: "/OFL-Barlow.txt" finds the file kept under assets/fonts. It
// follows that two page files can't share a file name. An empty path and "/" both mean index.html.
TEST (ResourceProvider, ServesEveryPageFileByItsLastPathComponent)
{
    const struct
    {
        const char* path;
        const char* file;
        const char* mime;
    } cases[] = {
        { "/", "index.html", "text/html" },
        { "", "index.html", "text/html" },
        { "/app.js", "app.js", "text/javascript" },
        { "/style.css", "style.css", "text/css" },
        { "/fonts.css", "fonts.css", "text/css" },
        { "/mock.js", "mock.js", "text/javascript" },
        { "/juce/index.js", "juce/index.js", "text/javascript" },
        { "/juce/check_native_interop.js", "juce/check_native_interop.js", "text/javascript" },
        { "/assets/fonts/BarlowSemiCondensed-600.woff2", "assets/fonts/BarlowSemiCondensed-600.woff2", "font/woff2" },
        { "/assets/fonts/Barlow-400.woff2", "assets/fonts/Barlow-400.woff2", "font/woff2" },
        { "/OFL-Barlow.txt", "assets/fonts/OFL-Barlow.txt", "text/plain" },
    };

    for (const auto& c : cases)
    {
        const auto resource = ov::provideResource (c.path);
        // Must stop the test on a miss, because the next lines dereference the optional.
        ASSERT_TRUE (resource.has_value()) << c.path;
        EXPECT_EQ (resource->mimeType, c.mime) << c.path;
        EXPECT_EQ (resource->data, bytesOf (webFolder().getChildFile (c.file))) << c.path;
    }
}

// "/assets/" ends in an empty name and is a miss; the index page answers for the root alone.
TEST (ResourceProvider, MissesAreCaseSensitiveAndNeedAName)
{
    for (auto* path : { "/APP.JS", "/App.js", "/missing.js", "/assets/", "/juce/" })
        EXPECT_FALSE (ov::provideResource (path).has_value()) << path;
}

// The extension is matched in any case, though paths are not. Only the last one counts, so
// "archive.tar.gz" is judged by "gz", and an unknown or absent extension gives the general binary
// type.
TEST (ResourceProvider, MimeTypesByExtension)
{
    EXPECT_EQ (ov::mimeTypeForFileName ("a.JSON"), "application/json");
    EXPECT_EQ (ov::mimeTypeForFileName ("logo.svg"), "image/svg+xml");
    EXPECT_EQ (ov::mimeTypeForFileName ("shot.png"), "image/png");
    EXPECT_EQ (ov::mimeTypeForFileName ("archive.tar.gz"), "application/octet-stream");
    EXPECT_EQ (ov::mimeTypeForFileName ("README"), "application/octet-stream");
}

// The table is searched by identifier, such as "app_js", not by file name. The fixed count has to
// be changed whenever an embedded file is added or removed.
TEST (ResourceTable, NamesHashesAndTerminators)
{
    EXPECT_EQ (BinaryData::namedResourceListSize, 14);

    // Starts at -1 to show that a failed lookup sets the size to 0 and doesn't leave it untouched.
    int size = -1;
    EXPECT_EQ (BinaryData::getNamedResource ("", size), nullptr);
    EXPECT_EQ (size, 0);
    EXPECT_EQ (BinaryData::getNamedResource ("app.js", size), nullptr);
    EXPECT_EQ (size, 0);

    // Identifiers turn dots into underscores and drop hyphens, so "OFLBarlow_txt" alone can't tell
    // the file's name; the table has to keep the original.
    EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename ("index_html"), "index.html");
    EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename ("Index_html"), nullptr);
    EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename ("OFLBarlow_txt"), "OFL-Barlow.txt");
    EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename ("BarlowSemiCondensed400_woff2"), "BarlowSemiCondensed-400.woff2");

    // Table order is path order, and each block ends in a zero byte the size leaves out.
    EXPECT_STREQ (BinaryData::namedResourceList[0], "app_js");
    EXPECT_STREQ (BinaryData::namedResourceList[13], "style_css");
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const char* data = BinaryData::getNamedResource (BinaryData::namedResourceList[i], size);
        ASSERT_NE (data, nullptr);
        EXPECT_EQ (data[size], 0) << BinaryData::namedResourceList[i];
    }
}
