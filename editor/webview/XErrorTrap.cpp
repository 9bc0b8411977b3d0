// Xlib's types are needed here only; they stay out of every other file.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "editor/webview/XErrorTrap.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace ovweb
{
namespace
{
    XErrorHandler previousHandler = nullptr;
    ::Display* trappedDisplay = nullptr;
    int depth = 0;

    int dropOurErrors (::Display* display, XErrorEvent* event)
    {
        if (display == trappedDisplay)
            return 0;
        return previousHandler != nullptr ? previousHandler (display, event) : 0;
    }
} // namespace

ScopedXErrorTrap::ScopedXErrorTrap()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* x = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (x == nullptr)
        return;

    display = x;
    if (depth++ > 0)
        return;

    // Errors of earlier requests belong to whoever made them.
    juce::X11Symbols::getInstance()->xSync (x, False);
    trappedDisplay = x;
    previousHandler = juce::X11Symbols::getInstance()->xSetErrorHandler (dropOurErrors);
}

ScopedXErrorTrap::~ScopedXErrorTrap()
{
    if (display == nullptr)
        return;

    // Every reply and error of the requests made meanwhile arrives before the handler goes back.
    juce::X11Symbols::getInstance()->xSync (static_cast<::Display*> (display), False);
    if (--depth > 0)
        return;

    juce::X11Symbols::getInstance()->xSetErrorHandler (previousHandler);
    trappedDisplay = nullptr;
    previousHandler = nullptr;
}
} // namespace ovweb
