#pragma once

#include "PluginHost.h"

#include <iostream>

// The built bundle loaded as a DAW loads it, with its editor made; on failure both are null and
// the reason is printed as a failed check.
struct HostedEditor
{
    host::LoadedPlugin loaded;
    std::unique_ptr<juce::AudioProcessorEditor> editor;

    explicit HostedEditor (const juce::String& bundle)
    {
        juce::String error;
        loaded = host::loadVst3 (juce::File (bundle), 48000.0, 512, error);
        if (loaded.instance == nullptr)
        {
            std::cout << "FAIL could not load the bundle: " << error << std::endl;
            return;
        }
        editor.reset (loaded.instance->createEditorIfNeeded());
        if (editor == nullptr)
            std::cout << "FAIL the plug-in gave no editor" << std::endl;
    }
};
