#pragma once

#include <juce_core/juce_core.h>

class OrvaneProcessor;

// The page's native functions for information, defaults, reset, A/B and interface state.
// Each runs on the message thread; the editor answers the status object where one is due.
namespace ov::native
{
struct RelayIds
{
    const juce::StringArray& sliders;
    const juce::StringArray& toggles;
    const juce::StringArray& combos;
};

juce::var getInfo (const OrvaneProcessor&, const RelayIds&, bool selfTest);
juce::var getParameterDefaults (OrvaneProcessor&);
void resetToDefaults (OrvaneProcessor&);
void abSelect (OrvaneProcessor&, const juce::Array<juce::var>& args);
void abCopy (OrvaneProcessor&);
void setUiState (OrvaneProcessor&, const juce::Array<juce::var>& args);
juce::var getUiState (OrvaneProcessor&);
} // namespace ov::native
