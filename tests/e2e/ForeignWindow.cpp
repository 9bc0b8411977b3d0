/*
 * Opens an X connection of its own, makes one plain window on it and maps it at once; if the
 * connection fails, the handle stays 0 and later calls do nothing.
 */
#include "ForeignWindow.h"

#include <X11/Xlib.h>

namespace
{
Display* xDisplay (void* d) { return static_cast<Display*> (d); }
} // namespace

ForeignWindow::ForeignWindow (int width, int height)
    : display (XOpenDisplay (nullptr))
{
    if (display == nullptr)
        return;
    auto* d = xDisplay (display);
    window = XCreateSimpleWindow (d, DefaultRootWindow (d), 0, 0, (unsigned) width, (unsigned) height, 0, 0, 0);
    setShown (true);
}

ForeignWindow::~ForeignWindow()
{
    if (display == nullptr)
        return;
    XDestroyWindow (xDisplay (display), window);
    XCloseDisplay (xDisplay (display));
}

void ForeignWindow::setShown (bool shown)
{
    if (display == nullptr)
        return;
    if (shown)
        XMapWindow (xDisplay (display), window);
    else
        XUnmapWindow (xDisplay (display), window);
    // Xlib buffers requests, so this waits until the server has processed the change before
    // returning.
    XSync (xDisplay (display), False);
}
