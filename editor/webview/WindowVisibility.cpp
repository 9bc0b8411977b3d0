// Xlib's types are needed here only; they stay out of every other file.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "editor/webview/WindowVisibility.h"

#include "editor/webview/XErrorTrap.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace ovweb
{
bool isWindowViewable (unsigned long window)
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr || window == 0)
        return false;

    // The host may destroy its window at any moment.
    const ScopedXErrorTrap trap;
    XWindowAttributes attributes {};
    return juce::X11Symbols::getInstance()->xGetWindowAttributes (display, (::Window) window, &attributes) != 0
           && attributes.map_state == IsViewable;
}
} // namespace ovweb
