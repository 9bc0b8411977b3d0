#include "HostFixture.h"

#include <atomic>
#include <thread>

namespace
{
// The host's state holds the plug-in's bytes (its own, then the wrapper's private data) as
// base64 text of the "IComponent" element.
juce::MemoryBlock pluginBytesOf (const juce::XmlElement& hostXml)
{
    juce::MemoryBlock bytes;
    if (auto* component = hostXml.getChildByName ("IComponent"))
        bytes.fromBase64Encoding (component->getAllSubText());
    return bytes;
}

std::unique_ptr<juce::XmlElement> pluginStateOf (const juce::MemoryBlock& hostState)
{
    const auto hostXml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    const auto bytes = hostXml != nullptr ? pluginBytesOf (*hostXml) : juce::MemoryBlock();
    return juce::AudioProcessor::getXmlFromBinary (bytes.getData(), (int) bytes.getSize());
}

// The host's state with interface state in the plug-in's part, as an open editor leaves it.
juce::MemoryBlock withInterfaceState (const juce::MemoryBlock& hostState, const juce::String& presetName)
{
    auto hostXml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    const auto plugin = pluginBytesOf (*hostXml);
    auto state = juce::AudioProcessor::getXmlFromBinary (plugin.getData(), (int) plugin.getSize());
    const auto ownBytes = 8 + (size_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (plugin.getData()) + 4);
    if (state == nullptr || ownBytes > plugin.getSize())
        return {};

    auto* ui = state->createNewChildElement ("UI");
    ui->setAttribute ("preset", presetName);
    ui->setAttribute ("editorWidth", 1100);

    juce::MemoryBlock changed;
    juce::AudioProcessor::copyXmlToBinary (*state, changed);
    changed.append (static_cast<const char*> (plugin.getData()) + ownBytes, plugin.getSize() - ownBytes);
    auto* component = hostXml->getChildByName ("IComponent");
    component->deleteAllTextElements();
    component->addTextElement (changed.toBase64Encoding());

    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (*hostXml, result);
    return result;
}
} // namespace

// A host restoring state again and again from a thread of its own while audio runs: with the
// editor closed every such call is off the plug-in's message thread.
TEST_F (HostTest, ThousandsOfRestoresFromAHostThread)
{
    set ("shape", "20");
    set ("variant", "Master");
    set ("limiter", "On");
    settle();
    juce::MemoryBlock saved;
    plugin().getStateInformation (saved);
    const auto first = withInterfaceState (saved, "Take12345");
    const auto shapeInFirst = param ("shape").getValue(), stereoInFirst = param ("stereomode").getValue();

    set ("shape", "80");
    set ("stereomode", "M/S");
    settle();
    plugin().getStateInformation (saved);
    const auto second = withInterfaceState (saved, "Mix 2");
    ASSERT_GT (first.getSize(), 0u);
    ASSERT_GT (second.getSize(), 0u);

    constexpr int restores = 5000;
    std::atomic<bool> done { false };
    std::thread hostThread ([&]
                            {
                                for (int i = 0; i < restores; ++i)
                                {
                                    const auto& state = i % 2 == 0 ? second : first;
                                    plugin().setStateInformation (state.getData(), (int) state.getSize());
                                }
                                done = true; });

    juce::AudioBuffer<float> buffer (plugin().getTotalNumInputChannels(), 512);
    juce::MidiBuffer midi;
    while (! done)
    {
        buffer.clear();
        plugin().processBlock (buffer, midi);
        host::pumpMessages (1);
    }
    hostThread.join();
    settle();

    // The last restore was the first state.
    EXPECT_NEAR (param ("shape").getValue(), shapeInFirst, 1.0e-4f);
    EXPECT_NEAR (param ("stereomode").getValue(), stereoInFirst, 1.0e-4f);
    plugin().getStateInformation (saved);
    const auto state = pluginStateOf (saved);
    ASSERT_NE (state, nullptr);
    ASSERT_NE (state->getChildByName ("UI"), nullptr);
    EXPECT_EQ (state->getChildByName ("UI")->getStringAttribute ("preset"), "Take12345");
}
