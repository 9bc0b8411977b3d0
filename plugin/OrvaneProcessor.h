#pragma once

#include "engine/BalanceEngine.h"
#include "plugin/SettingsReader.h"
#include <array>
#include <atomic>
#include <juce_audio_processors/juce_audio_processors.h>

class OrvaneProcessor : public juce::AudioProcessor,
                        public juce::AsyncUpdater
{
public:
    OrvaneProcessor();
    ~OrvaneProcessor() override;

    const juce::String getName() const override { return "VELMORA"; }
    void prepareToPlay (double sampleRate, int maxBlock) override;
    void releaseResources() override;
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
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
    bool isBusesLayoutSupported (const BusesLayout&) const override;

    void handleAsyncUpdate() override;

    // The latency of the filter set being heard (or faded in), plus the limiter's delay.
    int computeLatency() const;
    const ov::FilterSet& heardFilterSet() const;

    // Pause handling of the audio callback.
    struct GapGuard
    {
        juce::int64 lastBlockTicks = 0;
        int dryRemaining = 0;
        int fadeRemaining = 0;
        int fadeLength = 1;
    };

    juce::UndoManager undoManager;
    juce::AudioProcessorValueTreeState parameters;
    GapGuard gapGuard;
    juce::AudioBuffer<float> scratch;
    ov::SettingsReader settingsReader;
    ov::BalanceEngine engine;
    int instanceIndex = 0;
    juce::AudioProcessLoadMeasurer loadMeasurer;
    std::atomic<int> latencySamples { 0 };
    bool inBypassedCall = false;
    std::atomic<bool> switching { false };
    int publishCountdown = 0;
    int publishInterval = 1024;
    std::atomic<double> sampleRate { 0.0 };
    std::atomic<int> blockSize { 0 };
    juce::CriticalSection stateLock;
    std::array<juce::ValueTree, 2> abSlots;
    std::atomic<int> activeSlot { 0 };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvaneProcessor)
};
