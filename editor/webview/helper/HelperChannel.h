#pragma once

#include "editor/webview/FrameCodec.h"

#include <json-glib/json-glib.h>

#include <functional>
#include <string>

namespace ovweb::helper
{
// The helper's end of the socket: framed messages with JSON headers, written without
// blocking so a busy plug-in never stalls the page.
class Channel
{
public:
    explicit Channel (int fd);
    ~Channel();

    // Blocks until the first frame arrives; the plug-in always starts with "init".
    bool readFirst (Frame&);

    // From here on the socket is watched by GLib's main loop.
    void watch (std::function<void (JsonObject* header, std::string body)> onFrame, std::function<void()> onClosed);

    void send (JsonObject* header, const std::string& body = {});

private:
    static gboolean onReadable (gint fd, GIOCondition, gpointer self);
    static gboolean onWritable (gint fd, GIOCondition, gpointer self);
    void dispatch();
    void writeOut();
    void closed();

    int fd;
    FrameCodec codec;
    std::string outgoing;
    guint readSource = 0, writeSource = 0;
    bool isClosed = false;
    std::function<void (JsonObject*, std::string)> frameHandler;
    std::function<void()> closeHandler;
};

// A header object with its type set; the caller owns the reference.
JsonObject* makeHeader (const char* type);
} // namespace ovweb::helper
