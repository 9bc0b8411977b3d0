/*
 * Runs moveToTrash and trashFolder against a throwaway home folder and checks what they leave on
 * disk. Before each test the fixture points HOME at a new temporary directory and unsets
 * XDG_DATA_HOME, so the real environment lookup is exercised without touching the user's own
 * Trash. Since the environment belongs to the whole process, these tests must not share it with
 * other threads that read those variables.
 */
#include <gtest/gtest.h>
#include "editor/platform/FreedesktopTrash.h"

#include <cstdlib>

namespace
{
// A fresh home folder with no Trash in it yet.
struct FreshHome : ::testing::Test
{
    void SetUp() override
    {
        // createTempFile only picks an unused name; the folder exists once createDirectory has
        // run.
        home = juce::File::createTempFile ("home");
        ASSERT_TRUE (home.createDirectory());
        savedHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
        savedDataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
        // An unset variable and an empty one both read as an empty string above, so this flag
        // keeps them apart.
        hadDataHome = std::getenv ("XDG_DATA_HOME") != nullptr;
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        unsetenv ("XDG_DATA_HOME");
    }

    void TearDown() override
    {
        setenv ("HOME", savedHome.toRawUTF8(), 1);
        if (hadDataHome)
            setenv ("XDG_DATA_HOME", savedDataHome.toRawUTF8(), 1);
        home.deleteRecursively();
    }

    juce::File makeFile (const juce::String& name, const juce::String& text)
    {
        auto f = home.getChildFile ("Documents").getChildFile (name);
        f.getParentDirectory().createDirectory();
        f.replaceWithText (text);
        return f;
    }

    juce::File home;
    juce::String savedHome, savedDataHome;
    bool hadDataHome = false;
};
} // namespace

TEST_F (FreshHome, MovesTheFileWithItsInfoRecord)
{
    // The name is stored raw under files/ but percent-encoded in the Path line: space becomes %20,
    // & becomes %26 and % becomes %25.
    const auto file = makeFile ("My Mix & 100%.velmorapreset", "<x/>");
    ASSERT_TRUE (ov::platform::moveToTrash (file));

    const auto trash = home.getChildFile (".local/share/Trash");
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (trash.getChildFile ("files/My Mix & 100%.velmorapreset").loadFileAsString(), "<x/>");

    const auto info = trash.getChildFile ("info/My Mix & 100%.velmorapreset.trashinfo").loadFileAsString();
    EXPECT_TRUE (info.startsWith ("[Trash Info]\nPath=/"));
    EXPECT_TRUE (info.contains ("/Documents/My%20Mix%20%26%20100%25.velmorapreset\n"));
    EXPECT_TRUE (info.contains ("\nDeletionDate=20"));
}

TEST_F (FreshHome, CollidingNamesGetTheirOwnSlot)
{
    // The text is the loop index, so the contents show which move landed in which slot. The number
    // goes before the extension.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (ov::platform::moveToTrash (makeFile ("a.velmorapreset", juce::String (i))));

    const auto files = home.getChildFile (".local/share/Trash/files");
    EXPECT_EQ (files.getChildFile ("a.velmorapreset").loadFileAsString(), "0");
    EXPECT_EQ (files.getChildFile ("a 2.velmorapreset").loadFileAsString(), "1");
    EXPECT_EQ (files.getChildFile ("a 3.velmorapreset").loadFileAsString(), "2");
    EXPECT_TRUE (home.getChildFile (".local/share/Trash/info/a 3.velmorapreset.trashinfo").existsAsFile());
}

TEST_F (FreshHome, HonoursAnAbsoluteDataHomeOnly)
{
    const auto dataHome = home.getChildFile ("data");
    setenv ("XDG_DATA_HOME", dataHome.getFullPathName().toRawUTF8(), 1);
    EXPECT_EQ (ov::platform::trashFolder(), dataHome.getChildFile ("Trash"));

    setenv ("XDG_DATA_HOME", "relative/data", 1);
    EXPECT_EQ (ov::platform::trashFolder(), home.getChildFile (".local/share/Trash"));
}

TEST_F (FreshHome, MissingFileCountsAsMovedAndNoHomeFails)
{
    EXPECT_TRUE (ov::platform::moveToTrash (home.getChildFile ("nothing-here")));

    const auto file = makeFile ("b.velmorapreset", "b");
    // With XDG_DATA_HOME already unset, an empty HOME leaves nowhere to put a Trash, and the file
    // has to stay where it was.
    setenv ("HOME", "", 1);
    EXPECT_FALSE (ov::platform::moveToTrash (file));
    EXPECT_TRUE (file.existsAsFile());
}
