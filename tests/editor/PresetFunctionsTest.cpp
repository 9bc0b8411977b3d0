#include "editor/PresetFunctions.h"
#include "plugin/OrvaneProcessor.h"
#include <gtest/gtest.h>

#include <cstdlib>

using namespace ov;

namespace
{
struct NativePresets : ::testing::Test
{
    void SetUp() override
    {
        folder = juce::File::createTempFile ("presets");
        setenv ("VELMORA_PRESET_DIR", folder.getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override
    {
        unsetenv ("VELMORA_PRESET_DIR");
        folder.deleteRecursively();
    }

    juce::RangedAudioParameter& param (const char* id) { return *processor.parameters.getParameter (id); }
    juce::StringArray listed()
    {
        juce::StringArray names;
        const auto list = native::listPresets();
        for (const auto& n : *list.getArray())
            names.add (n.toString());
        return names;
    }

    juce::File folder;
    OrvaneProcessor processor;
};
} // namespace

TEST_F (NativePresets, RefusedNamesAnswerASentence)
{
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
    EXPECT_FALSE (folder.exists());
}

TEST_F (NativePresets, SavedPresetsListLoadAndReplace)
{
    param ("shape").setValueNotifyingHost (0.25f);
    EXPECT_EQ (native::savePreset (processor, "  Bright <&> \"Mix\"  "), "");
    EXPECT_EQ (native::savePreset (processor, "Bright <&> \"Mix\""), ""); // replaces the file
    EXPECT_EQ (native::savePreset (processor, "Mix 10"), "");
    EXPECT_EQ (native::savePreset (processor, "Mix 2"), "");
    folder.getChildFile ("notes.txt").replaceWithText ("x");
    folder.getChildFile ("dir.velmorapreset").createDirectory();
    folder.getChildFile ("sub/inner.velmorapreset").create();

    const auto names = listed();
    ASSERT_EQ (names.size(), 3) << names.joinIntoString (",");
    EXPECT_EQ (names[1], "Mix 2");
    EXPECT_EQ (names[2], "Mix 10");

    param ("shape").setValueNotifyingHost (0.9f);
    param ("bypass").setValueNotifyingHost (1.0f);
    processor.parameters.copyState();
    EXPECT_EQ (native::loadPreset (processor, names[0]), "");
    EXPECT_FLOAT_EQ (param ("shape").getValue(), 0.25f);
    EXPECT_EQ (param ("bypass").getValue(), 1.0f);
    EXPECT_EQ (processor.undoManager.getUndoDescription(), "Load " + names[0]);
}

TEST_F (NativePresets, UnreadableFilesAreNamedInTheAnswer)
{
    EXPECT_EQ (native::loadPreset (processor, " Gone "), "Could not read Gone.velmorapreset");

    folder.createDirectory();
    folder.getChildFile ("Junk.velmorapreset").replaceWithText ("not xml <<<");
    EXPECT_EQ (native::loadPreset (processor, "Junk"), "Could not read Junk.velmorapreset");

    folder.getChildFile ("Empty.velmorapreset").replaceWithText ("<velmoraPreset name=\"Empty\"/>");
    EXPECT_EQ (native::loadPreset (processor, "Empty"), "No settings in Empty.velmorapreset");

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
    ASSERT_EQ (listed(), juce::StringArray { "Mix " });

    param ("shape").setValueNotifyingHost (0.9f);
    EXPECT_EQ (native::loadPreset (processor, "Mix "), "");
    EXPECT_FLOAT_EQ (param ("shape").getValue(), 0.25f);
    EXPECT_EQ (native::deletePreset ("Mix "), "");
    EXPECT_EQ (listed().size(), 0);

    // New saves leave no such space.
    ASSERT_EQ (native::savePreset (processor, "Mix :"), "");
    EXPECT_EQ (listed(), juce::StringArray { "Mix" });
}

TEST_F (NativePresets, BuiltInPresetLoadsByItsExactName)
{
    EXPECT_EQ (native::factoryPresetNames().size(), 1);
    EXPECT_EQ (native::factoryPresetNames()[0].toString(), "Vocal");
    EXPECT_EQ (native::loadFactoryPreset (processor, "vocal"), "No built-in preset called vocal");

    param ("delta").setValueNotifyingHost (1.0f);
    EXPECT_EQ (native::loadFactoryPreset (processor, "Vocal"), "");
    EXPECT_NEAR (param ("shape").convertFrom0to1 (param ("shape").getValue()), 66.3f, 1e-3);
    EXPECT_EQ (param ("delta").getValue(), param ("delta").getDefaultValue());
    EXPECT_EQ (processor.undoManager.getUndoDescription(), "Load Vocal");
}

TEST_F (NativePresets, DeletingInAWorkingFolderRemovesTheFile)
{
    EXPECT_EQ (native::deletePreset ("Nothing"), "No preset called Nothing");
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
        EXPECT_TRUE (loaded.contains (0.25f)) << first << " | " << second;
        EXPECT_EQ (native::savePreset (processor, first), "") << first;
    }
}

TEST_F (NativePresets, FailedSaveSaysWhyAndWhere)
{
    ASSERT_EQ (native::savePreset (processor, "Kept"), "");
    const auto kept = folder.getChildFile ("Kept.velmorapreset").loadFileAsString();

    // A folder in the way of the file: the rename over it fails.
    folder.getChildFile ("Blocked.velmorapreset").createDirectory();
    EXPECT_EQ (native::savePreset (processor, "Blocked"), "Could not write " + folder.getFullPathName() + "/Blocked.velmorapreset: Is a directory.");

    // A file where the folder should be.
    folder.deleteRecursively();
    folder.replaceWithText (kept);
    EXPECT_TRUE (native::savePreset (processor, "Kept").startsWith ("Could not create " + folder.getFullPathName() + ": "));
    EXPECT_EQ (folder.loadFileAsString(), kept);
    folder.deleteFile();
}
