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

// The state a host would hand back, with extra text put in before the "AB" child.
juce::MemoryBlock stateWith (const juce::String& extra)
{
    OrvaneProcessor source;
    source.abSlots[0] = source.captureSettings();
    source.abSlots[1] = source.captureSettings();
    juce::MemoryBlock saved;
    source.getStateInformation (saved);

    auto text = juce::String::fromUTF8 (static_cast<const char*> (saved.getData()) + 8, (int) saved.getSize() - 9);
    const auto ab = text.lastIndexOf ("<AB ");
    text = text.substring (0, ab) + extra + text.substring (ab);

    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) text.getNumBytesAsUTF8());
    out << text;
    out.writeByte (0);
    out.flush();
    return block;
}

// Damaged or hostile project files: how long a restore holds the host's thread, over growing
// interface keys, repeated parameter elements and long values.
void restore (benchmark::State& state, const juce::MemoryBlock& block)
{
    auto& p = processor();
    for (auto _ : state)
        p.setStateInformation (block.getData(), (int) block.getSize());

    // A refused state leaves the processor as it was; an accepted one fills both A/B slots.
    p.abSlots = {};
    p.setStateInformation (block.getData(), (int) block.getSize());
    state.SetLabel (p.abSlots[1].isValid() ? "accepted" : "refused");
    state.counters["KiB"] = (double) block.getSize() / 1024.0;
}

void stateRestoreInterfaceKeys (benchmark::State& state)
{
    juce::MemoryOutputStream ui;
    ui << "<UI";
    for (int i = 0; i < state.range (0); ++i)
        ui << " key" << i << "=\"" << (i % 1000) * 0.001 << "\"";
    ui << "/>";
    restore (state, stateWith (ui.toString()));
}

void stateRestoreRepeatedParameters (benchmark::State& state)
{
    juce::MemoryOutputStream params;
    for (int i = 0; i < state.range (0); ++i)
        params << "<PARAM id=\"shape\" value=\"" << i % 100 << "\"/>";
    restore (state, stateWith (params.toString()));
}

void stateRestoreLongValue (benchmark::State& state)
{
    restore (state, stateWith ("<UI note=\"" + juce::String::repeatedString ("x", (int) state.range (0)) + "\"/>"));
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
// The middle figure of each is about the largest state accepted; the last ones are refused.
BENCHMARK (stateRestoreInterfaceKeys)->Arg (1000)->Arg (3800)->Arg (20000)->Arg (40000)->Unit (benchmark::kMillisecond);
BENCHMARK (stateRestoreRepeatedParameters)->Arg (1000)->Arg (1900)->Arg (40000)->Arg (1600000)->Unit (benchmark::kMillisecond);
BENCHMARK (stateRestoreLongValue)->Arg (1 << 16)->Arg (1 << 19)->Arg (1040000)->Arg (1 << 24)->Unit (benchmark::kMillisecond);
BENCHMARK (settingsAgainstPreset)->Unit (benchmark::kMicrosecond);
