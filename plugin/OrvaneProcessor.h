#pragma once

#include "engine/BalanceEngine.h"
#include "plugin/GapGuard.h"
#include "plugin/MessageThread.h"
#include "plugin/MeterSet.h"
#include "plugin/SettingsReader.h"
#include "plugin/UiFeed.h"
#include <array>
#include <atomic>
#include <juce_audio_processors/juce_audio_processors.h>

class OrvaneProcessor : public juce::AudioProcessor
{
public:
    OrvaneProcessor();
    ~OrvaneProcessor() override;

    const juce::String getName() const override { return "VELMORA"; }
    void prepareToPlay (double sampleRate, int maxBlock) override;
    void releaseResources() override;
    // A host that stops processing (any thread): the next block starts again as after a pause.
    void reset() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout&) const override;

    // The latency of the filter set being heard (or faded in), plus the limiter's delay.
    int computeLatency() const;
    const ov::FilterSet& heardFilterSet() const;

    // The page's interface state: saved as the "UI" child of the state, outside the undo
    // history. Any thread; keys that could not be saved are ignored.
    void setUiProperty (const juce::String& key, const juce::var& value);
    juce::var getUiProperty (const juce::Identifier& key, const juce::var& fallback) const;
    juce::NamedValueSet getUiProperties() const;

    // The current "SETTINGS" snapshot.
    juce::ValueTree captureSettings() const;

    // The settings of the preset the page names, saved with the state, against which the page
    // marks the settings modified whatever changed them. Without one it is the defaults.
    void takeSettingsAsPreset();
    void forgetPreset();
    bool settingsDifferFromPreset() const;

    juce::UndoManager undoManager;
    juce::AudioProcessorValueTreeState parameters;
    UiFeed uiFeed;
    MeterSet meters;
    GapGuard gapGuard;
    ov::SettingsReader settingsReader;
    ov::BalanceEngine engine;
    int instanceIndex = 0;
    juce::AudioProcessLoadMeasurer loadMeasurer;
    std::atomic<int> latencySamples { 0 };
    // Hands a changed latencySamples to the host on the message thread; the audio thread only
    // triggers it.
    ov::PolledMessageThreadCallback latencyHandover { [this]
                                                      { setLatencySamples (latencySamples.load()); } };
    bool inBypassedCall = false;
    std::atomic<bool> switching { false };
    int publishCountdown = 0;
    int publishInterval = 1024;
    std::atomic<double> sampleRate { 0.0 };
    std::atomic<int> blockSize { 0 };
    // Guards the slots and the interface state. The parameter state's tree belongs to the
    // message thread: taken after this lock, never before it.
    juce::CriticalSection stateLock;
    std::array<juce::ValueTree, 2> abSlots;
    std::atomic<int> activeSlot { 0 };

private:
    juce::ValueTree uiState;
    juce::ValueTree presetSettings;
    // Taken from the settings restored with an earlier state, which named the preset alone:
    // not saved, so that such a state saves as it was read.
    bool presetSettingsInferred = false;

    juce::ValueTree stateFromParameterValues() const;
    void restoreSlots (juce::ValueTree& restored);
    void restorePresetSettings (const juce::ValueTree& saved);
    void setParametersFrom (const juce::ValueTree& restored);
    void finishRestore();

    // A restore off the message thread sets the parameters and the interface state at once and
    // leaves the undo history to the message thread.
    ov::MessageThreadCallback restoreFinisher { [this]
                                                { finishRestore(); } };

    // After a pause or a reset: clears what the engine still holds of the audio before it and
    // arms the guard.
    void guardAgainstPause (int numSamples) noexcept;

    std::atomic<bool> restartPending { false };
    static_assert (std::atomic<bool>::is_always_lock_free);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvaneProcessor)
};
