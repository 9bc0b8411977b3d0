/*
 * Walks the X window tree breadth first to find a window by the process id it carries, and resizes
 * windows by their id. Both entry points share one connection, opened by the first call and never
 * closed here, and answer 0 or false when it could not be opened.
 */
#include "OtherProcessWindow.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <deque>
#include <unistd.h>

namespace foreign
{
namespace
{
    ::Display* display()
    {
        static ::Display* const connection = XOpenDisplay (nullptr);
        return connection;
    }

    long pidOf (::Display* x, ::Window window)
    {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, left = 0;
        unsigned char* data = nullptr;
        long pid = 0;
        // Xlib hands 32-bit items back as an array of long, hence the cast below. A window without
        // the property, or with one of another shape, reads as pid 0.
        if (XGetWindowProperty (x, window, XInternAtom (x, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type, &format, &items, &left, &data) == Success
            && data != nullptr && format == 32 && items == 1)
            pid = *reinterpret_cast<long*> (data);
        if (data != nullptr)
            XFree (data);
        return pid;
    }
} // namespace

unsigned long findWindowBelow (unsigned long ancestor)
{
    auto* x = display();
    if (x == nullptr)
        return 0;
    std::deque<::Window> toVisit { ancestor };
    while (! toVisit.empty())
    {
        const auto window = toVisit.front();
        toVisit.pop_front();
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        // A window destroyed since it was queued is skipped, provided the installed X error
        // handler returns.
        if (XQueryTree (x, window, &root, &parent, &children, &count) == 0)
            continue;
        for (unsigned int i = 0; i < count; ++i)
            toVisit.push_back (children[i]);
        if (children != nullptr)
            XFree (children);
        const auto pid = pidOf (x, window);
        if (window != ancestor && pid != 0 && pid != (long) getpid())
            return window;
    }
    return 0;
}

bool resize (unsigned long window, int width, int height)
{
    auto* x = display();
    if (x == nullptr)
        return false;
    XResizeWindow (x, window, (unsigned int) width, (unsigned int) height);
    XSync (x, False);
    return true;
}
} // namespace foreign
