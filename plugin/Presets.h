#pragma once

#include <juce_data_structures/juce_data_structures.h>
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
// leaves no legal file name. The result never lies outside the folder.
juce::File getPresetFile (const juce::String& presetName);

// Writes a "VELMORAPRESET" file holding the snapshot; false when it could not be written.
bool writePresetFile (const juce::File& file, const juce::String& presetName, const juce::ValueTree& snapshot);

// The "SETTINGS" snapshot of a preset file's text, or an invalid tree when the text is not one.
juce::ValueTree readPresetText (const juce::String& text);
juce::ValueTree readPresetFile (const juce::File& file);
