/*
 * Compiles a small block list with WebKit and attaches it to a content manager, returning nothing
 * on success or a readable reason on failure. The compile is asynchronous, so refuseOutsideLoads
 * turns the default main context until onSaved has filled a Compilation on its stack. The
 * temporary folder is removed whether or not the rules compiled.
 */
#include "editor/webview/helper/OutsideLoads.h"

#include <glib/gstdio.h>

#include <cstring>

namespace ovweb::helper
{
namespace
{
    // Everything is blocked, then the plug-in's own scheme let through again.
    constexpr const char* rules = R"json([
  { "trigger": { "url-filter": ".*" }, "action": { "type": "block" } },
  { "trigger": { "url-filter": "^juce:" }, "action": { "type": "ignore-previous-rules" } }
])json";

    struct Compilation
    {
        WebKitUserContentFilter* filter = nullptr;
        GError* error = nullptr;
        bool done = false;
    };

    // Runs from inside the waiting loop below, on the same thread, so done can be a plain bool. It
    // is set last, once filter and error hold their final values.
    void onSaved (GObject* store, GAsyncResult* result, gpointer data)
    {
        auto& compilation = *static_cast<Compilation*> (data);
        compilation.filter = webkit_user_content_filter_store_save_finish (WEBKIT_USER_CONTENT_FILTER_STORE (store), result, &compilation.error);
        compilation.done = true;
    }

    void removeFolder (const gchar* folder)
    {
        if (auto* dir = g_dir_open (folder, 0, nullptr))
        {
            while (const auto* name = g_dir_read_name (dir))
            {
                auto* path = g_build_filename (folder, name, nullptr);
                g_remove (path);
                g_free (path);
            }
            g_dir_close (dir);
        }
        // rmdir refuses a folder that still has entries, so the files must go first.
        g_rmdir (folder);
    }

    // Takes over the error: the text is copied before the error is freed, and the caller's pointer
    // must not be read afterwards.
    std::string takeMessage (GError* error)
    {
        std::string message = error != nullptr ? error->message : "unknown error";
        g_clear_error (&error);
        return message;
    }
} // namespace

std::optional<std::string> refuseOutsideLoads (WebKitUserContentManager* content)
{
    // WebKit compiles rules only into a store on disk. A private folder serves: the compiled
    // rules are held in memory once loaded, so it goes at once.
    GError* error = nullptr;
    auto* folder = g_dir_make_tmp ("velmora-webview-XXXXXX", &error);
    if (folder == nullptr)
        return "no folder for the content rules: " + takeMessage (error);

    auto* store = webkit_user_content_filter_store_new (folder);
    auto* source = g_bytes_new_static (rules, std::strlen (rules));
    Compilation compilation;
    webkit_user_content_filter_store_save (store, "outside-loads", source, nullptr, onSaved, &compilation);
    // TRUE sleeps until a source is ready instead of spinning. Leaving before done is set would
    // give onSaved a dead stack address.
    while (! compilation.done)
        g_main_context_iteration (nullptr, TRUE);

    g_bytes_unref (source);
    g_object_unref (store);
    removeFolder (folder);
    g_free (folder);

    if (compilation.filter == nullptr)
        return "the content rules did not compile: " + takeMessage (compilation.error);

    webkit_user_content_manager_add_filter (content, compilation.filter);
    // The manager holds its own reference, so ours can go.
    webkit_user_content_filter_unref (compilation.filter);
    return std::nullopt;
}
} // namespace ovweb::helper
