#pragma once

// Plays the desktop's settings daemon for GTK programs started later on this display:
// owns the XSETTINGS selection with "Xft/DPI" set. Kept apart from JUCE's headers: Xlib's
// macros clash with them. False when the display cannot be opened or the selection is taken.
bool announceFontDpi (int dpi);
