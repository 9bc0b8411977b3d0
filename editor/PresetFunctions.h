#pragma once

#include <juce_core/juce_core.h>

class OrvaneProcessor;

// The page's preset menu: user preset files in the preset folder and the built-in table.
// The functions that change something answer an empty string or one sentence for the page.
namespace ov::native
{
juce::var listPresets();
juce::String savePreset (OrvaneProcessor&, const juce::String& name);
juce::String loadPreset (OrvaneProcessor&, const juce::String& name);
juce::String loadFactoryPreset (OrvaneProcessor&, const juce::String& name);
juce::var factoryPresetNames();
juce::String deletePreset (const juce::String& name);
void revealPresets();
} // namespace ov::native
