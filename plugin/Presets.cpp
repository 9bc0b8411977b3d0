#include "plugin/Presets.h"

#include "plugin/AsciiCase.h"
#include "plugin/StateIds.h"
#include "plugin/UntrustedXml.h"

const std::vector<FactoryPreset>& getFactoryPresets()
{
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

bool writePresetText (const juce::File& file, const juce::String& text)
{
    if (file == juce::File() || (juce::int64) text.getNumBytesAsUTF8() > maxPresetFileBytes)
        return false;

    // JUCE's temporary files add to the name and can pass the file system's limit where the
    // preset's own name fits.
    const auto temporary = file.getSiblingFile (".velmora-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()) + ".tmp");
    bool written = false;
    {
        juce::FileOutputStream out (temporary);
        written = out.openedOk() && out.writeText (text, false, false, nullptr);
        out.flush();
        written = written && out.getStatus().wasOk();
    }

    if (written && temporary.moveFileTo (file))
        return true;

    temporary.deleteFile();
    return false;
}

std::optional<juce::ValueTree> readPresetText (const juce::String& text)
{
    const auto root = ov::parseUntrustedXml (text);

    if (! root.isValid() || ! ov::equalsIgnoringAsciiCase (root.getType().toString(), ov::ids::presetRoot.toString()))
        return {};

    for (const auto& child : root)
        if (ov::equalsIgnoringAsciiCase (child.getType().toString(), ov::ids::settings.toString()))
            return child.createCopy();

    return juce::ValueTree();
}

std::optional<juce::ValueTree> readPresetFile (const juce::File& file)
{
    if (! file.existsAsFile() || file.getSize() > maxPresetFileBytes)
        return {};

    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return {};

    return readPresetText (ov::textFromUtf8 (bytes.getData(), bytes.getSize()));
}
