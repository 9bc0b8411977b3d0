#pragma once

#include "editor/webview/WebViewOptions.h"

namespace ovweb
{
// The script injected at document start: the bridge object the front-end library expects,
// the initialisation data, then the user scripts.
juce::String buildUserScript (const Options&);

// The front-end library's own start-up script, embedded at build time.
const char* nativeInteropScript();
} // namespace ovweb
