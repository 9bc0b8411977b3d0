#pragma once

#include <juce_core/juce_core.h>
#include <cstdlib>

// A home of its own for a test process: HOME, the XDG folders and the preset folder point
// into a fresh temporary folder (removed at the end), so that nothing a test does, nor any
// helper process it starts, reads or writes the user's presets, Trash or settings.
class TemporaryUserFolders
{
public:
    TemporaryUserFolders()
    {
        char pattern[] = "/tmp/velmora-test-home-XXXXXX";
        if (mkdtemp (pattern) == nullptr)
            std::abort(); // never fall back to the real folders

        root = juce::File (pattern);
        point ("HOME", root);
        point ("XDG_CONFIG_HOME", root.getChildFile (".config"));
        point ("XDG_DATA_HOME", root.getChildFile (".local/share"));
        point ("XDG_CACHE_HOME", root.getChildFile (".cache"));
        point ("XDG_STATE_HOME", root.getChildFile (".local/state"));
        point ("VELMORA_PRESET_DIR", root.getChildFile ("Presets"));
    }

    ~TemporaryUserFolders() { root.deleteRecursively(); }

    const juce::File& home() const { return root; }

private:
    static void point (const char* variable, const juce::File& folder)
    {
        folder.createDirectory();
        setenv (variable, folder.getFullPathName().toRawUTF8(), 1);
    }

    juce::File root;

    JUCE_DECLARE_NON_COPYABLE (TemporaryUserFolders)
};
