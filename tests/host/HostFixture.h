#pragma once

#include "PluginHost.h"
#include <gtest/gtest.h>

namespace host
{
// The signal through the plug-in in blocks of the given size, as one buffer.
inline juce::AudioBuffer<float> render (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& signal, int blockSize)
{
    juce::AudioBuffer<float> out (signal);
    juce::MidiBuffer midi;
    for (int start = 0; start < out.getNumSamples(); start += blockSize)
    {
        juce::AudioBuffer<float> block (out.getArrayOfWritePointers(), out.getNumChannels(), start, std::min (blockSize, out.getNumSamples() - start));
        plugin.processBlock (block, midi);
    }
    return out;
}
} // namespace host

// The built bundle, loaded fresh for each test.
struct HostTest : ::testing::Test
{
    void SetUp() override
    {
        juce::String error;
        loaded = host::loadVst3 (juce::File (VELMORA_TEST_BUNDLE), 48000.0, 512, error);
        // A failure here makes GoogleTest skip the test body, so plugin() is not used on an empty
        // instance.
        ASSERT_NE (loaded.instance, nullptr) << error;
    }

    void TearDown() override
    {
        loaded.instance.reset();
        host::pumpMessages (10);
    }

    juce::AudioPluginInstance& plugin() { return *loaded.instance; }

    juce::AudioProcessorParameter& param (const juce::String& id)
    {
        auto* parameter = host::findParameter (plugin(), id);
        // ASSERT cannot be used in a function that returns a value, so a wrong id is recorded and
        // the first parameter stands in.
        EXPECT_NE (parameter, nullptr) << id;
        return parameter != nullptr ? *parameter : *plugin().getParameters().getFirst();
    }

    void set (const juce::String& id, const juce::String& value) { ASSERT_TRUE (host::setPlainValue (param (id), value)) << id; }

    // Runs silent blocks so that parameter changes arrive and the host hears of the latency.
    void settle (int blocks = 8, int blockSize = 512)
    {
        juce::AudioBuffer<float> buffer (plugin().getTotalNumInputChannels(), blockSize);
        juce::MidiBuffer midi;

        for (int i = 0; i < blocks; ++i)
        {
            // Processing writes into the same buffer, so it is silenced again for each block.
            buffer.clear();
            plugin().processBlock (buffer, midi);
        }

        host::pumpMessages();
    }

    host::LoadedPlugin loaded;
};
