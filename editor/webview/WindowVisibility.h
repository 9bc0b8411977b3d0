#pragma once

namespace ovweb
{
// Whether any of a window can be on screen: it and every window above it are mapped. A host
// that hides its plug-in window (unmaps it) with the editor still inside makes this false,
// while JUCE still counts the editor as showing. False for no window; message thread.
bool isWindowViewable (unsigned long window);
} // namespace ovweb
