// The processor's saved state and its interface-state store.
#include "plugin/OrvaneProcessor.h"

#include "plugin/SavedState.h"
#include "plugin/SettingsSnapshot.h"
#include "plugin/StateIds.h"

namespace
{
const juce::Identifier paramType { "PARAM" };
const juce::Identifier idKey { "id" };
const juce::Identifier valueKey { "value" };

void replaceUiChild (juce::ValueTree& tree, const juce::ValueTree& ui)
{
    if (auto old = tree.getChildWithName (ov::ids::ui); old.isValid())
        tree.removeChild (old, nullptr);

    if (ui.isValid())
        tree.appendChild (ui.createCopy(), nullptr);
}
} // namespace

juce::ValueTree OrvaneProcessor::captureSettings() const
{
    return ::captureSettings (getParameters());
}

void OrvaneProcessor::setUiProperty (const juce::String& key, const juce::var& value)
{
    // A key that is no XML name would make every later saved state unreadable.
    if (! juce::XmlElement::isValidXmlName (key))
        return;

    const juce::ScopedLock lock (stateLock);
    auto ui = parameters.state.getChildWithName (ov::ids::ui);

    if (! ui.isValid())
    {
        ui = juce::ValueTree (ov::ids::ui);
        parameters.state.appendChild (ui, nullptr);
    }

    ui.setProperty (key, value, nullptr);
}

// Off the message thread the parameter state's tree is not ours to flush: the values come
// straight from the parameters.
juce::ValueTree OrvaneProcessor::stateFromParameterValues() const
{
    juce::ValueTree tree (parameters.state.getType());

    for (auto* parameter : getParameters())
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            juce::ValueTree param (paramType);
            param.setProperty (idKey, ranged->paramID, nullptr);
            param.setProperty (valueKey, (double) ranged->convertFrom0to1 (ranged->getValue()), nullptr);
            tree.appendChild (param, nullptr);
        }
    }

    if (const auto ui = parameters.state.getChildWithName (ov::ids::ui); ui.isValid())
        tree.appendChild (ui.createCopy(), nullptr);

    return tree;
}

void OrvaneProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const juce::ScopedLock lock (stateLock);
    auto tree = ov::existsAndIsMessageThread() ? parameters.copyState() : stateFromParameterValues();

    if (auto stale = tree.getChildWithName (ov::ids::ab); stale.isValid())
        tree.removeChild (stale, nullptr);

    juce::ValueTree ab (ov::ids::ab);
    ab.setProperty (ov::ids::active, activeSlot.load(), nullptr);

    for (int i = 0; i < 2; ++i)
    {
        if (abSlots[(size_t) i].isValid())
        {
            auto copy = abSlots[(size_t) i].createCopy();
            copy.setProperty (ov::ids::slot, i, nullptr);
            ab.appendChild (copy, nullptr);
        }
    }

    tree.appendChild (ab, nullptr);

    if (const auto xml = tree.createXml())
        copyXmlToBinary (*xml, destData);
}

void OrvaneProcessor::restoreSlots (juce::ValueTree& restored)
{
    const auto ab = restored.getChildWithName (ov::ids::ab);

    abSlots = {};
    activeSlot.exchange ((int) ab.getProperty (ov::ids::active, 0) > 0 ? 1 : 0);

    for (const auto& child : ab)
    {
        const auto slot = (int) child.getProperty (ov::ids::slot, -1);
        if (slot == 0 || slot == 1)
            abSlots[(size_t) slot] = child.createCopy();
    }

    restored.removeChild (ab, nullptr);
}

// What the parameter state does with a restored tree, without touching its tree: a parameter
// missing from it, or without a value, takes its default.
void OrvaneProcessor::setParametersFrom (const juce::ValueTree& restored)
{
    for (auto* parameter : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            continue;

        const auto saved = restored.getChildWithProperty (idKey, ranged->paramID);
        const auto value = saved.hasProperty (valueKey) ? ranged->convertTo0to1 ((float) (double) saved.getProperty (valueKey))
                                                        : ranged->getDefaultValue();
        ranged->setValueNotifyingHost (value);
    }
}

void OrvaneProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto restored = ov::readSavedState (data, sizeInBytes);

    if (! restored.isValid())
        return;

    // With no message thread at all, nobody else can be touching the undo history.
    const auto restoreNow = ov::existsAndIsMessageThread() || juce::MessageManager::getInstanceWithoutCreating() == nullptr;

    {
        const juce::ScopedLock lock (stateLock);
        restoreSlots (restored);

        if (restoreNow)
        {
            parameters.replaceState (restored);
        }
        else
        {
            setParametersFrom (restored);
            replaceUiChild (parameters.state, restored.getChildWithName (ov::ids::ui));
        }
    }

    if (restoreNow)
        undoManager.clearUndoHistory();
    else
        restoreFinisher.trigger();

    updateHostDisplay (ChangeDetails {}.withProgramChanged (true));
}

// Message thread, after a restore elsewhere: the restored values go into the parameter state's
// tree now, so the history cleared after them holds none of them.
void OrvaneProcessor::finishRestore()
{
    parameters.copyState();
    undoManager.clearUndoHistory();
}
