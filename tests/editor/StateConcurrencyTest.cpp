// A host restoring state on its own thread while the message thread works the editor: on
// Linux every host call arrives off JUCE's message thread until an editor view is attached.
// Run under ThreadSanitizer by ./test.sh.
#include <gtest/gtest.h>
#include "editor/PresetFunctions.h"
#include "editor/StateFunctions.h"
#include "plugin/OrvaneProcessor.h"

#include <atomic>
#include <thread>

namespace
{
juce::MemoryBlock save (OrvaneProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

// A state as users save it: settings away from their defaults, interface state, both slots.
juce::MemoryBlock stateWith (float shape, const juce::String& presetName)
{
    OrvaneProcessor source;
    for (const auto& [id, value] : { std::pair { "shape", shape }, { "compress", 0.4f }, { "variant", 1.0f }, { "stereomode", 1.0f }, { "limiter", 1.0f } })
        source.parameters.getParameter (id)->setValueNotifyingHost (value);
    source.setUiProperty ("preset", presetName);
    source.setUiProperty ("editorWidth", 1100);
    source.abSlots[0] = source.captureSettings();
    source.abSlots[1] = source.captureSettings();
    return save (source);
}

bool hasDisplay()
{
    return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();
}
} // namespace

TEST (StateConcurrency, RestoresOffTheMessageThreadWhileTheMessageThreadWorks)
{
    const juce::MemoryBlock states[] { stateWith (0.2f, "Take12345"), stateWith (0.8f, "Mix 2") };
    OrvaneProcessor processor;
    ASSERT_EQ (ov::native::savePreset (processor, "Concurrent"), "");

    std::atomic<bool> hostDone { false };
    std::thread host ([&]
                      {
                          for (int i = 0; i < 2000; ++i)
                          {
                              const auto& state = states[i % 2];
                              processor.setStateInformation (state.getData(), (int) state.getSize());
                              if (i % 10 == 0)
                                  save (processor);
                          }
                          hostDone = true; });

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    for (int round = 0; ! hostDone; ++round)
    {
        processor.parameters.copyState(); // what the editor's relays do before each gesture
        ov::native::getUiState (processor);
        ov::native::setUiState (processor, juce::Array<juce::var> { juce::var ("note"), juce::var (round) });
        save (processor);

        if (round % 20 == 0)
        {
            EXPECT_EQ (ov::native::loadPreset (processor, "Concurrent"), "");
        }
        if (round % 30 == 0)
            ov::native::abSelect (processor, juce::Array<juce::var> { juce::var (round % 60 == 0 ? 1 : 0) });

        // The editor opens and closes; it needs a display.
        if (hasDisplay() && round % 50 == 0)
            editor.reset (editor == nullptr ? processor.createEditor() : nullptr);

        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    host.join();
    editor.reset();

    // Afterwards a restore from the host thread still gives back exactly what it was given.
    std::thread last ([&]
                      { processor.setStateInformation (states[0].getData(), (int) states[0].getSize()); });
    last.join();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (save (processor), states[0]);
    EXPECT_FALSE (processor.undoManager.canUndo());
}
