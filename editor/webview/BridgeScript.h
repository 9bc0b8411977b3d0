#pragma once

#include "editor/webview/WebViewOptions.h"

namespace ovweb
{
// The script injected at document start: the bridge object the front-end library expects,
// the initialisation data, then the user scripts.
juce::String buildUserScript (const Options&);

// Event ids travel inside generated script, so they are limited to [A-Za-z0-9_.]+.
bool isValidEventId (juce::StringRef);

// The expression that hands one event to the page's listeners; empty for an invalid id.
juce::String buildEmitScript (const juce::String& eventId, const juce::var& payload);

// The front-end library's own start-up script, embedded at build time.
const char* nativeInteropScript();
} // namespace ovweb
