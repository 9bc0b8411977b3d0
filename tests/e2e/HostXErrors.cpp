// Sorts X errors by connection: those on JUCE's own display are dropped, the rest go to Xlib's
// default handler, which ends the process.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "HostXErrors.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
XErrorHandler xlibDefault = nullptr;
::Display* hostDisplay = nullptr;

int onXError (::Display* display, XErrorEvent* event)
{
    return display == hostDisplay ? 0 : xlibDefault (display, event);
}
} // namespace

void keepXlibDefaultErrorsForPlugins()
{
    auto* x = juce::X11Symbols::getInstance();
    hostDisplay = juce::XWindowSystem::getInstance()->getDisplay();
    // Null reinstates Xlib's default handler, so the next call returns that one as the handler it
    // replaces.
    x->xSetErrorHandler (nullptr);
    xlibDefault = x->xSetErrorHandler (onXError);
}

void createDesktopAtoms()
{
    auto* x = juce::X11Symbols::getInstance();
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    // False makes the server create an atom that does not exist yet, instead of returning None.
    for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_PING",
                              "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
        x->xInternAtom (display, name, False);
    x->xSync (display, False);
}
