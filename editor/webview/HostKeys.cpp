// Xlib's types are needed here only; they stay out of every other file.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "editor/webview/HostKeys.h"

#include "editor/webview/XErrorTrap.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace ovweb
{
namespace
{
    // X.h's KeyPress, which JUCE's headers take away for juce::KeyPress.
    constexpr int xKeyPressEvent = 2;

    ::Window listeningAncestor (::Display* display, ::Window window, long mask)
    {
        // Climbs parent by parent from the given window and returns the first ancestor on which
        // some client selected events in mask, or 0. The starting window itself is not tested.
        auto* x = juce::X11Symbols::getInstance();
        for (int depth = 0; depth < 64; ++depth)
        {
            ::Window root = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            if (x->xQueryTree (display, window, &root, &parent, &children, &count) == 0)
                return 0;
            // Xlib allocates the child list even though only the parent is wanted here.
            if (children != nullptr)
                x->xFree (children);
            // The root window ends the climb and is never a target.
            if (parent == 0 || parent == root)
                return 0;

            // all_event_masks joins the selections of all clients, so one the host made over its
            // own connection counts too.
            XWindowAttributes attributes;
            if (x->xGetWindowAttributes (display, parent, &attributes) != 0 && (attributes.all_event_masks & mask) != 0)
                return parent;
            window = parent;
        }
        return 0;
    }
} // namespace

void forwardKeyToHost (unsigned long editorWindow, const Bridge::HostKey& key)
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr || editorWindow == 0)
        return;

    // The host's windows may go at any moment.
    const ScopedXErrorTrap trap;
    // Presses and releases are looked up separately, since a window may listen for only one of
    // them.
    const long mask = key.press ? KeyPressMask : KeyReleaseMask;
    const auto target = listeningAncestor (display, (::Window) editorWindow, mask);
    if (target == 0)
        return;

    auto* x = juce::X11Symbols::getInstance();
    XEvent event {};
    event.xkey.type = key.press ? xKeyPressEvent : KeyRelease;
    event.xkey.display = display;
    event.xkey.window = target;
    event.xkey.root = x->xRootWindow (display, x->xDefaultScreen (display));
    event.xkey.subwindow = None;
    event.xkey.time = key.time;
    event.xkey.state = (unsigned int) key.state;
    event.xkey.keycode = (unsigned int) key.keycode;
    event.xkey.same_screen = True;
    // With propagation off, the server delivers to the clients that selected this mask on the
    // target and climbs no further.
    x->xSendEvent (display, target, False, mask, &event);
}
} // namespace ovweb
