#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include "engine/BalanceEngine.h"

// Scaffolding: replaced by the foundation work.
class OrvaneProcessor : public juce::AudioProcessor
{
public:
    OrvaneProcessor();

    const juce::String getName() const override { return "VELMORA"; }
    void prepareToPlay (double sampleRate, int maxBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    double getTailLengthSeconds() const override { return 0.05; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    ov::BalanceEngine engine;
};
