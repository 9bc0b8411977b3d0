#pragma once

#include <cstdint>

// A top-level window made by another toolkit on its own X connection, as a host's plug-in
// window is: an editor added into it (addToDesktop with this window as parent) cannot see
// the window being hidden. Kept apart from JUCE's headers: Xlib's macros clash with them.
class ForeignWindow
{
public:
    ForeignWindow (int width, int height);
    ~ForeignWindow();

    std::uintptr_t handle() const { return window; }

    // Unmaps or maps the window, as a host hides its plug-in window and shows it again.
    void setShown (bool shown);

private:
    void* display = nullptr;
    std::uintptr_t window = 0;
};
