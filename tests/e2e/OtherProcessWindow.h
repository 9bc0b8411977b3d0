#pragma once

// Another process's window inside ours, reached through a display connection of its own, as a
// window manager or the other process itself would. Kept apart from JUCE's headers: Xlib's
// macros clash with them.
namespace foreign
{
// The first window below `ancestor` that a process other than this one made (its _NET_WM_PID);
// 0 if there is none.
unsigned long findWindowBelow (unsigned long ancestor);

// Resizes the window and waits until the X server has done it (and so sent its events).
bool resize (unsigned long window, int width, int height);
} // namespace foreign
