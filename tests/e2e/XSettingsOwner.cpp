#include "XSettingsOwner.h"

#include <X11/Xlib.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
void put32 (std::vector<unsigned char>& out, std::uint32_t v)
{
    const auto at = out.size();
    out.resize (at + 4);
    std::memcpy (out.data() + at, &v, 4);
}
} // namespace

bool announceFontDpi (int dpi)
{
    // Stays open for the program's life: the settings last as long as their owner.
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;

    // The XSETTINGS wire format: byte order, serial, count, then per setting its type
    // (0: integer), name length, name padded to 4, serial and value. Xft/DPI is in 1/1024 dpi.
    const char name[] = "Xft/DPI";
    std::vector<unsigned char> data { static_cast<unsigned char> (ImageByteOrder (display) == LSBFirst ? 0 : 1), 0, 0, 0 };
    put32 (data, 1);
    put32 (data, 1);
    data.insert (data.end(), { 0, 0 });
    const std::uint16_t length = sizeof (name) - 1;
    data.resize (data.size() + 2);
    std::memcpy (data.data() + data.size() - 2, &length, 2);
    data.insert (data.end(), name, name + length);
    data.resize ((data.size() + 3) & ~std::size_t { 3 });
    put32 (data, 0);
    put32 (data, static_cast<std::uint32_t> (dpi * 1024));

    const auto window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1, 1, 0, 0, 0);
    const auto settings = XInternAtom (display, "_XSETTINGS_SETTINGS", False);
    XChangeProperty (display, window, settings, settings, 8, PropModeReplace, data.data(), static_cast<int> (data.size()));
    const auto selection = XInternAtom (display, "_XSETTINGS_S0", False);
    XSetSelectionOwner (display, selection, window, CurrentTime);
    XSync (display, False);
    return XGetSelectionOwner (display, selection) == window;
}
