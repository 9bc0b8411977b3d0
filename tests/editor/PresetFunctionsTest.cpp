/*
 * Runs the editor's preset functions against real files and checks the sentence each returns,
 * where an empty string means success. The fixture gives each test its own processor and points
 * the preset folder at a temporary path through an environment variable. Tests usually save with
 * one shape value, change it, and load again, so the value shows whose settings a file holds. Work
 * that needs lost privileges or two processes at once runs in forked children, which hand their
 * answer back as text.
 */
#include "editor/PresetFunctions.h"
#include "plugin/OrvaneProcessor.h"
#include "plugin/Presets.h"
#include "plugin/UntrustedXml.h"
#include "support/ForkedChild.h"
#include "support/ScopedLocale.h"
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

using namespace ov;

namespace
{
struct NativePresets : ::testing::Test
{
    void SetUp() override
    {
        // createTempFile picks an unused path but creates nothing there, so a test starts with no
        // preset folder at all.
        folder = juce::File::createTempFile ("presets");
        setenv ("VELMORA_PRESET_DIR", folder.getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override
    {
        unsetenv ("VELMORA_PRESET_DIR");
        folder.deleteRecursively();
    }

    // The id must exist: getParameter returns null for an unknown one, and it is dereferenced
    // here.
    juce::RangedAudioParameter& param (const char* id) { return *processor.parameters.getParameter (id); }
    juce::StringArray listed()
    {
        juce::StringArray names;
        // Held in a variable because getArray points into it; a temporary in the loop header could
        // be gone before the first name is read.
        const auto list = native::listPresets();
        for (const auto& n : *list.getArray())
            names.add (n.toString());
        return names;
    }

    juce::File folder;
    OrvaneProcessor processor;
};

// Points a variable somewhere for one scope.
struct ScopedVariable
{
    // The old value is read in the initialiser list, before the body overwrites it.
    ScopedVariable (const char* name, const juce::String& value)
        : name (name), before (juce::SystemStats::getEnvironmentVariable (name, {}))
    {
        setenv (name, value.toRawUTF8(), 1);
    }
    ~ScopedVariable() { setenv (name, before.toRawUTF8(), 1); }

    // The pointer is kept, not the text, so the name must outlive the object, as a literal does.
    const char* name;
    juce::String before;
};

// Root may write into any folder, so a child that must be refused stops being root.
void dropRoot()
{
    // Called by root, setuid changes the real, effective and saved ids together, so there is no
    // way back; call it in a forked child. If it fails, _exit ends the child at once without
    // running the exit handlers inherited from the parent.
    if (::geteuid() == 0 && ::setuid (65534) != 0)
        ::_exit (2);
}
} // namespace

TEST_F (NativePresets, RefusedNamesAnswerASentence)
{
    // Names are trimmed and compared without regard to case, and the answer quotes the trimmed
    // spelling: " vocal" is refused as vocal although the built-in preset is Vocal.
    const struct
    {
        const char* name;
        const char* answer;
    } cases[] = {
        { "", "Choose a name other than Default." },
        { "   ", "Choose a name other than Default." },
        { "  default ", "Choose a name other than Default." },
        { " vocal", "Choose a name other than vocal: that one is built in." },
        { "tab\there", "Choose a name without control characters." },
        { "///", "Choose a name with letters or digits in it." },
    };
    for (const auto& c : cases)
        EXPECT_EQ (native::savePreset (processor, c.name), c.answer) << c.name;
    // A refusal comes before anything is written, even the folder.
    EXPECT_FALSE (folder.exists());
}

TEST_F (NativePresets, SavedPresetsListLoadAndReplace)
{
    param ("shape").setValueNotifyingHost (0.25f);
    EXPECT_EQ (native::savePreset (processor, "  Bright <&> \"Mix\"  "), "");
    EXPECT_EQ (native::savePreset (processor, "Bright <&> \"Mix\""), ""); // replaces the file
    EXPECT_EQ (native::savePreset (processor, "Mix 10"), "");
    EXPECT_EQ (native::savePreset (processor, "Mix 2"), "");
    // None of these three may be listed: another extension, a folder with the right one, and a
    // preset in a subfolder.
    folder.getChildFile ("notes.txt").replaceWithText ("x");
    folder.getChildFile ("dir.velmorapreset").createDirectory();
    folder.getChildFile ("sub/inner.velmorapreset").create();

    const auto names = listed();
    ASSERT_EQ (names.size(), 3) << names.joinIntoString (",");
    // Numbers in names sort by value; plain text order would put Mix 10 first.
    EXPECT_EQ (names[1], "Mix 2");
    EXPECT_EQ (names[2], "Mix 10");

    param ("shape").setValueNotifyingHost (0.9f);
    param ("bypass").setValueNotifyingHost (1.0f);
    // copyState flushes pending parameter changes into the state tree, so that they are there
    // before the load replaces it.
    processor.parameters.copyState();
    EXPECT_EQ (native::loadPreset (processor, names[0]), "");
    EXPECT_FLOAT_EQ (param ("shape").getValue(), 0.25f);
    // Loading leaves bypass as the user set it.
    EXPECT_EQ (param ("bypass").getValue(), 1.0f);
    EXPECT_EQ (processor.undoManager.getUndoDescription(), "Load " + names[0]);
}

TEST_F (NativePresets, UnreadableFilesAreNamedInTheAnswerWithTheReason)
{
    // The answer shows the trimmed name in the path.
    EXPECT_EQ (native::loadPreset (processor, " Gone "), "Could not read " + folder.getFullPathName() + "/Gone.velmorapreset: No such file or directory.");

    folder.createDirectory();
    folder.getChildFile ("Junk.velmorapreset").replaceWithText ("not xml <<<");
    folder.getChildFile ("Dir.velmorapreset").createDirectory();
    // One byte over the limit.
    folder.getChildFile ("Huge.velmorapreset").replaceWithText (juce::String::repeatedString ("x", (int) maxPresetFileBytes + 1));
    // Well-formed content, so that the missing read permission is what makes the load fail.
    folder.getChildFile ("Locked.velmorapreset").replaceWithText ("<VELMORAPRESET><SETTINGS/></VELMORAPRESET>");
    ::chmod (folder.getChildFile ("Locked.velmorapreset").getFullPathName().toRawUTF8(), 0);

    const std::pair<const char*, juce::String> cases[] {
        { "Junk", "not a VELMORA preset" },
        { "Dir", "not a regular file" },
        { "Huge", "larger than " + juce::String (maxPresetFileBytes) + " bytes" },
        { "Locked", "Permission denied" },
    };
    for (const auto& [name, reason] : cases)
    {
        // Giving up root and switching the locale stay inside the child. The locale is there to
        // show that the system's reason is still in English. The init capture makes an ordinary
        // variable of the structured binding, which some compilers do not let a lambda capture.
        ForkedChild child ([&, name = name]
                           {
            dropRoot();
            const ScopedLocale german ("de_DE.UTF-8");
            return native::loadPreset (processor, name).toStdString(); });
        EXPECT_EQ (juce::String (child.answer()), "Could not read " + folder.getFullPathName() + "/" + name + ".velmorapreset: " + reason + ".");
    }

    // This file can be read and is a preset, so the answer is about its contents and gives no
    // path.
    folder.getChildFile ("Empty.velmorapreset").replaceWithText ("<velmoraPreset name=\"Empty\"/>");
    EXPECT_EQ (native::loadPreset (processor, "Empty"), "No settings in Empty.velmorapreset");

    // The root tag is accepted in lower case too. The stored 0.5 is the normalised value, as
    // getValue returns it.
    folder.getChildFile ("Cased.velmorapreset").replaceWithText ("<velmorapreset><SETTINGS format=\"2\" shape=\"0.5\"/></velmorapreset>");
    EXPECT_EQ (native::loadPreset (processor, "Cased"), "");
    EXPECT_FLOAT_EQ (param ("shape").getValue(), 0.5f);
}

TEST_F (NativePresets, FilesOfEarlierVersionsLoadByTheNameTheyAreListedUnder)
{
    param ("shape").setValueNotifyingHost (0.25f);
    ASSERT_EQ (native::savePreset (processor, "Old"), "");
    // Earlier versions saved "Mix :" with the space the legal name left at the end.
    ASSERT_TRUE (folder.getChildFile ("Old.velmorapreset").moveFileTo (folder.getChildFile ("Mix .velmorapreset")));
    // The list goes by the file's name; the name stored inside is still Old.
    ASSERT_EQ (listed(), juce::StringArray { "Mix " });

    param ("shape").setValueNotifyingHost (0.9f);
    EXPECT_EQ (native::loadPreset (processor, "Mix "), "");
    EXPECT_FLOAT_EQ (param ("shape").getValue(), 0.25f);
    // Deleting must find the file by the listed name as well, with the space kept.
    EXPECT_EQ (native::deletePreset ("Mix "), "");
    EXPECT_EQ (listed().size(), 0);

    // New saves leave no such space.
    ASSERT_EQ (native::savePreset (processor, "Mix :"), "");
    // The colon is dropped first, and then the space it leaves at the end.
    EXPECT_EQ (listed(), juce::StringArray { "Mix" });
}

TEST_F (NativePresets, BuiltInPresetLoadsByItsExactName)
{
    EXPECT_EQ (native::factoryPresetNames().size(), 1);
    EXPECT_EQ (native::factoryPresetNames()[0].toString(), "Vocal");
    // Loading a built-in preset is case-sensitive, unlike the check that refuses its name for
    // saving.
    EXPECT_EQ (native::loadFactoryPreset (processor, "vocal"), "No built-in preset called vocal");

    param ("delta").setValueNotifyingHost (1.0f);
    EXPECT_EQ (native::loadFactoryPreset (processor, "Vocal"), "");
    // 66.3 is in the parameter's own range, so the normalised value is converted first.
    EXPECT_NEAR (param ("shape").convertFrom0to1 (param ("shape").getValue()), 66.3f, 1e-3);
    // Delta was switched on above; loading the built-in preset puts it back to its default.
    EXPECT_EQ (param ("delta").getValue(), param ("delta").getDefaultValue());
    EXPECT_EQ (processor.undoManager.getUndoDescription(), "Load Vocal");
}

TEST_F (NativePresets, DeletingInAWorkingFolderRemovesTheFile)
{
    EXPECT_EQ (native::deletePreset ("Nothing"), "No preset called Nothing");
    // A folder with a preset's name is no preset: it gets the same answer as a missing file.
    folder.getChildFile ("Dir.velmorapreset").createDirectory();
    EXPECT_EQ (native::deletePreset ("Dir"), "No preset called Dir");

    ASSERT_EQ (native::savePreset (processor, "Keep"), "");
    EXPECT_EQ (native::deletePreset ("Keep"), "");
    EXPECT_FALSE (folder.getChildFile ("Keep.velmorapreset").exists());
    EXPECT_EQ (listed().size(), 0);
}

// Names that a file name cannot tell apart never replace each other: the second is refused
// with a sentence, or both are kept; the first still loads and can be saved again.
TEST_F (NativePresets, NamesSharingAFileNeverReplaceEachOther)
{
    // 200 characters, so the two long names differ in the 201st alone and shortening them would
    // lose the difference.
    const auto longName = juce::String::repeatedString ("Long name ", 20);
    const std::pair<juce::String, juce::String> pairs[] {
        { "ACDC", "AC/DC" },
        { "AC/DC", "ACDC" },
        { longName + "A", longName + "B" },
        { "Mix", "mix" },
        { "Mix", "Mix :" },
        { "Mix", "Mix." },
        { "Mix.", "Mix. ." },
        { "Rock #1", "Rock 1" },
        { "a,b;c", "abc" },
        { "What?", "What*" },
    };

    for (const auto& [first, second] : pairs)
    {
        // Each pair starts from an empty folder. The first name is saved with 0.25 and the second
        // with 0.75, so a loaded value tells which save a file holds.
        folder.deleteRecursively();
        param ("shape").setValueNotifyingHost (0.25f);
        ASSERT_EQ (native::savePreset (processor, first), "") << first;
        param ("shape").setValueNotifyingHost (0.75f);
        const auto answer = native::savePreset (processor, second);

        juce::Array<float> loaded;
        for (const auto& name : listed())
        {
            EXPECT_EQ (native::loadPreset (processor, name), "") << name;
            loaded.add (param ("shape").getValue());
        }

        // Either outcome is accepted: two files with their own settings, or a refusal that leaves
        // the first file alone.
        if (answer.isEmpty())
        {
            EXPECT_EQ (loaded.size(), 2) << first << " | " << second;
        }
        else
        {
            EXPECT_TRUE (answer.startsWith ("Choose another name: " + second.trim() + " would be saved as ")) << answer;
            EXPECT_TRUE (answer.endsWith (", which holds the preset " + first + ".")) << answer;
            EXPECT_EQ (loaded, juce::Array<float> { 0.25f }) << first << " | " << second;
        }
        // Whatever the answer was, the settings saved first must still load.
        EXPECT_TRUE (loaded.contains (0.25f)) << first << " | " << second;
        // Saving under the name that already holds the file is a replacement, not a collision.
        EXPECT_EQ (native::savePreset (processor, first), "") << first;
    }
}

TEST_F (NativePresets, FailedSaveSaysWhyAndWhere)
{
    ASSERT_EQ (native::savePreset (processor, "Kept"), "");
    // Written back below as a plain file in the folder's place, where unchanged text shows that
    // the failed save did not touch it.
    const auto kept = folder.getChildFile ("Kept.velmorapreset").loadFileAsString();

    // A folder in the way of the file: the rename over it fails.
    folder.getChildFile ("Blocked.velmorapreset").createDirectory();
    EXPECT_EQ (native::savePreset (processor, "Blocked"), "Could not write " + folder.getFullPathName() + "/Blocked.velmorapreset: Is a directory.");

    // A file where the folder should be; the reason in English in a host's German locale.
    folder.deleteRecursively();
    folder.replaceWithText (kept);
    {
        const ScopedLocale german ("de_DE.UTF-8");
        EXPECT_EQ (native::savePreset (processor, "Kept"), "Could not create " + folder.getFullPathName() + ": File exists.");
    }
    EXPECT_EQ (folder.loadFileAsString(), kept);
    folder.deleteFile();
}

// A delete that cannot finish says why and where, in English in a host's German locale, and
// the preset stays where it was.
TEST_F (NativePresets, FailedDeleteKeepsThePresetAndSaysWhy)
{
    // A home that the unprivileged child may use, for the Trash.
    const auto home = juce::File::createTempFile ("home");
    const auto dataHome = home.getChildFile ("data");
    ASSERT_TRUE (dataHome.createDirectory());
    // Set with chmod because the mode of a newly created folder is cut down by the umask; the
    // child, no longer root, must be able to create the Trash in here.
    ASSERT_EQ (::chmod (dataHome.getFullPathName().toRawUTF8(), 0777), 0);
    const auto trashFolder = dataHome.getChildFile ("Trash");

    const struct
    {
        const char* what;
        bool toTrash, readOnlyFolder, fileInPlaceOfTrash;
        juce::String reason;
    } cases[] = {
        { "working folder, read-only", false, true, false, "Permission denied" },
        { "Trash, read-only folder", true, true, false, "Permission denied" },
        { "Trash, a file in its place", true, false, true, trashFolder.getFullPathName() + ": File exists" },
    };

    for (const auto& c : cases)
    {
        // Both variables stay redirected until the end of the case, which keeps the real home and
        // its Trash out of the test.
        const ScopedVariable homeVariable ("HOME", home.getFullPathName()), dataVariable ("XDG_DATA_HOME", dataHome.getFullPathName());
        // Without this variable the preset folder is the one under home, and deleting moves files
        // to the Trash. It has to be unset before getPresetFile, whose path depends on it.
        if (c.toTrash)
            unsetenv ("VELMORA_PRESET_DIR");
        const auto file = getPresetFile ("Kept");
        ASSERT_TRUE (file.getParentDirectory().createDirectory()) << c.what;
        ASSERT_TRUE (file.replaceWithText ("<kept/>")) << c.what;
        trashFolder.deleteRecursively();
        if (c.fileInPlaceOfTrash)
        {
            ASSERT_TRUE (trashFolder.replaceWithText ("x"));
        }
        const auto presetFolder = file.getParentDirectory().getFullPathName();
        // Removing or moving a file takes write permission on its folder, not on the file, so 0555
        // is enough to block both. Root would ignore the mode, hence dropRoot in the child.
        ASSERT_EQ (::chmod (presetFolder.toRawUTF8(), c.readOnlyFolder ? 0555 : 0755), 0);

        ForkedChild child ([&]
                           {
            dropRoot();
            const ScopedLocale german ("de_DE.UTF-8");
            return native::deletePreset ("Kept").toStdString(); });
        const auto answer = juce::String (child.answer());
        ::chmod (presetFolder.toRawUTF8(), 0755);

        // A failed move names both the file and the Trash, a failed delete just the file.
        const auto where = c.toTrash ? file.getFullPathName() + " to the Trash" : file.getFullPathName();
        EXPECT_EQ (answer, (c.toTrash ? "Could not move " : "Could not delete ") + where + ": " + c.reason + ".") << c.what;
        EXPECT_EQ (file.loadFileAsString(), "<kept/>") << c.what;
        file.deleteFile();
        // Undoes the unsetenv above, so that the next case starts from the temporary folder again.
        setenv ("VELMORA_PRESET_DIR", folder.getFullPathName().toRawUTF8(), 1);
    }
    home.deleteRecursively();
}

// Two processes save two names that share one file at the same instant, again and again: each
// time exactly one of them holds the file and the other is told, never a silent replacement.
TEST_F (NativePresets, CollidingSavesFromTwoProcessesNeverReplaceEachOther)
{
    const juce::String names[] { "AC/DC", "ACDC" };
    const auto file = getPresetFile (names[0]);
    // Without a shared file there would be no collision to test.
    ASSERT_EQ (file, getPresetFile (names[1]));

    for (int round = 0; round < 100; ++round)
    {
        folder.deleteRecursively();
        // The pipe is the starting gate: nothing is ever written to it, and the children wait for
        // its end.
        int start[2];
        ASSERT_EQ (::pipe (start), 0);
        const auto saveAtTheStart = [&] (const juce::String& name)
        {
            // The name is copied because the returned lambda outlives the parameter; the pipe and
            // the processor belong to the test and can be taken by reference.
            return [&, name]
            {
                ::close (start[1]);
                char go;
                // Blocks until the last write end is closed. Each child has just closed its
                // inherited copy; with one left open, the read would never return.
                [[maybe_unused]] const auto ended = ::read (start[0], &go, 1);
                return native::savePreset (processor, name).toStdString();
            };
        };
        // Both children must exist before the parent closes its write end, or the first would run
        // ahead.
        ForkedChild first (saveAtTheStart (names[0])), second (saveAtTheStart (names[1]));
        ::close (start[0]);
        ::close (start[1]); // both read the end of the pipe at once

        const juce::String answers[] { first.answer(), second.answer() };
        // Covers the wrong outcomes as well: if both saves succeed, the second counts as the loser
        // and its empty answer fails below; if both are refused, the winner's answer is not empty
        // and fails.
        const auto winner = answers[0].isEmpty() ? 0 : 1;
        const auto loser = 1 - winner;
        EXPECT_EQ (answers[winner], "") << round;
        EXPECT_TRUE (answers[loser].startsWith ("Choose another name: " + names[loser] + " would be saved as ")) << round << ": " << answers[loser];
        // The file name is the same for both, so the name stored inside shows who wrote it.
        const auto saved = ov::parseUntrustedXml (file.loadFileAsString());
        EXPECT_EQ (saved.getProperty ("name").toString(), names[winner]) << round;
        EXPECT_EQ (listed().size(), 1) << round;
    }
}
