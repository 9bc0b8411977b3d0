#pragma once

#include "editor/webview/WebViewOptions.h"

namespace ov
{
// MIME type by the file name's extension; unknown ones are served as bytes.
juce::String mimeTypeForFileName (const juce::String& fileName);

// Serves the embedded page: the last component of the requested path names the file
// ("/" is index.html), compared case-sensitively. A fresh copy of its bytes, or nothing.
std::optional<ovweb::Resource> provideResource (const juce::String& path);
} // namespace ov
