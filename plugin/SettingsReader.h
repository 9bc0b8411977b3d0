#pragma once

#include "engine/EngineSettings.h"
#include <array>
#include <atomic>
#include <juce_audio_processors/juce_audio_processors.h>

namespace ov
{
// Turns the parameters' plain values into the engine's settings record. Lock-free: one
// atomic load per parameter, safe on the audio thread.
struct SettingsReader
{
    static constexpr int numGlobalHandles = 23;
    static constexpr int handlesPerNode = 6;
    static constexpr int numHandles = numGlobalHandles + handlesPerNode * numEqNodes;

    // The parameter ID behind handle index (globals first, then six per node).
    static juce::String parameterIdForHandle (int index);

    // Fills every handle from the parameter state; an ID it lacks leaves a null handle.
    void attach (juce::AudioProcessorValueTreeState& parameters);

    EngineSettings read() const;

    std::array<const std::atomic<float>*, numHandles> handles {};
};
} // namespace ov
