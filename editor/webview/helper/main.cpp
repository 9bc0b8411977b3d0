// velmora-webview: shows the plug-in's page in a window the plug-in embeds, and carries
// the page bridge over the socket it was started with.

#include "editor/webview/helper/HelperPage.h"

#include <cstdlib>
#include <cstring>
#include <memory>

int main (int argc, char** argv)
{
    int fd = -1;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp (argv[i], "--ipc-fd") == 0)
            fd = std::atoi (argv[i + 1]);

    if (fd < 0)
        return 2;

    // Every frame reaches the page as a script of its own, so JavaScriptCore's cache of compiled
    // scripts never hits and only fills, to some 15 MiB in the web process, which inherits this.
    g_setenv ("JSC_useCodeCache", "false", FALSE);

    gdk_set_allowed_backends ("x11");
    if (! gtk_init_check (&argc, &argv))
        return 3;

    ovweb::helper::Channel channel (fd);
    ovweb::Frame init;
    if (! channel.readFirst (init))
        return 4;

    auto* parser = json_parser_new();
    JsonObject* header = nullptr;
    if (json_parser_load_from_data (parser, init.header.data(), (gssize) init.header.size(), nullptr))
        if (auto* root = json_parser_get_root (parser); root != nullptr && JSON_NODE_HOLDS_OBJECT (root))
            header = json_node_get_object (root);

    if (header == nullptr || std::strcmp (json_object_get_string_member_with_default (header, "type", ""), "init") != 0)
        return 5;

    const auto background = (guint32) json_object_get_int_member_with_default (header, "background", 0xffffffff);
    g_object_unref (parser);

    auto page = std::make_unique<ovweb::helper::Page> (channel, init.body, background);

    if (const auto& why = page->outsideLoadsOpen())
    {
        // No window that could show a page reaching outside; the plug-in closes us.
        auto* failed = ovweb::helper::makeHeader ("loadFailed");
        json_object_set_string_member (failed, "url", "");
        json_object_set_string_member (failed, "error", ("outside loads could not be refused: " + *why).c_str());
        channel.send (failed);
    }
    else
    {
        auto* ready = ovweb::helper::makeHeader ("ready");
        json_object_set_int_member (ready, "xid", (gint64) page->show());
        json_object_set_int_member (ready, "scale", page->deviceScale());
        channel.send (ready);
    }

    channel.watch ([&] (JsonObject* h, std::string body)
                   { page->handle (h, std::move (body)); },
                   []
                   { gtk_main_quit(); });

    gtk_main();
    page.reset();
    return 0;
}
