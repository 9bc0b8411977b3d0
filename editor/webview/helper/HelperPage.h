#pragma once

#include "editor/webview/helper/HelperChannel.h"

#include <gtk/gtkx.h>
#include <webkit2/webkit2.h>

#include <map>
#include <optional>
#include <set>

namespace ovweb::helper
{
// The page: a WebKit view in a GtkPlug, its "juce" scheme answered by the plug-in, page
// messages and script results passed on over the channel.
class Page
{
public:
    Page (Channel&, const std::string& userScript, guint32 backgroundArgb);
    ~Page();

    // Shows the window and returns its X id, for the plug-in to embed.
    unsigned long show();

    // GDK's scale of the desktop. The page's own scale (window pixels per page pixel) is
    // measured once the page is there, and sent whenever it changes.
    int deviceScale() const;

    void handle (JsonObject* header, std::string body);

    // Why WebKit could not be made to refuse loads outside the scheme, if it could not.
    const std::optional<std::string>& outsideLoadsOpen() const { return whyOutsideLoadsOpen; }

private:
    struct Evaluation
    {
        Page* page;
        gint64 id;
        bool wantResult;
    };

    struct Emission
    {
        Page* page;
        std::string eventId;
    };

    void evaluate (gint64 id, bool wantResult, const std::string& script);
    void emit (const std::string& eventId, bool coalesce, std::string payload);
    void answerResource (JsonObject* header, std::string body);
    void expireResources();

    static void onSchemeRequest (WebKitURISchemeRequest*, gpointer self);
    static void onScriptMessage (WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self);
    static void onLoadChanged (WebKitWebView*, WebKitLoadEvent, gpointer self);
    static gboolean onLoadFailed (WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer self);
    static void onWebProcessTerminated (WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
    static gboolean onDecidePolicy (WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
    static void onEvaluated (GObject*, GAsyncResult*, gpointer evaluation);
    static void onEmitted (GObject*, GAsyncResult*, gpointer emission);
    static gboolean onResourceTimer (gpointer self);
    static gboolean onKeyPress (GtkWidget*, GdkEventKey*, gpointer self);
    static gboolean onKeyNotUsed (GtkWidget*, GdkEventKey*, gpointer self);
    static gboolean onKeyRelease (GtkWidget*, GdkEventKey*, gpointer self);
    static void onArrowNotUsed (WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self);
    void sendKey (const GdkEventKey&, bool press);
    static void onScaleChanged (GObject*, GParamSpec*, gpointer self);
    static void onSizeAllocate (GtkWidget*, GdkRectangle*, gpointer self);
    static gboolean onMeasureTimer (gpointer self);
    static void onInnerWidth (GObject*, GAsyncResult*, gpointer self);
    void measureScaleSoon();
    void forgetArrow();

    Channel& channel;
    WebKitWebContext* context = nullptr;
    WebKitUserContentManager* content = nullptr;
    WebKitWebView* view = nullptr;
    GtkWidget* plug = nullptr;
    std::optional<std::string> whyOutsideLoadsOpen;
    guint resourceTimer = 0;
    guint measureTimer = 0;
    double sentScale = 0.0;
    gint64 nextRequestId = 1;
    // Keys whose press went to the host, so that their release follows.
    std::set<guint16> keysWithHost;
    // The last arrow key press (and its release, if it came first) until the page says whether
    // it used it.
    GdkEvent* arrowPress = nullptr;
    GdkEvent* arrowRelease = nullptr;

    struct Request
    {
        WebKitURISchemeRequest* request;
        gint64 started;
    };
    std::map<gint64, Request> requests;

    // The newest payload of a coalesced event waits while one of that event is in the page.
    struct Coalesced
    {
        bool inFlight = false;
        std::optional<std::string> waiting;
    };
    std::map<std::string, Coalesced> coalesced;
};
} // namespace ovweb::helper
