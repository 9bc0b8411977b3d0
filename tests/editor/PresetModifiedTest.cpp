/*
 * Drives a processor through parameter changes, preset loads and saves, undo, A/B switches and
 * state restores, and checks what settingsDifferFromPreset() answers along the way. In the first
 * two tests the steps build on each other, each using the settings and the preset the earlier ones
 * left, so their order matters. Where a state is restored, only its bytes go into a new processor,
 * which must then give the expected answer and, in some cases, save the same bytes again.
 */
#include "editor/PresetFunctions.h"
#include "editor/StateFunctions.h"
#include "plugin/OrvaneProcessor.h"
#include "support/TemporaryUserFolders.h"
#include <gtest/gtest.h>

using namespace ov;

// The preset box's "modified" mark: the settings against the loaded preset's, whatever changed
// them, kept with the saved state.
namespace
{
struct PresetModified : ::testing::Test
{
    // The id must be one of the processor's parameters: getParameter() gives null for an unknown
    // one, and the result is dereferenced at once.
    juce::RangedAudioParameter& param (OrvaneProcessor& p, const char* id) { return *p.parameters.getParameter (id); }
    // As a host sets a value: automation or its generic controls.
    void hostSets (const char* id, float normalised) { param (processor, id).setValueNotifyingHost (normalised); }

    static juce::MemoryBlock save (OrvaneProcessor& p)
    {
        juce::MemoryBlock saved;
        p.getStateInformation (saved);
        return saved;
    }

    void reopen (OrvaneProcessor& into)
    {
        const auto saved = save (processor);
        into.setStateInformation (saved.getData(), (int) saved.getSize());
    }

    // Declared before the processor, so the folders are set up before it is built and outlive it.
    TemporaryUserFolders folders;
    OrvaneProcessor processor;
};
} // namespace

TEST_F (PresetModified, FollowsTheSettingsWhateverChangedThem)
{
    EXPECT_FALSE (processor.settingsDifferFromPreset()) << "a new instance is at Default";

    hostSets ("shape", 0.4f);
    EXPECT_TRUE (processor.settingsDifferFromPreset()) << "automation";
    hostSets ("shape", param (processor, "shape").getDefaultValue());
    EXPECT_FALSE (processor.settingsDifferFromPreset()) << "the value put back";
    hostSets ("bypass", 1.0f);
    hostSets ("delta", 1.0f);
    EXPECT_FALSE (processor.settingsDifferFromPreset()) << "Bypass and Hear Change are outside presets";

    ASSERT_EQ (native::loadFactoryPreset (processor, "Vocal"), "");
    EXPECT_FALSE (processor.settingsDifferFromPreset()) << "a built-in preset just loaded";
    native::resetToDefaults (processor);
    EXPECT_FALSE (processor.settingsDifferFromPreset()) << "Default just loaded";
    processor.undoManager.undo();
    EXPECT_TRUE (processor.settingsDifferFromPreset()) << "undo brings Vocal's values back under Default";

    ASSERT_EQ (native::savePreset (processor, "Mine"), "");
    EXPECT_FALSE (processor.settingsDifferFromPreset()) << "just saved";
    // Tilt is changed only while slot 1 is selected, so going back to slot 0 brings back the
    // values just saved as Mine.
    native::abSelect (processor, { juce::var (1) });
    hostSets ("tilt", 0.9f);
    EXPECT_TRUE (processor.settingsDifferFromPreset()) << "a change in B";
    native::abSelect (processor, { juce::var (0) });
    EXPECT_FALSE (processor.settingsDifferFromPreset()) << "A holds the saved settings";

    hostSets ("tilt", 0.9f);
    processor.forgetPreset();
    EXPECT_TRUE (processor.settingsDifferFromPreset()) << "with the preset gone, against the defaults";
}

TEST_F (PresetModified, KeptWithTheSavedState)
{
    ASSERT_EQ (native::loadFactoryPreset (processor, "Vocal"), "");
    // Read before shape is moved; this value later puts both the reopened and the original
    // processor back to Vocal's setting.
    const float vocalShape = param (processor, "shape").getValue();
    hostSets ("shape", 0.05f);

    OrvaneProcessor reopened;
    reopen (reopened);
    EXPECT_TRUE (reopened.settingsDifferFromPreset()) << "reopened modified";
    // Shape is the one setting that was moved, so this makes all of them Vocal's again. Measured
    // against the defaults, the answer would still be true.
    param (reopened, "shape").setValueNotifyingHost (vocalShape);
    EXPECT_FALSE (reopened.settingsDifferFromPreset()) << "the reopened project still measures against Vocal";

    hostSets ("shape", vocalShape);
    OrvaneProcessor unmodified;
    reopen (unmodified);
    EXPECT_FALSE (unmodified.settingsDifferFromPreset());
    EXPECT_EQ (save (unmodified), save (processor)) << "the preset's settings saved once, as they were read";
}

TEST_F (PresetModified, StatesSavedWithoutThePresetsSettings)
{
    // Earlier states name the preset only in the interface state, as one with no preset loaded
    // through the page does.
    const struct
    {
        // Null leaves the preset property unset. Tilt is at 0.8 in each case, yet a state naming
        // Vocal counts as unmodified, while Default and no name are measured against the defaults.
        const char* preset;
        bool modified;
    } cases[] = { { "Vocal", false }, { "Default", true }, { nullptr, true } };

    for (const auto& c : cases)
    {
        OrvaneProcessor saving;
        param (saving, "tilt").setValueNotifyingHost (0.8f);
        // Setting the name without loading the preset gives a state that lacks the preset's
        // settings.
        if (c.preset != nullptr)
            saving.setUiProperty ("preset", juce::String (c.preset));
        const auto older = save (saving);

        OrvaneProcessor reopened;
        reopened.setStateInformation (older.getData(), (int) older.getSize());
        EXPECT_EQ (reopened.settingsDifferFromPreset(), c.modified) << (c.preset != nullptr ? c.preset : "no preset named");
        EXPECT_EQ (save (reopened), older) << "saved as it was read";
    }
}
