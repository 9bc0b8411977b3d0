#pragma once

#include "../support/TemporaryUserFolders.h"
#include "plugin/OrvaneProcessor.h"

// One processor for the whole run, on a message thread like a host's, with a home of its own
// (the preset fuzzer writes files). All live until the process ends: torn down by static
// destructors, JUCE's shutdown would run after its own statics are gone; the home's folder
// is removed at exit, before those statics go.
inline OrvaneProcessor& fuzzProcessor()
{
    static auto* userFolders = new TemporaryUserFolders();
    [[maybe_unused]] static auto* juce = new juce::ScopedJuceInitialiser_GUI();
    static auto* processor = new OrvaneProcessor();
    [[maybe_unused]] static const auto cleanUp = std::atexit ([] { userFolders->home().deleteRecursively(); });
    return *processor;
}

// Whatever came in, every parameter must hold a value in 0..1.
inline void checkParameters (OrvaneProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
    {
        const auto value = parameter->getValue();
        if (! (value >= 0.0f && value <= 1.0f))
            __builtin_trap();
    }
}
