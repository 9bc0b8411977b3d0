/*
 * Sets up and tears down the processor around its audio callback and works out the latency the
 * host must compensate. prepareToPlay readies the engine before the latency is computed, because
 * computeLatency reads the engine's filter sets, delays and limiter. Changes made off the message
 * thread reach the host through latencyHandover, and reset leaves only a flag for the next block
 * to act on.
 */
#include "plugin/OrvaneProcessor.h"

#include "editor/OrvaneEditor.h"

#include "plugin/InstanceRegistry.h"
#include "plugin/MessageThread.h"
#include "plugin/ParameterLayout.h"

OrvaneProcessor::OrvaneProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , parameters (*this, &undoManager, "state", ov::createParameterLayout())
{
    settingsReader.attach (parameters);
    instanceIndex = ov::InstanceRegistry::get().acquire();
    engine.analysisPhase = ov::analysisPhaseForIndex (instanceIndex);
}

OrvaneProcessor::~OrvaneProcessor()
{
    // No latency update may run on a half-destroyed processor.
    latencyHandover.cancel();
    ov::InstanceRegistry::get().release (instanceIndex);
}

void OrvaneProcessor::prepareToPlay (double rate, int maxBlock)
{
    const auto inputs = getTotalNumInputChannels();

    sampleRate = rate;
    blockSize = maxBlock;

    // The engine runs one or two channels; a count of zero is prepared as one.
    engine.prepare (rate, maxBlock, inputs >= 2 ? inputs : 1);
    engine.setSettings (settingsReader.read());

    // Forgets the last time stamp, so the first block after preparing is not taken for one that
    // follows a pause.
    gapGuard.clear();
    restartPending.store (false, std::memory_order_relaxed); // prepared from nothing already
    meters.prepare (rate);

    loadMeasurer.reset (rate, maxBlock);

    // The host hears of the latency at once on the message thread, else soon after on it.
    latencySamples = computeLatency();
    latencyHandover.startPolling();

    if (ov::existsAndIsMessageThread())
    {
        // The latency is handed over directly below, so a request still waiting is dropped.
        latencyHandover.cancel();
        setLatencySamples (computeLatency());
    }
    else
    {
        latencyHandover.trigger();
    }

    updateHostDisplay (ChangeDetails {}.withProgramChanged (true));

    publishInterval = std::max (64, (int) (rate / 30.0));
    // Zero makes the first block publish at once. At 48 kHz the interval is then 48000 / 30 = 1600
    // samples.
    publishCountdown = 0;
    uiFeed.publishGrids (engine, rate);
}

void OrvaneProcessor::releaseResources()
{
    engine.reset();
    meters.reset();
}

void OrvaneProcessor::reset()
{
    // The engine is not touched here, since a block may be running on another thread;
    // guardAgainstPause takes the flag and does the clearing.
    restartPending.store (true, std::memory_order_relaxed);
}

void OrvaneProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Makes processBlock override the bypass setting for this call alone, so the engine and meters
    // keep running.
    inBypassedCall = true;
    processBlock (buffer, midi);
    inBypassedCall = false;
}

double OrvaneProcessor::getTailLengthSeconds() const
{
    const auto rate = sampleRate.load();
    // A latency of 2400 samples at 48 kHz gives 0.05 + 0.05 = 0.1 s; before the first prepare the
    // rate is 0 and must not be divided by.
    return rate > 0.0 ? latencySamples.load() / rate + 0.05 : 0.05;
}

juce::AudioProcessorParameter* OrvaneProcessor::getBypassParameter() const
{
    return parameters.getParameter ("bypass");
}

juce::AudioProcessorEditor* OrvaneProcessor::createEditor()
{
    return new OrvaneEditor (*this);
}

bool OrvaneProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& output = layouts.getMainOutputChannelSet();
    const auto monoOrStereo = output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo();
    return monoOrStereo && layouts.getMainInputChannelSet() == output;
}

const ov::FilterSet& OrvaneProcessor::heardFilterSet() const
{
    const auto crossfading = engine.switchState == 2;
    // There are two sets, so 1 - activeSet is the other one, the set being faded in.
    return engine.filterSets[(size_t) (crossfading ? 1 - engine.activeSet : engine.activeSet)];
}

int OrvaneProcessor::computeLatency() const
{
    const auto variant = heardFilterSet().variant;
    // Variant 0 adds no filter delay, but the limiter's share is added for every variant.
    const auto filterLatency = variant == 0 ? 0 : (variant == 1 ? engine.shortDelay : engine.firHalfLength);
    return filterLatency + engine.limiter.latencyFor (variant);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new OrvaneProcessor();
}
