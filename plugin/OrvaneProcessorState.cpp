// The processor's saved state and its interface-state store.
#include "plugin/OrvaneProcessor.h"

#include "plugin/NumberText.h"
#include "plugin/SavedState.h"
#include "plugin/SettingsSnapshot.h"
#include "plugin/StateIds.h"

namespace
{
const juce::Identifier paramType { "PARAM" };
const juce::Identifier idKey { "id" };
const juce::Identifier valueKey { "value" };

// The slots and the interface state are kept apart from the parameter state's tree; a
// repeated child would be saved twice and read back in another order.
void removeAllChildrenNamed (juce::ValueTree& tree, const juce::Identifier& type)
{
    for (auto child = tree.getChildWithName (type); child.isValid(); child = tree.getChildWithName (type))
        tree.removeChild (child, nullptr);
}

// Only names that JUCE's XML parser reads back whatever the locale: its reader takes non-ASCII
// letters only where the C library calls them letters. "base64:" names are read as binary.
bool isStorableUiKey (const juce::String& key)
{
    for (auto c : key)
        if (c > 0x7e)
            return false;
    return juce::XmlElement::isValidXmlName (key) && ! key.startsWith ("base64:");
}
} // namespace

juce::ValueTree OrvaneProcessor::captureSettings() const
{
    return ::captureSettings (getParameters());
}

void OrvaneProcessor::takeSettingsAsPreset()
{
    auto settings = captureSettings();
    const juce::ScopedLock lock (stateLock);
    presetSettings = settings;
    presetSettingsInferred = false;
}

void OrvaneProcessor::forgetPreset()
{
    const juce::ScopedLock lock (stateLock);
    presetSettings = {};
    presetSettingsInferred = false;
}

bool OrvaneProcessor::settingsDifferFromPreset() const
{
    const juce::ScopedLock lock (stateLock);
    return settingsDiffer (getParameters(), presetSettings);
}

void OrvaneProcessor::setUiProperty (const juce::String& key, const juce::var& value)
{
    // A key the XML reader refuses would make every later saved state unreadable.
    if (! isStorableUiKey (key))
        return;

    const juce::ScopedLock lock (stateLock);
    if (! uiState.isValid())
        uiState = juce::ValueTree (ov::ids::ui);

    // Beyond this many keys a saved state would be refused on its way back.
    if (uiState.getNumProperties() >= ov::maxUiKeys && ! uiState.hasProperty (key))
        return;
    uiState.setProperty (key, value, nullptr);
}

juce::var OrvaneProcessor::getUiProperty (const juce::Identifier& key, const juce::var& fallback) const
{
    const juce::ScopedLock lock (stateLock);
    return uiState.getProperty (key, fallback);
}

juce::NamedValueSet OrvaneProcessor::getUiProperties() const
{
    const juce::ScopedLock lock (stateLock);
    juce::NamedValueSet properties;
    for (int i = 0; i < uiState.getNumProperties(); ++i)
        properties.set (uiState.getPropertyName (i), uiState.getProperty (uiState.getPropertyName (i)));
    return properties;
}

// Off the message thread the parameter state's tree is not ours to touch: the values come
// straight from the parameters.
juce::ValueTree OrvaneProcessor::stateFromParameterValues() const
{
    juce::ValueTree tree (ov::ids::state);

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

    return tree;
}

void OrvaneProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const juce::ScopedLock lock (stateLock);
    auto tree = ov::existsAndIsMessageThread() ? parameters.copyState() : stateFromParameterValues();

    if (uiState.isValid())
        tree.appendChild (ov::savedUiTree (uiState), nullptr);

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

    if (presetSettings.isValid() && ! presetSettingsInferred)
    {
        juce::ValueTree preset (ov::ids::preset);
        preset.appendChild (presetSettings.createCopy(), nullptr);
        tree.appendChild (preset, nullptr);
    }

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

    removeAllChildrenNamed (restored, ov::ids::ab);
}

// A state saved before the preset's settings were kept names its preset only in the interface
// state: such a preset counts as unmodified, as it was shown then; Default is the defaults.
void OrvaneProcessor::restorePresetSettings (const juce::ValueTree& saved)
{
    const auto named = uiState.getProperty ("preset");
    presetSettingsInferred = ! saved.isValid() && named.isString() && named.toString() != "Default";
    if (saved.isValid())
        presetSettings = saved.getChildWithName (ov::ids::settings).createCopy();
    else
        presetSettings = presetSettingsInferred ? captureSettings() : juce::ValueTree();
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
        const auto number = ov::readNumber (saved.getProperty (valueKey, {}));
        const auto value = number.has_value() ? ranged->convertTo0to1 ((float) *number) : ranged->getDefaultValue();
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
        uiState = restored.getChildWithName (ov::ids::ui).createCopy();
        removeAllChildrenNamed (restored, ov::ids::ui);

        const auto savedPreset = restored.getChildWithName (ov::ids::preset);
        removeAllChildrenNamed (restored, ov::ids::preset);

        if (restoreNow)
            parameters.replaceState (restored);
        else
            setParametersFrom (restored);

        restorePresetSettings (savedPreset);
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
