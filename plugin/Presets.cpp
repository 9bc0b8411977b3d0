#include "plugin/Presets.h"

#include "plugin/AsciiCase.h"
#include "plugin/StateIds.h"
#include "plugin/UntrustedXml.h"
#include "plugin/WholeFile.h"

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
    constexpr int maxFileNameBytes = 255;
    const auto folder = getPresetDirectory();

    // Earlier versions kept a space that the legal name left at the end ("Mix :" was saved as
    // "Mix .velmorapreset"): such a file is found by the name it is listed under.
    if (presetName.isNotEmpty() && juce::File::createLegalFileName (presetName) == presetName)
        if (const auto listed = folder.getChildFile (presetName + ov::ids::presetExtension); listed.getParentDirectory() == folder && listed.existsAsFile())
            return listed;

    auto fileName = juce::File::createLegalFileName (presetName.trim()).trim();

    while (fileName.isNotEmpty() && (int) (fileName + ov::ids::presetExtension).getNumBytesAsUTF8() > maxFileNameBytes)
        fileName = fileName.dropLastCharacters (1).trimEnd();

    if (fileName.isEmpty())
        return {};

    const auto file = folder.getChildFile (fileName + ov::ids::presetExtension);
    return file.getParentDirectory() == folder ? file : juce::File();
}

juce::String presetText (const juce::String& presetName, const juce::ValueTree& snapshot)
{
    juce::XmlElement root (ov::ids::presetRoot);
    root.setAttribute (ov::ids::name, presetName.trim());
    root.setAttribute (ov::ids::version, "1.0.0");

    if (auto settings = snapshot.createXml())
        root.addChildElement (settings.release());

    return root.toString();
}

juce::Result writePresetText (const juce::File& file, const juce::String& text)
{
    if (file == juce::File())
        return juce::Result::fail ("Choose a name with letters or digits in it.");
    if ((juce::int64) text.getNumBytesAsUTF8() > maxPresetFileBytes)
        return juce::Result::fail ("Choose a shorter name.");

    if (const auto written = replaceFileWithText (file, text); written.failed())
        return juce::Result::fail ("Could not write " + file.getFullPathName() + ": " + written.getErrorMessage() + ".");
    return juce::Result::ok();
}

namespace
{
// The "VELMORAPRESET" root of a preset text, or an invalid tree.
juce::ValueTree presetRootOf (const juce::String& text)
{
    auto root = ov::parseUntrustedXml (text);
    return root.isValid() && ov::equalsIgnoringAsciiCase (root.getType().toString(), ov::ids::presetRoot.toString()) ? root : juce::ValueTree();
}

juce::String textOfPresetFile (const juce::File& file, juce::String* failure = nullptr)
{
    const auto bytes = readWholeFile (file, maxPresetFileBytes, failure);
    return bytes.has_value() ? ov::textFromUtf8 (bytes->getData(), bytes->getSize()) : juce::String();
}
} // namespace

std::optional<juce::ValueTree> readPresetText (const juce::String& text)
{
    const auto root = presetRootOf (text);
    if (! root.isValid())
        return {};

    for (const auto& child : root)
        if (ov::equalsIgnoringAsciiCase (child.getType().toString(), ov::ids::settings.toString()))
            return child.createCopy();

    return juce::ValueTree();
}

std::optional<juce::ValueTree> readPresetFile (const juce::File& file, juce::String* failure)
{
    juce::String unreadable;
    const auto text = textOfPresetFile (file, &unreadable);
    auto settings = readPresetText (text);
    if (! settings.has_value() && failure != nullptr)
        *failure = unreadable.isNotEmpty() ? unreadable : "not a VELMORA preset";
    return settings;
}

std::optional<juce::String> otherPresetHolding (const juce::File& file, const juce::String& presetName)
{
    if (! file.existsAsFile())
        return {};

    // A file belongs to the name saved in it when that name leads to it (on a file system that
    // ignores case, in any case of its letters); a file renamed by hand, or without a name,
    // belongs to the name it is listed under.
    const auto saved = presetRootOf (textOfPresetFile (file)).getProperty (ov::ids::name).toString();
    const auto savedFile = saved.isNotEmpty() ? getPresetFile (saved) : juce::File();
    const auto owner = savedFile != juce::File() && ov::equalsIgnoringAsciiCase (savedFile.getFullPathName(), file.getFullPathName())
                           ? saved
                           : file.getFileNameWithoutExtension();

    if (owner == presetName.trim())
        return {};
    return owner;
}
