/*
 * Runs an OrvaneProcessor's settings through a juce::ValueTree and back, and checks the resulting
 * parameter values, the host notifications and the undo history. captureSettings writes the tree
 * and applySettings reads it, with parameter values stored in the normalised 0 to 1 form, while
 * plain and setPlain let the tests speak in each parameter's own unit. Tests build their own
 * processor, so no settings carry over from one to the next. The last two tests cover
 * ABSwitchAction, first inside the processor's undo manager next to a parameter change, then alone
 * on a bare atomic.
 */
#include "plugin/SettingsSnapshot.h"
#include "plugin/ABSwitchAction.h"
#include "plugin/OrvaneProcessor.h"
#include <gtest/gtest.h>

namespace
{
// Reads a parameter in its own unit by mapping the normalised getValue through the parameter's
// range. The id must name an existing parameter.
float plain (OrvaneProcessor& processor, const juce::String& id)
{
    auto* p = processor.parameters.getParameter (id);
    return p->convertFrom0to1 (p->getValue());
}

// Goes through setValueNotifyingHost, so listeners hear of the change as they would of a user's
// edit. The value is in the parameter's own unit: 25 for "shape" is stored as 0.25.
void setPlain (OrvaneProcessor& processor, const juce::String& id, float value)
{
    auto* p = processor.parameters.getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (value));
}

// Counts the gestures the host would see.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override { ++changes; }
    // Counts only the start of a gesture, so a begin and end pair adds one.
    void parameterGestureChanged (int, bool starting) override { gestures += starting ? 1 : 0; }
    int changes = 0, gestures = 0;
};
} // namespace

TEST (SettingsSnapshot, CapturesEveryParameterButBypassAndDelta)
{
    OrvaneProcessor processor;
    setPlain (processor, "shape", 25.0f);
    const auto snapshot = processor.captureSettings();

    EXPECT_EQ (snapshot.getType().toString(), "SETTINGS");
    // One format number plus 57 parameters: indices 1 to 21 run from "shape" to "ceiling", and 22
    // to 57 are the 36 properties from "eq0_on" to "eq5_chan". This is an ASSERT because the
    // lookups by index below need those entries to exist.
    ASSERT_EQ (snapshot.getNumProperties(), 58);
    EXPECT_EQ (snapshot.getPropertyName (0).toString(), "format");
    // The type is checked apart from the value, because the cast to int below would also accept
    // the text "2".
    EXPECT_TRUE (snapshot.getProperty ("format").isInt());
    EXPECT_EQ ((int) snapshot.getProperty ("format"), 2);
    EXPECT_EQ (snapshot.getPropertyName (1).toString(), "shape");
    EXPECT_EQ (snapshot.getPropertyName (21).toString(), "ceiling");
    EXPECT_EQ (snapshot.getPropertyName (22).toString(), "eq0_on");
    EXPECT_EQ (snapshot.getPropertyName (57).toString(), "eq5_chan");
    EXPECT_FALSE (snapshot.hasProperty ("bypass"));
    EXPECT_FALSE (snapshot.hasProperty ("delta"));
    EXPECT_TRUE (snapshot.getProperty ("shape").isDouble());
    EXPECT_NEAR ((double) snapshot.getProperty ("shape"), 0.25, 1.0e-6);
}

// The third argument of applySettings decides about parameters that the snapshot lacks: false
// leaves them alone, true sends them to their defaults. "bypass" and "delta" are outside the
// snapshot's reach, so they keep their values even with true.
TEST (SettingsSnapshot, ResetMissingDecidesWhatAnEmptySnapshotDoes)
{
    OrvaneProcessor processor;
    setPlain (processor, "shape", 80.0f);
    setPlain (processor, "eq2_gain", 5.0f);
    setPlain (processor, "bypass", 1.0f);
    setPlain (processor, "delta", 1.0f);
    const juce::ValueTree empty ("SETTINGS");

    applySettings (processor.getParameters(), empty, false);
    EXPECT_NEAR (plain (processor, "shape"), 80.0f, 1.0e-3f);

    applySettings (processor.getParameters(), empty, true);
    for (auto* p : processor.getParameters())
    {
        // getParameters yields the base class, which has no paramID, hence the cast.
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (p)->paramID;
        if (id == "bypass" || id == "delta")
            EXPECT_EQ (p->getValue(), 1.0f) << id;
        else
            EXPECT_NEAR (p->getValue(), p->getDefaultValue(), 1.0e-6f) << id;
    }
}

TEST (SettingsSnapshot, AppliesTextValuesAndIgnoresStrangers)
{
    OrvaneProcessor processor;
    juce::ValueTree snapshot ("SETTINGS");
    // Properties read back from XML attributes are text, so numbers in this form must work like
    // real ones.
    snapshot.setProperty ("format", "2", nullptr);
    snapshot.setProperty ("shape", "0.5", nullptr);
    snapshot.setProperty ("nosuch", "0.9", nullptr);
    // "bypass" does exist as a parameter, unlike "nosuch", yet it must be ignored just the same
    // and stay at 0.
    snapshot.setProperty ("bypass", "1", nullptr);
    snapshot.setProperty ("eq1_type", "0.5", nullptr);

    applySettings (processor.getParameters(), snapshot, false);
    EXPECT_NEAR (plain (processor, "shape"), 50.0f, 1.0e-3f);
    EXPECT_EQ (plain (processor, "bypass"), 0.0f);
    EXPECT_EQ (plain (processor, "eq1_type"), 2.0f); // format 2: 0.5 is the middle of five choices
}

TEST (SettingsSnapshot, OlderFormatNodeTypesAreConverted)
{
    // Each row holds the format, the stored value and the expected choice. Without a format, or
    // with format 1, the stored value spans three choices: 0.25 * 2 = 0.5 rounds up to 1, while
    // 0.24 * 2 = 0.48 gives 0. Values outside 0 to 1 end at the nearest choice, so 1.7 gives 2.
    // Format 2 spans five choices, so 1.0 gives 4.
    const std::tuple<juce::var, float, int> rows[] {
        { juce::var(), 0.0f, 0 },
        { juce::var(), 0.5f, 1 },
        { juce::var(), 1.0f, 2 },
        { juce::var(), 0.25f, 1 },
        { juce::var(), 0.24f, 0 },
        { juce::var(), -0.5f, 0 },
        { juce::var(), 1.7f, 2 },
        { 1, 0.5f, 1 },
        { "1", 1.0f, 2 },
        { 2, 1.0f, 4 },
        { "2", 0.5f, 2 },
    };

    for (const auto& [format, stored, expected] : rows)
    {
        // A new processor for each row keeps the result of one row from satisfying the next.
        OrvaneProcessor processor;
        juce::ValueTree snapshot ("SETTINGS");
        // A void format stands for a snapshot without that property.
        if (! format.isVoid())
            snapshot.setProperty ("format", format, nullptr);
        snapshot.setProperty ("eq4_type", stored, nullptr);

        applySettings (processor.getParameters(), snapshot, false);
        EXPECT_EQ (plain (processor, "eq4_type"), (float) expected) << format.toString() << " " << stored;
    }

    // The conversion never applies to a default.
    OrvaneProcessor processor;
    // Moves the type off its default so that the reset has work to do. The default, choice 2 of
    // five, is 0.5 when normalised; read as an older value it would become 1.
    setPlain (processor, "eq5_type", 0.0f);
    applySettings (processor.getParameters(), juce::ValueTree ("SETTINGS"), true);
    EXPECT_EQ (plain (processor, "eq5_type"), 2.0f);
}

TEST (SettingsSnapshot, OnlyRealChangesReachTheHostAsGestures)
{
    OrvaneProcessor processor;
    auto* shape = processor.parameters.getParameter ("shape");
    GestureCounter counter;
    shape->addListener (&counter);

    juce::ValueTree snapshot ("SETTINGS");
    snapshot.setProperty ("format", 2, nullptr);
    // A difference this small counts as no change, so the host must see neither a gesture nor a
    // value.
    snapshot.setProperty ("shape", shape->getValue() + 5.0e-8, nullptr);
    applySettings (processor.getParameters(), snapshot, false);
    EXPECT_EQ (counter.gestures, 0);
    EXPECT_EQ (counter.changes, 0);

    snapshot.setProperty ("shape", 0.3, nullptr);
    applySettings (processor.getParameters(), snapshot, false);
    EXPECT_EQ (counter.gestures, 1);
    EXPECT_EQ (counter.changes, 1);
    // The counter is destroyed before the processor, so it has to be unregistered while both still
    // exist.
    shape->removeListener (&counter);
}

TEST (SettingsSnapshot, ValuesFromOutsideAreKeptInRange)
{
    OrvaneProcessor processor;
    setPlain (processor, "tilt", 2.0f);
    juce::ValueTree snapshot ("SETTINGS");
    snapshot.setProperty ("format", 2, nullptr);
    // A value that is not a number is skipped, which leaves "tilt" at the 2.0 set above. Finite
    // values out of range go to the nearer end: 7.5 puts "width" at 200 and -2.0 puts "output" at
    // -24.
    snapshot.setProperty ("tilt", std::numeric_limits<double>::quiet_NaN(), nullptr);
    snapshot.setProperty ("shape", "inf", nullptr);
    snapshot.setProperty ("width", 7.5, nullptr);
    snapshot.setProperty ("output", -2.0, nullptr);

    applySettings (processor.getParameters(), snapshot, false);
    EXPECT_NEAR (plain (processor, "tilt"), 2.0f, 1.0e-3f);
    EXPECT_EQ (plain (processor, "width"), 200.0f);
    EXPECT_EQ (plain (processor, "output"), -24.0f);

    // NaN fails both comparisons, so this loop also catches one that slipped into a parameter.
    for (auto* p : processor.getParameters())
        EXPECT_TRUE (p->getValue() >= 0.0f && p->getValue() <= 1.0f);
}

TEST (ABSwitchAction, SwitchesOnlyTheActiveSlotAsOneUndoStep)
{
    OrvaneProcessor processor;
    setPlain (processor, "shape", 10.0f);
    // Flushes the starting value into the tree before the history is cleared, so that undo cannot
    // reach back past this point.
    processor.parameters.copyState();
    processor.undoManager.clearUndoHistory();
    processor.abSlots[0] = processor.captureSettings();

    processor.undoManager.beginNewTransaction ("Switch to B");
    setPlain (processor, "shape", 60.0f);
    processor.parameters.copyState(); // writes the change into the tree, inside the transaction
    // The undo manager takes ownership of the action and performs it at once, inside the
    // transaction begun above. The arguments are the slot to switch to and the slot to return to.
    processor.undoManager.perform (new ABSwitchAction (&processor.activeSlot, 1, 0));
    EXPECT_EQ (processor.activeSlot.load(), 1);

    ASSERT_TRUE (processor.undoManager.undo());
    EXPECT_EQ (processor.activeSlot.load(), 0);
    EXPECT_NEAR (plain (processor, "shape"), 10.0f, 1.0e-3f);
    // Nothing is left to undo, which shows that the value and the slot went back in a single step.
    EXPECT_FALSE (processor.undoManager.canUndo());

    ASSERT_TRUE (processor.undoManager.redo());
    EXPECT_EQ (processor.activeSlot.load(), 1);
    EXPECT_NEAR (plain (processor, "shape"), 60.0f, 1.0e-3f);
    EXPECT_EQ (processor.undoManager.getUndoDescription(), "Switch to B");
}

TEST (ABSwitchAction, ReportsTenUnitsAndNeverMerges)
{
    std::atomic<int> slot { 0 };
    // The second action is the exact reverse of the first, and even this pair must stay separate.
    // A null coalesced action tells the undo manager to keep both.
    ABSwitchAction first (&slot, 1, 0), second (&slot, 0, 1);
    EXPECT_EQ (first.getSizeInUnits(), 10);
    EXPECT_EQ (second.createCoalescedAction (&first), nullptr);

    EXPECT_TRUE (first.perform());
    EXPECT_EQ (slot.load(), 1);
    EXPECT_TRUE (first.undo());
    EXPECT_EQ (slot.load(), 0);
}
