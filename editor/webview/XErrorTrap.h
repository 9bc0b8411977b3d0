#pragma once

namespace ovweb
{
// While one exists, X errors on JUCE's own display are dropped instead of reaching the host's
// handler: Xlib's default one ends the process, and JUCE's embedding calls XSelectInput,
// XUnmapWindow and XReparentWindow on the page's window even when its process has died.
// Errors of the host's own displays still go to the host's handler. Message thread; nests.
class ScopedXErrorTrap
{
public:
    ScopedXErrorTrap();
    ~ScopedXErrorTrap();

    ScopedXErrorTrap (const ScopedXErrorTrap&) = delete;
    ScopedXErrorTrap& operator= (const ScopedXErrorTrap&) = delete;

private:
    void* display = nullptr;
};
} // namespace ovweb
