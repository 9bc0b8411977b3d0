#pragma once

#include "editor/webview/Bridge.h"

namespace ovweb
{
// Hands a key the page did not use to the host: as a key event on the nearest window above the
// editor's own that listens for keys, where the X server itself would have sent it had the
// page's window not taken the focus.
void forwardKeyToHost (unsigned long editorWindow, const Bridge::HostKey&);
} // namespace ovweb
