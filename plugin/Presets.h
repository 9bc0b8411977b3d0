#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <optional>
#include <utility>
#include <vector>

// A built-in preset: a name and (parameter ID, plain value) pairs; every other parameter but
// "bypass" takes its default when it is loaded.
struct FactoryPreset
{
    juce::String name;
    std::vector<std::pair<juce::String, float>> values;
};

const std::vector<FactoryPreset>& getFactoryPresets();

// "VELMORA_PRESET_DIR" when it holds an absolute path, else Documents/DUNWEAL/VELMORA/Presets.
// Not created here.
juce::File getPresetDirectory();

// The file of a preset name inside the preset folder, or an invalid File when the name
// leaves no legal file name. The result never lies outside the folder, and its name is
// short enough for the file system (255 bytes): a longer name is cut.
juce::File getPresetFile (const juce::String& presetName);

// Preset files are small; the reader refuses anything larger.
constexpr juce::int64 maxPresetFileBytes = 1024 * 1024;

// The text of a "VELMORAPRESET" file holding the snapshot.
juce::String presetText (const juce::String& presetName, const juce::ValueTree& snapshot);

// Writes the text as the file in one step (a short-named file beside it, flushed to disk, then
// renamed over the file); on failure a sentence saying why and where, the old file untouched.
juce::Result writePresetText (const juce::File& file, const juce::String& text);

// The name of another preset that already holds the file this name would be saved as: names
// that differ only in what a file name cannot keep (a slash, a colon, the end of a long name)
// must not replace each other. Nothing when the file is free or is this name's own.
std::optional<juce::String> otherPresetHolding (const juce::File& file, const juce::String& presetName);

// The preset reader. Nothing when the text or file is not a preset (then, for a file, why
// not in failure when one is given); else its "SETTINGS" snapshot, an invalid tree when it
// has none.
std::optional<juce::ValueTree> readPresetText (const juce::String& text);
std::optional<juce::ValueTree> readPresetFile (const juce::File& file, juce::String* failure = nullptr);
