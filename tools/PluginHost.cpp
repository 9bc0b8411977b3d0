/*
 * Loads VST3 and LV2 plug-ins through one shared routine and then works them from outside through
 * JUCE's generic processor and parameter interfaces. A caller loads an instance, sets its layout,
 * looks up a parameter and hands it to the value setter, then runs the message loop so that queued
 * notifications arrive. Failures come back as a null or false result.
 */
#include "PluginHost.h"

namespace host
{
namespace
{
    // The first plug-in class the format finds for fileOrIdentifier, created as a host would.
    LoadedPlugin loadFirst (juce::AudioPluginFormat& format, const juce::String& fileOrIdentifier, double sampleRate, int blockSize, juce::String& error)
    {
        LoadedPlugin loaded;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, fileOrIdentifier);

        if (types.isEmpty())
        {
            error = "no " + format.getName() + " plug-in class in " + fileOrIdentifier;
            return loaded;
        }

        // Copied, because the array deletes its descriptions when this function returns.
        loaded.description = *types.getFirst();
        loaded.instance = format.createInstanceFromDescription (loaded.description, sampleRate, blockSize, error);

        if (loaded.instance == nullptr && error.isEmpty())
            error = "the plug-in could not be created";

        return loaded;
    }
} // namespace

LoadedPlugin loadVst3 (const juce::File& bundle, double sampleRate, int blockSize, juce::String& error)
{
    if (! bundle.exists())
    {
        error = "no plug-in at " + bundle.getFullPathName();
        return {};
    }

    juce::VST3PluginFormat format;
    return loadFirst (format, bundle.getFullPathName(), sampleRate, blockSize, error);
}

LoadedPlugin loadLv2 (const juce::String& uri, double sampleRate, int blockSize, juce::String& error)
{
    // A URI is no file to check for beforehand; an unknown one ends in the error for an empty type
    // list.
    juce::LV2PluginFormat format;
    return loadFirst (format, uri, sampleRate, blockSize, error);
}

// The cast comes before the mask, so a hash of -1 becomes 2147483647.
juce::String vst3ParameterNumber (const juce::String& parameterId)
{
    // The VST3 plug-in client hashes the ID and clears the sign bit.
    return juce::String ((juce::uint32) parameterId.hashCode() & 0x7fffffffu);
}

// Returns the first parameter in the plug-in's order that matches either way, so an earlier name
// match wins over a later ID match. The pointer belongs to the plug-in.
juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& plugin, const juce::String& idOrName)
{
    const auto number = vst3ParameterNumber (idOrName);

    for (auto* parameter : plugin.getParameters())
    {
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter);
        // The ID may be the hashed number or the plain string, so both are tried. IDs are compared
        // with case, names without.
        const auto matchesId = hosted != nullptr && (hosted->getParameterID() == number || hosted->getParameterID() == idOrName);

        if (matchesId || parameter->getName (256).equalsIgnoreCase (idOrName))
            return parameter;
    }

    return nullptr;
}

bool setPlainValue (juce::AudioProcessorParameter& parameter, const juce::String& text)
{
    const auto trimmed = text.trim();
    const auto numeric = trimmed.containsOnly ("0123456789.-+eE") && trimmed.isNotEmpty();
    const auto steps = parameter.getNumSteps();
    // With 3 steps, "1" becomes 1 / (3 - 1) = 0.5, and "5" is clamped to 1. Outside 2 to 64 steps,
    // a number goes to the parameter's own text conversion.
    const auto isChoice = steps >= 2 && steps <= 64;

    float normalised;

    // A choice or switch given by its index: a plain value text would not name it.
    if (numeric && isChoice)
        normalised = juce::jlimit (0.0f, 1.0f, trimmed.getFloatValue() / (float) (steps - 1));
    else
        normalised = parameter.getValueForText (trimmed);

    // Stops NaN or infinity from a text conversion before it reaches the plug-in.
    if (! std::isfinite (normalised))
        return false;

    // The gesture calls must stay paired around the change, as for a user's move of a control.
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (normalised);
    parameter.endChangeGesture();
    return true;
}

bool setChannelLayout (juce::AudioProcessor& plugin, const juce::AudioChannelSet& channels)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channels);
    layout.outputBuses.add (channels);
    return plugin.setBusesLayout (layout);
}

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
} // namespace host
