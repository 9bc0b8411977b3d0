#include "plugin/OrvaneProcessor.h"

#include "engine/core/SampleScrub.h"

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

    // Before anything reads the input: the meters see it too.
    if (! isClear)
        for (int ch = 0; ch < numChannels; ++ch)
            ov::scrubSamples (buffer.getWritePointer (ch), numSamples);

    meters.measureInput (buffer.getArrayOfReadPointers(), numChannels, numSamples, isClear);

    auto settings = settingsReader.read();

    if (inBypassedCall)
        settings.bypass = true;

    engine.setSettings (settings);

    guardAgainstPause (numSamples);
    engine.process (buffer.getArrayOfWritePointers(), std::min (buffer.getNumChannels(), (int) engine.numChannels), numSamples);

    if (gapGuard.isArmed())
        gapGuard.apply (buffer.getArrayOfWritePointers(), numChannels, numSamples);

    meters.measureOutput (buffer.getArrayOfReadPointers(), numChannels, numSamples);

    if (const auto latency = computeLatency(); latency != latencySamples.load())
    {
        latencySamples = latency;
        latencyHandover.trigger();
    }

    publishCountdown -= numSamples;

    if (publishCountdown <= 0)
    {
        publishCountdown = publishInterval;
        switching.store (engine.switchState != 0, std::memory_order_relaxed);
        uiFeed.publish (engine, heardFilterSet(), computeLatency());
    }
}

void OrvaneProcessor::guardAgainstPause (int numSamples) noexcept
{
    // followsPause stamps every block, so it runs whether or not a reset is pending.
    const auto paused = gapGuard.followsPause (! isNonRealtime(), numSamples, getSampleRate());
    if (! restartPending.exchange (false, std::memory_order_relaxed) && ! paused)
        return;

    // What the engine still holds was heard before the pause: dropped, never played again.
    gapGuard.arm (computeLatency(), getSampleRate());
    engine.clearSignalMemory();
    engine.restartBypassFromDry();
}
