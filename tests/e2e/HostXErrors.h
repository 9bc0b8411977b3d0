#pragma once

// For a test host that stands in for one keeping Xlib's default X error handler: every X error
// on another display than the host's own JUCE one (the plug-in opens its own) ends the process
// as Xlib's default handler does. The host's own errors are let pass: JUCE as a host sets
// properties with atoms that only a full desktop's window manager creates.
void keepXlibDefaultErrorsForPlugins();

// The window manager atoms every desktop session has (twm alone creates none of them before it
// manages a window), so that JUCE's own window set-up in the plug-in makes no BadAtom error.
// Before the plug-in is loaded.
void createDesktopAtoms();
