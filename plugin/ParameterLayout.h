#pragma once

#include "engine/EngineSettings.h"
#include <array>
#include <juce_audio_processors/juce_audio_processors.h>

namespace ov
{
inline constexpr int numParameters = 59;

// Default frequency, type and Q of each equaliser node, node 0 first.
struct NodeDefault
{
    float freqHz;
    int type;
    float q;
};

inline constexpr std::array<NodeDefault, numEqNodes> nodeDefaults { {
    { 80.0f, 1, 0.7f },
    { 250.0f, 0, 1.0f },
    { 900.0f, 0, 1.0f },
    { 2500.0f, 0, 1.0f },
    { 6000.0f, 0, 1.0f },
    { 12000.0f, 2, 0.7f },
} };

// "eq" + node index + suffix, e.g. nodeParamId (2, "_gain") is "eq2_gain".
juce::String nodeParamId (int node, const char* suffix);
juce::String nodeTypeParamId (int node);
juce::String nodeFreqParamId (int node);
juce::String nodeQParamId (int node);

void addPercentParameter (juce::AudioProcessorValueTreeState::ParameterLayout& layout,
                          const juce::String& id,
                          const juce::String& name,
                          float defaultValue);

// The 59 parameters in the order the host sees them.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
} // namespace ov
