/*
 * Replaces Xlib's two process-wide error handlers with ones that ignore what they are given.
 */
#include "TolerantXErrors.h"

#include <X11/Xlib.h>

namespace
{
int ignoreXError (Display*, XErrorEvent*) { return 0; }
int ignoreXIOError (Display*) { return 0; }
} // namespace

void installTolerantXErrorHandler()
{
    XInitThreads();
    XSetErrorHandler (ignoreXError);
    XSetIOErrorHandler (ignoreXIOError);
}
