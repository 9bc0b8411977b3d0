/*
 * Turns the page's preset requests into file work in the preset folder or into one undo step on
 * the processor's parameters. Saving and deleting take a FolderLock before they touch a file and
 * hold it until they return; loading takes none here. Saving and both kinds of loading finish with
 * takeSettingsAsPreset, reached only when nothing before it failed, so a refused or failed request
 * leaves the processor's idea of its current preset alone.
 */
#include "editor/PresetFunctions.h"

#include "editor/UndoStep.h"
#include "editor/platform/FileManager.h"
#include "editor/platform/FreedesktopTrash.h"
#include "editor/webview/ProcessReaper.h"
#include "plugin/AsciiCase.h"
#include "plugin/FolderLock.h"
#include "plugin/OrvaneProcessor.h"
#include "plugin/Presets.h"
#include "plugin/SettingsSnapshot.h"
#include "plugin/StateIds.h"
#include "plugin/WholeFile.h"

namespace ov::native
{
namespace
{
    // 0x7f is DEL, the one ASCII control character outside the range below 0x20.
    bool hasControlCharacters (const juce::String& text)
    {
        for (auto c : text)
            if (c < 0x20 || c == 0x7f)
                return true;
        return false;
    }

    // ASCII case is ignored, so a user preset cannot differ from a built-in one by capitals alone.
    bool isBuiltInName (const juce::String& name)
    {
        for (const auto& preset : getFactoryPresets())
            if (equalsIgnoringAsciiCase (preset.name, name))
                return true;
        return false;
    }

    // The file's path for messages, also for a name that leaves no legal file name.
    juce::String presetFilePath (const juce::String& name)
    {
        const auto file = getPresetFile (name);
        // The empty File cannot be shown in a message, so the path is put together by hand from
        // the folder, the cleaned name and the extension.
        return file != juce::File() ? file.getFullPathName() : getPresetDirectory().getFullPathName() + "/" + juce::File::createLegalFileName (name.trim()) + ids::presetExtension;
    }
} // namespace

juce::var listPresets()
{
    juce::StringArray names;
    // The search does not descend into subfolders, and a folder that does not exist yet simply
    // gives an empty list.
    for (const auto& file : getPresetDirectory().findChildFiles (juce::File::findFiles, false, "*" + ids::presetExtension))
        names.add (file.getFileNameWithoutExtension());
    // Natural order compares digits as numbers: "Lead 2" comes before "Lead 10".
    names.sortNatural();

    juce::Array<juce::var> out;
    for (const auto& n : names)
        out.add (n);
    return out;
}

// The name is checked before anything touches the disk, so a rejected name does not even create
// the preset folder.
juce::String savePreset (OrvaneProcessor& processor, const juce::String& rawName)
{
    const auto name = rawName.trim();
    // The trimmed name is compared without regard to ASCII case, so " default " is refused too.
    if (name.isEmpty() || equalsIgnoringAsciiCase (name, "Default"))
        return "Choose a name other than Default.";
    if (isBuiltInName (name))
        return "Choose a name other than " + name + ": that one is built in.";
    if (hasControlCharacters (name))
        return "Choose a name without control characters.";

    const auto file = getPresetFile (name);
    if (file == juce::File())
        return "Choose a name with letters or digits in it.";

    const auto folder = getPresetDirectory();
    if (const auto created = createFolder (folder); created.failed())
        return "Could not create " + created.getErrorMessage() + ".";

    // The settings are captured before the lock is taken, which keeps the locked stretch down to
    // the holder check and the write. The limit counts UTF-8 bytes, not characters: "é" adds two.
    const auto text = presetText (name, processor.captureSettings());
    if ((juce::int64) text.getNumBytesAsUTF8() > maxPresetFileBytes)
        return "Choose a shorter name.";

    // Another process saving a name that shares the file must not slip in between the look at
    // its holder and the rename.
    const FolderLock lock (folder);
    if (lock.failure().isNotEmpty())
        return "Could not write " + file.getFullPathName() + ": " + lock.failure() + ".";
    // Two different names can lead to the same file name. Without this check, saving one would
    // silently replace the other.
    if (const auto holder = otherPresetHolding (file, name))
        return "Choose another name: " + name + " would be saved as " + file.getFileName() + ", which holds the preset " + *holder + ".";

    if (const auto written = writePresetText (file, text); written.failed())
        return written.getErrorMessage();
    processor.takeSettingsAsPreset();
    return {};
}

// The file is read and checked completely before the undo step opens, so a preset that fails to
// load changes no parameter and leaves no entry in the undo history.
juce::String loadPreset (OrvaneProcessor& processor, const juce::String& name)
{
    const auto file = getPresetFile (name);
    juce::String failure;
    const auto settings = readPresetFile (file, &failure);

    if (! settings.has_value())
        return "Could not read " + presetFilePath (name) + ": " + failure + ".";
    if (! settings->isValid())
        return "No settings in " + file.getFileName();

    runAsUndoStep (processor.parameters, processor.undoManager, "Load " + name, [&]
                   { applySettings (processor.getParameters(), *settings, true); });
    processor.takeSettingsAsPreset();
    return {};
}

// The name must match exactly, case included, unlike the check made when saving. The page gets its
// names from factoryPresetNames, which reads the same table.
juce::String loadFactoryPreset (OrvaneProcessor& processor, const juce::String& name)
{
    const auto& presets = getFactoryPresets();
    const auto row = std::find_if (presets.begin(), presets.end(), [&] (const FactoryPreset& p)
                                   { return p.name == name; });
    if (row == presets.end())
        return "No built-in preset called " + name;

    runAsUndoStep (processor.parameters, processor.undoManager, "Load " + name, [&]
                   {
        // Every ranged parameter except bypass is set, also those the row does not list. The
        // result therefore depends on the row alone and not on the sound before it.
        for (auto* p : processor.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
            if (ranged == nullptr || ranged->getParameterID() == "bypass")
                continue;

            // The default is already normalised, while the row holds plain values that
            // convertTo0to1 must map first. On a linear range from 0 to 10, a plain 5 becomes 0.5.
            // If a row named an ID twice, the last entry would win.
            float value = ranged->getDefaultValue();
            for (const auto& [id, plain] : row->values)
                if (id == ranged->getParameterID())
                    value = ranged->convertTo0to1 (plain);
            setAsGesture (*ranged, value);
        } });
    processor.takeSettingsAsPreset();
    return {};
}

juce::var factoryPresetNames()
{
    juce::Array<juce::var> names;
    for (const auto& preset : getFactoryPresets())
        names.add (preset.name);
    return names;
}

juce::String deletePreset (const juce::String& name)
{
    const auto file = getPresetFile (name);
    if (! file.existsAsFile())
        return "No preset called " + name;

    // Not while a save looks at the file's holder: its rename would then take a name it had
    // not checked. A folder named by the variable is a working folder: files go for good, not
    // to the Trash.
    const FolderLock lock (file.getParentDirectory());
    const auto workingFolder = juce::File::isAbsolutePath (juce::SystemStats::getEnvironmentVariable ("VELMORA_PRESET_DIR", {}));
    // A failed lock becomes the result itself, so the file is left alone and the reason runs
    // through the same messages as a failed removal.
    const auto removed = lock.failure().isNotEmpty() ? juce::Result::fail (lock.failure())
                         : workingFolder             ? removeFile (file)
                                                     : platform::moveToTrash (file);
    if (removed)
        return {};

    const auto reason = removed.getErrorMessage();
    return workingFolder ? "Could not delete " + file.getFullPathName() + ": " + reason + "."
                         : "Could not move " + file.getFullPathName() + " to the Trash: " + reason + ".";
}

void revealPresets()
{
    const auto folder = getPresetDirectory();
    // The folder may not exist before the first save, and a file manager needs something to open.
    folder.createDirectory();
    const auto pid = platform::openFolderInFileManager (folder);
    // A pid of -1 means nothing was started. A real child has to be waited for after it exits, or
    // it stays behind as a zombie of the host process.
    if (pid > 0)
        ovweb::ProcessReaper::reap (pid);
}
} // namespace ov::native
