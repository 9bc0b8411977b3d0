/*
 * Copies the parameters' normalised values into a flat tree keyed by parameter ID, compares the
 * live parameters with such a tree, and writes one back to them. All three skip the same two IDs,
 * so those neither count as a difference nor move when a snapshot is applied. Stored values go
 * through ov::readNumber, since a snapshot that has been through XML holds text.
 */
#include "plugin/SettingsSnapshot.h"

#include "plugin/NumberText.h"
#include "plugin/StateIds.h"

namespace
{
bool isOutsideSnapshots (const juce::String& id)
{
    return id == "bypass" || id == "delta";
}

bool isNodeType (const juce::String& id)
{
    return id.startsWith ("eq") && id.endsWith ("_type");
}
} // namespace

juce::ValueTree captureSettings (const juce::Array<juce::AudioProcessorParameter*>& parameters)
{
    juce::ValueTree snapshot (ov::ids::settings);
    // Tells applySettings that node types are already on the current scale; without it they would
    // be converted again.
    snapshot.setProperty (ov::ids::format, 2, nullptr);

    for (auto* parameter : parameters)
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (! isOutsideSnapshots (ranged->paramID))
                snapshot.setProperty (ranged->paramID, (double) ranged->getValue(), nullptr);

    return snapshot;
}

bool settingsDiffer (const juce::Array<juce::AudioProcessorParameter*>& parameters, const juce::ValueTree& snapshot)
{
    for (auto* parameter : parameters)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr || isOutsideSnapshots (ranged->paramID))
            continue;

        const auto saved = ov::readNumber (snapshot.getProperty (juce::Identifier (ranged->paramID), {}));
        // Clamped just as applySettings clamps, so a stored 1.2 counts as 1.0 and shows no
        // difference once applied.
        const auto reference = saved.has_value() ? juce::jlimit (0.0, 1.0, *saved) : (double) ranged->getDefaultValue();
        // A value saved as text and read back differs in the last digits of a float at most.
        if (std::abs (reference - (double) ranged->getValue()) > 1.0e-6)
            return true;
    }
    return false;
}

void applySettings (const juce::Array<juce::AudioProcessorParameter*>& parameters,
                    const juce::ValueTree& snapshot,
                    bool resetMissing)
{
    // A missing or unreadable format counts as 1.
    const auto olderFormat = ov::readNumber (snapshot.getProperty (ov::ids::format, 1)).value_or (1.0) < 2.0;

    for (auto* parameter : parameters)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr || isOutsideSnapshots (ranged->paramID))
            continue;

        const juce::Identifier id (ranged->paramID);
        const auto present = snapshot.hasProperty (id);

        if (! present && ! resetMissing)
            continue;

        // Snapshots are outside input: a value that is no number is skipped, others kept in range.
        const auto number = present ? ov::readNumber (snapshot.getProperty (id)) : std::optional<double> (ranged->getDefaultValue());
        if (! number.has_value())
            continue;

        auto value = (float) juce::jlimit (0.0, 1.0, *number);

        // An old 0.5 gives lround (1.0) = 1, which convertTo0to1 places on the parameter's present
        // range. A default filled in for a missing ID is already on that range.
        if (present && olderFormat && isNodeType (ranged->paramID))
            value = ranged->convertTo0to1 ((float) juce::jlimit (0L, 2L, std::lround (2.0f * value)));

        // A parameter already at its value sends the host no empty gesture.
        if (std::abs (value - ranged->getValue()) < 1.0e-7f)
            continue;

        ranged->beginChangeGesture();
        ranged->setValueNotifyingHost (value);
        ranged->endChangeGesture();
    }
}
