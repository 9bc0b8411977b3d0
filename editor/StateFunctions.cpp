/*
 * Answers the page's questions about the processor and carries out its reset, A/B and
 * interface-state commands. Each query fills a new DynamicObject and returns it in a juce::var,
 * which keeps it alive by reference count. The commands that change parameters do so inside
 * runAsUndoStep, so one undo takes back the whole change. The A/B slots are used under stateLock,
 * which is released before a switch applies the new settings.
 */
#include "editor/StateFunctions.h"

#include "editor/FineCurve.h"
#include "editor/UndoStep.h"
#include "plugin/ABSwitchAction.h"
#include "plugin/OrvaneProcessor.h"
#include "plugin/SettingsSnapshot.h"

namespace ov::native
{
namespace
{
    juce::var asArray (const juce::StringArray& ids)
    {
        juce::Array<juce::var> out;
        for (const auto& id : ids)
            out.add (id);
        return out;
    }

    // Parameters that are not RangedAudioParameter are skipped, since the callers need the type's
    // parameter ID.
    template <typename Fn>
    void forEachRanged (OrvaneProcessor& processor, Fn&& fn)
    {
        for (auto* p : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                fn (*ranged);
    }
} // namespace

juce::var getInfo (const OrvaneProcessor& processor, const RelayIds& ids, bool selfTest)
{
    juce::Array<juce::var> hz, fineHz;
    // Each band is loaded on its own with relaxed order, so nothing ties the values of different
    // bands to one moment.
    for (const auto& f : processor.uiFeed.bandHz)
        hz.add (f.load (std::memory_order_relaxed));
    for (int i = 0; i < fineCurve::numPoints; ++i)
        fineHz.add (fineCurve::frequency (i));

    auto* info = new juce::DynamicObject();
    info->setProperty ("hz", hz);
    info->setProperty ("fineHz", fineHz);
    info->setProperty ("version", "1.0.0");
    info->setProperty ("selfTest", selfTest);
    info->setProperty ("sliders", asArray (ids.sliders));
    info->setProperty ("toggles", asArray (ids.toggles));
    info->setProperty ("combos", asArray (ids.combos));
    return juce::var (info);
}

juce::var getParameterDefaults (OrvaneProcessor& processor)
{
    auto* defaults = new juce::DynamicObject();
    forEachRanged (processor, [&] (juce::RangedAudioParameter& p) {
        // These are normalised values from 0 to 1: a default of 5 on a linear range from 0 to 10
        // is sent as 0.5. Bypass is included here, although a reset leaves it alone.
        defaults->setProperty (p.getParameterID(), (double) p.getDefaultValue());
    });
    return juce::var (defaults);
}

void resetToDefaults (OrvaneProcessor& processor)
{
    runAsUndoStep (processor.parameters, processor.undoManager, "Load Default", [&] {
        forEachRanged (processor, [] (juce::RangedAudioParameter& p) {
            if (p.getParameterID() != "bypass")
                setAsGesture (p, p.getDefaultValue());
        });
    });
    processor.takeSettingsAsPreset();
}

void abSelect (OrvaneProcessor& processor, const juce::Array<juce::var>& args)
{
    // A missing argument, zero or a negative number selects A (slot 0), and any positive number
    // selects B (slot 1).
    const int target = (! args.isEmpty() && (int) args[0] > 0) ? 1 : 0;
    // Choosing the slot already in use ends here, so it adds no undo step and stores nothing.
    if (target == processor.activeSlot.load())
        return;

    runAsUndoStep (processor.parameters, processor.undoManager, target == 1 ? "Switch to B" : "Switch to A", [&] {
        juce::ValueTree targetSettings;
        {
            const juce::ScopedLock lock (processor.stateLock);
            const int active = processor.activeSlot.load();
            auto& slots = processor.abSlots;
            // The sound being left is stored before the target is looked at, because an empty
            // target is filled from it. createCopy matters there: a ValueTree is a handle to
            // shared data, and a plain assignment would tie both slots to one tree.
            slots[(size_t) active] = processor.captureSettings();
            // A slot never filled keeps the current sound.
            if (! slots[(size_t) target].isValid())
                slots[(size_t) target] = slots[(size_t) active].createCopy();
            // The private copy can be read after the lock is gone, whatever happens to the slot
            // meanwhile.
            targetSettings = slots[(size_t) target].createCopy();
        }

        applySettings (processor.getParameters(), targetSettings, false);
        processor.parameters.copyState(); // the parameter changes join this step first
        // The action goes into the same undo step as the parameter changes and carries both the
        // new and the previous slot index. The undo manager takes ownership of it.
        processor.undoManager.perform (new ABSwitchAction (&processor.activeSlot, target, processor.activeSlot.load()));
    });
}

void abCopy (OrvaneProcessor& processor)
{
    const juce::ScopedLock lock (processor.stateLock);
    // 1 - active names the other slot: 0 gives 1 and 1 gives 0. Its former contents are replaced
    // without an undo step.
    processor.abSlots[(size_t) (1 - processor.activeSlot.load())] = processor.captureSettings();
}

void setUiState (OrvaneProcessor& processor, const juce::Array<juce::var>& args)
{
    if (args.size() < 2)
        return;

    // Only plain values: anything else could not be written into the saved state.
    const auto& value = args[1];
    if (! (value.isString() || value.isBool() || value.isInt() || value.isInt64() || value.isDouble()))
        return;
    // NaN and infinity are doubles and pass the type test above, so they need a test of their own.
    if (value.isDouble() && ! std::isfinite ((double) value))
        return;

    processor.setUiProperty (args[0].toString(), value);
}

juce::var getUiState (OrvaneProcessor& processor)
{
    auto* state = new juce::DynamicObject();
    for (const auto& [name, value] : processor.getUiProperties())
        state->setProperty (name, value);
    return juce::var (state);
}
} // namespace ov::native
