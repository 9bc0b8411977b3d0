/*
 * Supplies the built-in presets and moves settings snapshots to and from preset files.
 * getPresetFile turns a preset name into a path, and writePresetFile wraps a snapshot in a root
 * element and saves it. Reading goes from readPresetFile through readPresetText and
 * parseUntrustedXml, and each refusal on the way ends in an invalid tree.
 */
#include "plugin/Presets.h"

#include "plugin/StateIds.h"
#include "plugin/UntrustedXml.h"

const std::vector<FactoryPreset>& getFactoryPresets()
{
    // Values are in the parameters' plain units, such as 66.3 percent, unlike the normalised 0..1
    // values captureSettings stores. The list is built on the first call and lives on, so the
    // returned reference stays valid.
    static const std::vector<FactoryPreset> presets {
        { "Vocal",
          { { "motion", 0.0f },
            { "surgical", 1.0f },
            { "shape", 66.3f },
            { "compress", 0.0f },
            { "speed", 100.0f },
            { "follow", 0.0f },
            { "eq0_type", 3.0f },
            { "eq0_freq", 108.0f },
            { "eq0_q", 1.1f } } },
    };
    return presets;
}

juce::File getPresetDirectory()
{
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("VELMORA_PRESET_DIR", {});

    // A relative path would depend on the host's working directory.
    if (fromEnvironment.isNotEmpty() && juce::File::isAbsolutePath (fromEnvironment))
        return juce::File (fromEnvironment);

    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
        .getChildFile ("DUNWEAL")
        .getChildFile ("VELMORA")
        .getChildFile ("Presets");
}

juce::File getPresetFile (const juce::String& presetName)
{
    // Illegal characters are removed, so different names can share one file: "A/B" and "AB" both
    // give "AB".
    const auto fileName = juce::File::createLegalFileName (presetName.trim());

    if (fileName.isEmpty())
        return {};

    const auto folder = getPresetDirectory();
    const auto file = folder.getChildFile (fileName + ov::ids::presetExtension);
    return file.getParentDirectory() == folder ? file : juce::File();
}

bool writePresetFile (const juce::File& file, const juce::String& presetName, const juce::ValueTree& snapshot)
{
    // getPresetFile's invalid File for an unusable name is turned away here.
    if (file == juce::File() || ! snapshot.hasType (ov::ids::settings))
        return false;

    juce::XmlElement root (ov::ids::presetRoot);
    root.setAttribute (ov::ids::name, presetName.trim());
    root.setAttribute (ov::ids::version, "1.0.0");

    // release() hands the element over to root, which deletes it.
    if (auto settings = snapshot.createXml())
        root.addChildElement (settings.release());

    return root.writeTo (file, {});
}

juce::ValueTree readPresetText (const juce::String& text)
{
    const auto root = ov::parseUntrustedXml (text);

    if (root == nullptr || ! root->getTagName().equalsIgnoreCase (ov::ids::presetRoot.toString()))
        return {};

    // The first matching child wins, and the tree's type keeps the letter case of the saved tag.
    for (auto* child : root->getChildIterator())
        if (child->getTagName().equalsIgnoreCase (ov::ids::settings.toString()))
            return juce::ValueTree::fromXml (*child);

    return {};
}

juce::ValueTree readPresetFile (const juce::File& file)
{
    // Preset files are small; anything far larger is not one of ours.
    if (! file.existsAsFile() || file.getSize() > 1024 * 1024)
        return {};

    return readPresetText (file.loadFileAsString());
}
