#pragma once

// JUCE installs a forgiving X error handler only for real JUCE applications; a test program
// that opens windows itself needs one too, or the first BadAtom ends it (no window manager
// under Xvfb). Kept apart from JUCE's headers: Xlib's macros clash with them.
void installTolerantXErrorHandler();
