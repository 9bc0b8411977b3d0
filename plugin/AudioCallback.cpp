#include "plugin/OrvaneProcessor.h"

#include "engine/SampleScrub.h"

#include <optional>

void OrvaneProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;
    const auto numSamples = buffer.getNumSamples();

    // JUCE 7.0.5's measurer divides by the block length: a single empty block would turn the
    // load into NaN for good, so an empty block is not timed.
    std::optional<juce::AudioProcessLoadMeasurer::ScopedTimer> loadTimer;
    if (numSamples > 0)
        loadTimer.emplace (loadMeasurer, numSamples);

    for (auto ch = getTotalNumInputChannels(); ch < std::min (getTotalNumOutputChannels(), buffer.getNumChannels()); ++ch)
        buffer.clear (ch, 0, numSamples);

    const auto numChannels = std::min (buffer.getNumChannels(), getTotalNumInputChannels());

    const auto isClear = buffer.hasBeenCleared();

    // Before anything reads the input: the meters and the gap guard's dry copy see it too.
    if (! isClear)
        for (int ch = 0; ch < numChannels; ++ch)
            ov::scrubSamples (buffer.getWritePointer (ch), numSamples);

    meters.measureInput (buffer.getArrayOfReadPointers(), numChannels, numSamples, isClear);

    auto settings = settingsReader.read();

    if (inBypassedCall)
        settings.bypass = true;

    engine.setSettings (settings);

    const auto guarded = startGapGuard (buffer, numChannels);
    engine.process (buffer.getArrayOfWritePointers(), std::min (buffer.getNumChannels(), (int) engine.numChannels), numSamples);

    if (guarded)
        gapGuard.apply (buffer.getArrayOfWritePointers(), scratch.getArrayOfReadPointers(), numChannels, numSamples);

    meters.measureOutput (buffer.getArrayOfReadPointers(), numChannels, numSamples);

    if (const auto latency = computeLatency(); latency != latencySamples.load())
    {
        latencySamples = latency;
        triggerAsyncUpdate();
    }

    publishCountdown -= numSamples;

    if (publishCountdown <= 0)
    {
        publishCountdown = publishInterval;
        switching.store (engine.switchState != 0, std::memory_order_relaxed);
        uiFeed.publish (engine, heardFilterSet(), computeLatency());
    }
}

bool OrvaneProcessor::startGapGuard (const juce::AudioBuffer<float>& buffer, int numChannels)
{
    const auto numSamples = buffer.getNumSamples();

    if (gapGuard.followsPause (! isNonRealtime(), numSamples, getSampleRate()))
    {
        engine.restartBypassFromDry();
        gapGuard.arm (computeLatency(), getSampleRate());
    }

    // A block longer than the scratch buffer leaves the guard armed for a later block.
    if (! gapGuard.isArmed() || scratch.getNumSamples() < numSamples)
        return false;

    for (int ch = 0; ch < numChannels; ++ch)
        scratch.copyFrom (ch, 0, buffer, ch, 0, numSamples);

    return true;
}
