/*
 * Calls the functions behind the page's bridge directly on a processor, without an editor. They
 * cover parameter information, reset, the A/B slots and the interface's own settings. Many tests
 * change parameters, call copyState to bring the state tree up to date, and clear the undo
 * history, so that what follows is the only step in it. That order matters: changes written to the
 * tree later could add steps of their own.
 */
#include <gtest/gtest.h>
#include "editor/StateFunctions.h"
#include "plugin/OrvaneProcessor.h"

using namespace ov;

namespace
{
struct NativeState : ::testing::Test
{
    juce::RangedAudioParameter& param (const char* id) { return *processor.parameters.getParameter (id); }
    // Takes the normalised value from 0 to 1, not the plain one.
    void set (const char* id, float normalised) { param (id).setValueNotifyingHost (normalised); }
    float value (const char* id) { return param (id).getValue(); }

    // Builds the argument array the functions take. As it is an array, arguments can be absent,
    // which some tests below use on purpose.
    static juce::Array<juce::var> args (juce::var a)
    {
        juce::Array<juce::var> r;
        r.add (a);
        return r;
    }
    static juce::Array<juce::var> args (juce::var a, juce::var b)
    {
        auto r = args (a);
        r.add (b);
        return r;
    }

    OrvaneProcessor processor;
};
} // namespace

TEST_F (NativeState, InformationAndDefaults)
{
    const juce::StringArray sliders { "shape" }, toggles { "bypass" }, combos { "variant" };
    const auto info = native::getInfo (processor, { sliders, toggles, combos }, true);
    EXPECT_EQ (info["hz"].size(), 128);
    EXPECT_EQ ((double) info["hz"][0], 0.0); // not prepared yet
    ASSERT_EQ (info["fineHz"].size(), 256);
    EXPECT_DOUBLE_EQ ((double) info["fineHz"][0], 20.0);
    EXPECT_NEAR ((double) info["fineHz"][255], 20000.0, 1e-9);
    EXPECT_EQ (info["version"].toString(), "1.0.0");
    EXPECT_TRUE ((bool) info["selfTest"]);
    EXPECT_EQ (info["combos"][0].toString(), "variant");

    const auto defaults = native::getParameterDefaults (processor);
    // Counts every parameter, so adding or removing one changes this number. Bypass comes first.
    EXPECT_EQ (defaults.getDynamicObject()->getProperties().size(), 59);
    EXPECT_EQ (defaults.getDynamicObject()->getProperties().getName (0).toString(), "bypass");
    EXPECT_DOUBLE_EQ ((double) defaults["shape"], (double) param ("shape").getDefaultValue());
}

// Several parameters change at once, yet a single undo must restore them all. The final canUndo
// check proves it: a second step would still be waiting.
TEST_F (NativeState, ResetIsOneUndoStepAndLeavesBypassAlone)
{
    set ("bypass", 1.0f);
    set ("shape", 0.9f);
    set ("tame", 0.1f);
    processor.parameters.copyState();
    processor.undoManager.clearUndoHistory();

    native::resetToDefaults (processor);
    EXPECT_EQ (value ("bypass"), 1.0f);
    EXPECT_FLOAT_EQ (value ("shape"), param ("shape").getDefaultValue());
    EXPECT_FLOAT_EQ (value ("tame"), param ("tame").getDefaultValue());
    EXPECT_EQ (processor.undoManager.getUndoDescription(), "Load Default");

    processor.undoManager.undo();
    processor.parameters.copyState();
    EXPECT_FLOAT_EQ (value ("shape"), 0.9f);
    EXPECT_FLOAT_EQ (value ("tame"), 0.1f);
    EXPECT_FALSE (processor.undoManager.canUndo());
}

// Slot B starts empty, so switching to it changes the active slot but not the sound: shape stays
// at 0.8.
TEST_F (NativeState, SwitchingToAnEmptySlotKeepsTheSoundAndUndoesAsOneStep)
{
    set ("shape", 0.8f);
    processor.parameters.copyState();
    processor.undoManager.clearUndoHistory();

    native::abSelect (processor, args (1));
    EXPECT_EQ (processor.activeSlot.load(), 1);
    EXPECT_FLOAT_EQ (value ("shape"), 0.8f);
    EXPECT_EQ (processor.undoManager.getUndoDescription(), "Switch to B");

    // B gets its own setting, then A's comes back on the way home.
    set ("shape", 0.2f);
    // Brings B's new value into the tree before the switch, which then stores it in slot 1 while
    // slot 0 brings back 0.8.
    processor.parameters.copyState();
    native::abSelect (processor, args (0));
    EXPECT_EQ (processor.activeSlot.load(), 0);
    EXPECT_FLOAT_EQ (value ("shape"), 0.8f);
    EXPECT_FLOAT_EQ ((float) (double) processor.abSlots[1].getProperty ("shape"), 0.2f);

    // Undoing the switch restores the active slot together with its values: B again, with shape at
    // 0.2.
    processor.undoManager.undo();
    processor.parameters.copyState();
    EXPECT_EQ (processor.activeSlot.load(), 1);
    EXPECT_FLOAT_EQ (value ("shape"), 0.2f);
}

// Slot 0 is already active and an empty argument list names no slot, so neither call may leave
// anything to undo.
TEST_F (NativeState, SelectingTheActiveSlotOrCopyingTouchesNoHistory)
{
    processor.parameters.copyState();
    processor.undoManager.clearUndoHistory();

    native::abSelect (processor, args (0));
    native::abSelect (processor, {});
    EXPECT_FALSE (processor.undoManager.canUndo());

    // No copyState here: abCopy itself has to pick up a value the tree may not hold yet.
    set ("compress", 0.7f);
    native::abCopy (processor);
    EXPECT_EQ (processor.activeSlot.load(), 0);
    ASSERT_TRUE (processor.abSlots[1].isValid());
    EXPECT_FLOAT_EQ ((float) (double) processor.abSlots[1].getProperty ("compress"), 0.7f);
    // Copying fills the other slot; the active one gets no stored copy of its own.
    EXPECT_FALSE (processor.abSlots[0].isValid());
}

// Of the seven calls three are kept. Refused are a key without a value, a key with a space, an
// object and NaN; a dot in a key is allowed.
TEST_F (NativeState, InterfaceStateStoresPlainValuesOnly)
{
    EXPECT_EQ (native::getUiState (processor).getDynamicObject()->getProperties().size(), 0);

    native::setUiState (processor, args ("preset"));
    native::setUiState (processor, args ("preset", "Vocal"));
    native::setUiState (processor, args ("speed.musical", 0.3));
    native::setUiState (processor, args ("target", true));
    native::setUiState (processor, args ("bad key", 1));
    native::setUiState (processor, args ("obj", juce::var (new juce::DynamicObject())));
    native::setUiState (processor, args ("nan", std::numeric_limits<double>::quiet_NaN()));

    const auto ui = native::getUiState (processor);
    const auto& props = ui.getDynamicObject()->getProperties();
    EXPECT_EQ (props.size(), 3);
    EXPECT_EQ (ui["preset"].toString(), "Vocal");
    EXPECT_DOUBLE_EQ ((double) ui["speed.musical"], 0.3);
    EXPECT_TRUE ((bool) ui["target"]);

    // What is stored can always be saved and read back.
    juce::MemoryBlock saved;
    // A second processor reads the saved block, so the value can only have come through the saved
    // state.
    processor.getStateInformation (saved);
    OrvaneProcessor restored;
    restored.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (native::getUiState (restored)["preset"].toString(), "Vocal");
}
