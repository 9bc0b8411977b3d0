#pragma once

#include <juce_core/juce_core.h>

// Runs a script in Node and returns what it printed (empty when Node is missing or fails).
inline juce::String runInNode (const juce::String& script, const juce::String& fileName = "script.mjs")
{
    juce::TemporaryFile folder;
    folder.getFile().createDirectory();
    const auto file = folder.getFile().getChildFile (fileName);
    file.replaceWithText (script);

    juce::ChildProcess node;
    if (! node.start (juce::StringArray { "node", file.getFullPathName() }, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return {};
    auto output = node.readAllProcessOutput();
    node.waitForProcessToFinish (10000);
    folder.getFile().deleteRecursively();
    return output.trim();
}
