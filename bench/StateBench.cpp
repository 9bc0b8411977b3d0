#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

#include "plugin/OrvaneProcessor.h"

namespace
{
// The parameter state starts a timer, so the processor needs a message manager.
OrvaneProcessor& processor()
{
    [[maybe_unused]] static auto* juce = new juce::ScopedJuceInitialiser_GUI();
    static auto* instance = new OrvaneProcessor();
    return *instance;
}

// The per-block read of all parameters on the audio thread.
void settingsRead (benchmark::State& state)
{
    const auto& reader = processor().settingsReader;

    for (auto _ : state)
        benchmark::DoNotOptimize (reader.read());

    state.SetLabel ("per audio block");
}

// A host saving the state and loading it back, as on every project save and load.
void stateSaveAndRestore (benchmark::State& state)
{
    auto& p = processor();
    p.setUiProperty ("editorWidth", 1100);
    p.abSlots[0] = p.captureSettings();
    p.abSlots[1] = p.captureSettings();

    for (auto _ : state)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        p.setStateInformation (block.getData(), (int) block.getSize());
        benchmark::DoNotOptimize (block.getSize());
    }
}

// The page's question whether the settings are off the loaded preset's, on the message thread
// after each change (at most ten a second while automation runs): the worst case, no difference.
void settingsAgainstPreset (benchmark::State& state)
{
    auto& p = processor();
    p.takeSettingsAsPreset();

    for (auto _ : state)
        benchmark::DoNotOptimize (p.settingsDifferFromPreset());

    state.SetLabel ("per question");
}
} // namespace

BENCHMARK (settingsRead);
BENCHMARK (stateSaveAndRestore)->Unit (benchmark::kMicrosecond);
BENCHMARK (settingsAgainstPreset)->Unit (benchmark::kMicrosecond);
