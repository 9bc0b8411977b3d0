#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace host
{
struct LoadedPlugin
{
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

// Loads the first plug-in class of a .vst3 bundle, as a host would. On failure the instance
// is null and error says why. Needs a message manager on the calling thread.
LoadedPlugin loadVst3 (const juce::File& bundle, double sampleRate, int blockSize, juce::String& error);

// The same for an installed LV2 plug-in by its URI (found on the usual LV2 paths); for
// measuring other plug-ins' cost beside ours.
LoadedPlugin loadLv2 (const juce::String& uri, double sampleRate, int blockSize, juce::String& error);

// The number a VST3 host sees for a parameter of the given string ID.
juce::String vst3ParameterNumber (const juce::String& parameterId);

// A hosted parameter by its string ID or its name; null when there is none.
juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& plugin, const juce::String& idOrName);

// Sets a parameter from a plain value ("50", "-6") or a value text ("Master", "On").
bool setPlainValue (juce::AudioProcessorParameter& parameter, const juce::String& text);

// Sets a layout with the same channel set on the main input and output.
bool setChannelLayout (juce::AudioProcessor& plugin, const juce::AudioChannelSet& channels);

// Lets queued messages (latency changes, parameter updates) reach the host side.
void pumpMessages (int milliseconds = 50);
} // namespace host
