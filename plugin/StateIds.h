/*
 * Tree types and property names used by both the writing and the reading code, so changing a
 * string here leaves data already saved under the old one unrecognised.
 */
#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace ov::ids
{
// Names shared by the saved state, the settings snapshots and the preset files.
inline const juce::Identifier state { "state" };
inline const juce::Identifier ui { "UI" };
inline const juce::Identifier uiText { "TEXT" };
// Joined with spaces, which works because a storable key is a valid XML name.
inline const juce::Identifier keys { "keys" };
inline const juce::Identifier ab { "AB" };
inline const juce::Identifier active { "active" };
// Restoring ignores a child whose index is not 0 or 1.
inline const juce::Identifier slot { "slot" };
inline const juce::Identifier settings { "SETTINGS" };
inline const juce::Identifier preset { "PRESET" };
inline const juce::Identifier format { "format" };
inline const juce::Identifier presetRoot { "VELMORAPRESET" };
inline const juce::Identifier name { "name" };
inline const juce::Identifier version { "version" };
inline const juce::String presetExtension { ".velmorapreset" };
} // namespace ov::ids
