/*
 * Runs a WebKit view on GTK's main loop and turns its signals into channel messages, while handle
 * applies the messages that come the other way. Work that WebKit finishes later is tied to its
 * answer by an id or a small heap object: script results, coalesced events and scheme requests
 * each wait in that way. Keys travel towards the host only after the page has left them unused,
 * with arrows taking a path of their own. The static callbacks get the Page as a raw pointer, so
 * the object has to stay at one address and outlive the callbacks it has asked for.
 */
#include "editor/webview/helper/HelperPage.h"

#include "editor/webview/PageEvents.h"
#include "editor/webview/helper/OutsideLoads.h"

#include <cmath>
#include <memory>
#include <utility>

namespace ovweb::helper
{
namespace
{
    // In microseconds, to match g_get_monotonic_time. The check runs about once a second, so an
    // unanswered request fails after roughly five to six seconds, not at exactly five.
    constexpr gint64 resourceTimeoutUs = 5 * G_USEC_PER_SEC;

    // WebKit never hands an arrow key back, used or not, so the page itself reports the arrow
    // presses it left alone (not prevented, not typed into a text field).
    constexpr const char* arrowWatchScript = R"js(window.addEventListener("keydown", function (e) {
  if (!e.isTrusted || !/^Arrow/.test(e.key)) return;
  setTimeout(function () {
    var t = e.target;
    if (e.defaultPrevented || (t && (t.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(t.tagName)))) return;
    window.webkit.messageHandlers.__ovwebArrow.postMessage(e.key);
  }, 0);
}, true);)js";

    // The keypad has key values of its own for its arrows, so both sets are listed. Modifiers play
    // no part: Shift+Left counts as an arrow too.
    bool isArrow (guint keyval)
    {
        switch (keyval)
        {
            case GDK_KEY_Left:
            case GDK_KEY_Right:
            case GDK_KEY_Up:
            case GDK_KEY_Down:
            case GDK_KEY_KP_Left:
            case GDK_KEY_KP_Right:
            case GDK_KEY_KP_Up:
            case GDK_KEY_KP_Down:
                return true;
            default:
                return false;
        }
    }

    // The caller owns the returned context. Its data manager is ephemeral, so cookies, caches and
    // storage stay in memory and are gone with the process.
    WebKitWebContext* newEphemeralContext()
    {
        // Once the page has started, two thirds of the web process's malloc heap lie free, and
        // WebKit gives them back only when its memory check finds the process above the
        // conservative level (by default far above what the page uses). The strict level, with
        // its heavier clean-up, stays out of reach; the process is never killed.
        auto* pressure = webkit_memory_pressure_settings_new();
        // The limit is in megabytes and the thresholds are fractions of it: clean-up starts at 0.1
        // * 256 = 25.6 MB and the strict level at 0.95 * 256 = 243.2 MB. A kill threshold of 0
        // turns killing off.
        webkit_memory_pressure_settings_set_memory_limit (pressure, 256);
        webkit_memory_pressure_settings_set_conservative_threshold (pressure, 0.1);
        webkit_memory_pressure_settings_set_strict_threshold (pressure, 0.95);
        webkit_memory_pressure_settings_set_kill_threshold (pressure, 0.0);

        auto* data = webkit_website_data_manager_new_ephemeral();
        // Both properties can be set only while the context is constructed. It keeps its own
        // reference to the manager and its own copy of the settings, so the local ones are
        // released right after.
        auto* context = WEBKIT_WEB_CONTEXT (g_object_new (WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, "memory-pressure-settings", pressure, nullptr));
        g_object_unref (data);
        webkit_memory_pressure_settings_free (pressure);
        return context;
    }

    std::string memberString (JsonObject* object, const char* name)
    {
        // An absent member gives the empty string. A JSON null can still come back as a null
        // pointer, from which a std::string must not be built.
        const auto* value = json_object_get_string_member_with_default (object, name, "");
        return value != nullptr ? value : "";
    }
} // namespace

// The order matters: the context and the content manager are complete, with scheme, handlers and
// scripts, before the view is built on them. The channel is held by reference and must outlive the
// page.
Page::Page (Channel& c, const std::string& userScript, guint32 argb)
    : channel (c)
{
    context = newEphemeralContext();
    webkit_web_context_register_uri_scheme (context, "juce", onSchemeRequest, this, nullptr);
    auto* security = webkit_web_context_get_security_manager (context);
    // Secure keeps WebKit from treating the scheme as insecure content, and CORS-enabled lets
    // pages of another origin send it cross-origin requests, which answerResource can then allow
    // by header.
    webkit_security_manager_register_uri_scheme_as_secure (security, "juce");
    webkit_security_manager_register_uri_scheme_as_cors_enabled (security, "juce");

    content = webkit_user_content_manager_new();
    // The handler must be connected before the message name is registered.
    g_signal_connect (content, "script-message-received::__JUCE__", G_CALLBACK (onScriptMessage), this);
    webkit_user_content_manager_register_script_message_handler (content, "__JUCE__");
    // Injected at document start, so it has run before any script of the page itself, and in the
    // top frame only: frames inside the page do not get it.
    auto* script = webkit_user_script_new (userScript.c_str(),
                                           WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                           nullptr,
                                           nullptr);
    webkit_user_content_manager_add_script (content, script);
    webkit_user_script_unref (script);
    g_signal_connect (content, "script-message-received::__ovwebArrow", G_CALLBACK (onArrowNotUsed), this);
    webkit_user_content_manager_register_script_message_handler (content, "__ovwebArrow");
    auto* arrowWatch = webkit_user_script_new (arrowWatchScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script (content, arrowWatch);
    webkit_user_script_unref (arrowWatch);
    // Done before the view exists, so no load can start ahead of it. A reason for failure is only
    // kept here; the owner reads it through outsideLoadsOpen and decides.
    whyOutsideLoadsOpen = refuseOutsideLoads (content);

    view = WEBKIT_WEB_VIEW (g_object_new (WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    auto* settings = webkit_web_view_get_settings (view);
    // Accelerated compositing on software GL costs several times the CPU.
    webkit_settings_set_hardware_acceleration_policy (settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    // The colour is packed as 0xAARRGGBB. For 0xff204060 red is 0x20 / 255, about 0.125, green
    // 0x40 / 255 and blue 0x60 / 255. The alpha byte is ignored and the background is opaque.
    const GdkRGBA background { ((argb >> 16) & 0xff) / 255.0, ((argb >> 8) & 0xff) / 255.0, (argb & 0xff) / 255.0, 1.0 };
    webkit_web_view_set_background_color (view, &background);

    g_signal_connect (view, "load-changed", G_CALLBACK (onLoadChanged), this);
    g_signal_connect (view, "load-failed", G_CALLBACK (onLoadFailed), this);
    g_signal_connect (view, "web-process-terminated", G_CALLBACK (onWebProcessTerminated), this);
    g_signal_connect (view, "decide-policy", G_CALLBACK (onDecidePolicy), this);
    // WebKit hands a key press back to GTK once the page has not used it; only then does a
    // handler connected after its own run. Those keys belong to the host.
    g_signal_connect_after (view, "key-press-event", G_CALLBACK (onKeyNotUsed), this);
    // Connected the ordinary way, so it runs before WebKit's own handler and sees each press
    // first. That lets it save an arrow before the page can report it unused.
    g_signal_connect (view, "key-press-event", G_CALLBACK (onKeyPress), this);
    g_signal_connect (view, "key-release-event", G_CALLBACK (onKeyRelease), this);

    // Made with no socket to sit in: the plug-in embeds the window later, by the id that show
    // returns.
    plug = gtk_plug_new (0);
    gtk_widget_override_background_color (plug, GTK_STATE_FLAG_NORMAL, &background);
    gtk_container_add (GTK_CONTAINER (plug), GTK_WIDGET (view));
    g_signal_connect (plug, "destroy", G_CALLBACK (gtk_main_quit), nullptr);
    g_signal_connect (plug, "notify::scale-factor", G_CALLBACK (onScaleChanged), this);
    g_signal_connect (view, "size-allocate", G_CALLBACK (onSizeAllocate), this);
    g_signal_connect (gtk_settings_get_default(), "notify::gtk-xft-dpi", G_CALLBACK (onScaleChanged), this);

    resourceTimer = g_timeout_add (1000, onResourceTimer, this);
}

Page::~Page()
{
    forgetArrow();
    g_source_remove (resourceTimer);
    if (measureTimer != 0)
        g_source_remove (measureTimer);
    // GTK's settings object is shared by the whole process and outlives this page, so a handler
    // left on it would be called with a dangling pointer.
    g_signal_handlers_disconnect_by_data (gtk_settings_get_default(), this);
    // Gives back the reference onSchemeRequest took for each request still unanswered.
    for (auto& [id, r] : requests)
        g_object_unref (r.request);
}

unsigned long Page::show()
{
    gtk_widget_show_all (plug);
    // The baseline for onInnerWidth: a first measurement equal to GDK's scale sends nothing.
    sentScale = deviceScale();
    return (unsigned long) gtk_plug_get_id (GTK_PLUG (plug));
}

int Page::deviceScale() const
{
    return gtk_widget_get_scale_factor (plug);
}

// Each call replaces the pending timer, so a run of size changes leads to one measurement, 250 ms
// after the last of them.
void Page::measureScaleSoon()
{
    // After the size has settled: the page's innerWidth lags the window while it resizes.
    if (measureTimer != 0)
        g_source_remove (measureTimer);
    measureTimer = g_timeout_add (250, onMeasureTimer, this);
}

gboolean Page::onMeasureTimer (gpointer self)
{
    auto& page = *static_cast<Page*> (self);
    // Cleared first, because returning G_SOURCE_REMOVE ends this source and its id must not be
    // passed to g_source_remove afterwards.
    page.measureTimer = 0;
    webkit_web_view_evaluate_javascript (page.view, "window.innerWidth", -1, nullptr, nullptr, nullptr, onInnerWidth, self);
    return G_SOURCE_REMOVE;
}

void Page::onInnerWidth (GObject* source, GAsyncResult* result, gpointer self)
{
    auto& page = *static_cast<Page*> (self);
    auto* value = webkit_web_view_evaluate_javascript_finish (WEBKIT_WEB_VIEW (source), result, nullptr);
    // The script gave no value, so the scale sent last stays in force until the next measurement.
    if (value == nullptr)
        return;
    const double pageWidth = jsc_value_is_number (value) ? jsc_value_to_double (value) : 0.0;
    g_object_unref (value);

    // Besides GDK's scale WebKit zooms the page by itself for the desktop's font DPI, so the
    // scale is measured: window pixels per page pixel, in steps of 1/96 as DPIs go.
    const int windowWidth = gtk_widget_get_allocated_width (GTK_WIDGET (page.view)) * page.deviceScale();
    // Keeps out a view or page that has no real size yet, and with it a division by zero.
    if (pageWidth < 1.0 || windowWidth < 2)
        return;
    // A window 1000 pixels wide with an innerWidth of 800 gives 96 * 1000 / 800 = 120, so 120 / 96
    // = 1.25. An innerWidth of 801 gives 119.85, which rounds to the same 120: whole-pixel widths
    // do not make the scale flicker.
    const double scale = std::round (96.0 * windowWidth / pageWidth) / 96.0;
    // One step is 1/96, about 0.0104, so this margin hides floating-point noise but no real
    // change.
    if (std::abs (scale - page.sentScale) < 1.0e-3)
        return;
    page.sentScale = scale;
    auto* header = makeHeader ("scale");
    json_object_set_double_member (header, "scale", scale);
    page.channel.send (header);
}

void Page::onScaleChanged (GObject*, GParamSpec*, gpointer self)
{
    static_cast<Page*> (self)->measureScaleSoon();
}

void Page::onSizeAllocate (GtkWidget*, GdkRectangle*, gpointer self)
{
    static_cast<Page*> (self)->measureScaleSoon();
}

// Members that are absent take the defaults given here, and a header of unknown type is ignored.
// The body is moved into the one branch that uses it.
void Page::handle (JsonObject* header, std::string body)
{
    const auto type = memberString (header, "type");

    if (type == "load")
        webkit_web_view_load_uri (view, memberString (header, "url").c_str());
    else if (type == "eval")
        evaluate (json_object_get_int_member_with_default (header, "id", 0),
                  json_object_get_boolean_member_with_default (header, "wantResult", FALSE),
                  std::move (body));
    else if (type == "emit")
        emit (memberString (header, "event"), json_object_get_boolean_member_with_default (header, "coalesce", FALSE), std::move (body));
    else if (type == "resource")
        answerResource (header, std::move (body));
    else if (type == "hide" || type == "show")
        // WebKit takes a view that is not mapped as a hidden page: no drawing, no animation
        // frames, timers slowed down.
        gtk_widget_set_visible (GTK_WIDGET (view), type == "show");
    else if (type == "quit")
        gtk_main_quit();
}

void Page::evaluate (gint64 id, bool wantResult, const std::string& script)
{
    // The Evaluation is handed to WebKit as a raw pointer; onEvaluated takes it back and frees it.
    webkit_web_view_evaluate_javascript (view, script.data(), (gssize) script.size(), nullptr, nullptr, nullptr, onEvaluated, new Evaluation { this, id, wantResult });
}

void Page::onEvaluated (GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<Evaluation> evaluation (static_cast<Evaluation*> (data));

    GError* error = nullptr;
    auto* value = webkit_web_view_evaluate_javascript_finish (WEBKIT_WEB_VIEW (source), result, &error);

    // The value and the error are collected and released even if nobody wants the result; only the
    // answer is skipped.
    if (evaluation->wantResult)
    {
        auto* header = makeHeader ("evalResult");
        json_object_set_int_member (header, "id", evaluation->id);
        json_object_set_boolean_member (header, "ok", error == nullptr);
        // Holds the error text when ok is false and the value as JSON when it is true. It stays
        // empty for a value that has no JSON form, such as undefined.
        std::string body;
        if (error != nullptr)
            body = error->message;
        else if (auto* json = jsc_value_to_json (value, 0))
        {
            body = json;
            g_free (json);
        }
        evaluation->page->channel.send (header, body);
    }

    if (value != nullptr)
        g_object_unref (value);
    if (error != nullptr)
        g_error_free (error);
}

// A coalesced event has at most one script in the page and one payload waiting. If A, B and C come
// quickly, A is sent, B waits, C overwrites B, and C goes out when A completes. Events that are
// not coalesced are all sent, in order.
void Page::emit (const std::string& eventId, bool coalesce, std::string payload)
{
    // Checked before a slot is taken, which only a completion frees.
    if (! isValidEventId (eventId))
        return;

    if (coalesce)
    {
        auto& slot = coalesced[eventId];
        if (slot.inFlight)
        {
            slot.waiting = std::move (payload);
            return;
        }
        slot.inFlight = true;
    }

    // Built only now, so a payload that is overwritten while waiting never costs a script.
    const auto script = buildEmitScript (eventId, payload);
    // An event that is not coalesced asks for nothing back, so the page neither serialises its
    // result nor answers; a coalesced one must hear that it is done.
    if (coalesce)
        webkit_web_view_evaluate_javascript (view, script.data(), (gssize) script.size(), nullptr, nullptr, nullptr, onEmitted, new Emission { this, eventId });
    else
        webkit_web_view_evaluate_javascript (view, script.data(), (gssize) script.size(), nullptr, nullptr, nullptr, nullptr, nullptr);
}

void Page::onEmitted (GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<Emission> emission (static_cast<Emission*> (data));
    // A script that failed gives no value, but the slot below is freed all the same; otherwise the
    // event would stay blocked for good.
    if (auto* value = webkit_web_view_evaluate_javascript_finish (WEBKIT_WEB_VIEW (source), result, nullptr))
        g_object_unref (value);

    auto& slot = emission->page->coalesced[emission->eventId];
    // Must come before the call to emit, which would otherwise find the slot busy and put the
    // payload back to wait.
    slot.inFlight = false;
    if (auto next = std::exchange (slot.waiting, std::nullopt))
        emission->page->emit (emission->eventId, true, std::move (*next));
}

void Page::onSchemeRequest (WebKitURISchemeRequest* request, gpointer self)
{
    auto& page = *static_cast<Page*> (self);
    const auto id = page.nextRequestId++;
    // The extra reference keeps the request alive after this callback returns, until it is
    // answered, expires or the page goes. Ids start at 1, so the 0 that answerResource assumes for
    // an absent id matches nothing.
    page.requests.emplace (id, Request { WEBKIT_URI_SCHEME_REQUEST (g_object_ref (request)), g_get_monotonic_time() });

    auto* header = makeHeader ("resourceRequest");
    json_object_set_int_member (header, "id", id);
    json_object_set_string_member (header, "path", webkit_uri_scheme_request_get_path (request));
    page.channel.send (header);
}

void Page::answerResource (JsonObject* header, std::string body)
{
    const auto found = requests.find (json_object_get_int_member_with_default (header, "id", 0));
    // An answer may arrive after expireResources has already failed its request; it is dropped,
    // since a request can be finished only once.
    if (found == requests.end())
        return;

    auto* request = found->second.request;
    requests.erase (found);

    const auto status = (guint) json_object_get_int_member_with_default (header, "status", 404);
    // Copies the body, so the stream does not depend on this function's parameter while WebKit
    // reads it.
    auto* bytes = g_bytes_new (body.data(), body.size());
    auto* stream = g_memory_input_stream_new_from_bytes (bytes);
    auto* response = webkit_uri_scheme_response_new (stream, (gint64) body.size());
    webkit_uri_scheme_response_set_status (response, status, status == 200 ? "OK" : "Not Found");

    const auto mimeType = memberString (header, "mimeType");
    if (! mimeType.empty())
        webkit_uri_scheme_response_set_content_type (response, mimeType.c_str());

    const auto origin = memberString (header, "allowedOrigin");
    if (! origin.empty())
    {
        // The response takes ownership of these headers, so they are not released below.
        auto* headers = soup_message_headers_new (SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append (headers, "Access-Control-Allow-Origin", origin.c_str());
        webkit_uri_scheme_response_set_http_headers (response, headers);
    }

    webkit_uri_scheme_request_finish_with_response (request, response);
    g_object_unref (response);
    g_object_unref (stream);
    g_bytes_unref (bytes);
    g_object_unref (request);
}

gboolean Page::onResourceTimer (gpointer self)
{
    static_cast<Page*> (self)->expireResources();
    return G_SOURCE_CONTINUE;
}

void Page::expireResources()
{
    const auto now = g_get_monotonic_time();
    // The step is left to the body, because erase already returns the next entry. A request 4.7
    // seconds old at one tick is kept and fails at the next, at about 5.7.
    for (auto it = requests.begin(); it != requests.end();)
    {
        if (now - it->second.started < resourceTimeoutUs)
        {
            ++it;
            continue;
        }
        auto* error = g_error_new_literal (G_IO_ERROR, G_IO_ERROR_TIMED_OUT, "No answer for the resource");
        webkit_uri_scheme_request_finish_error (it->second.request, error);
        g_error_free (error);
        g_object_unref (it->second.request);
        it = requests.erase (it);
    }
}

void Page::onScriptMessage (WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self)
{
    // The value belongs to the result and is not released here; the text made from it is a copy
    // that must be freed. Messages that are not strings are ignored.
    auto* value = webkit_javascript_result_get_js_value (result);
    if (! jsc_value_is_string (value))
        return;

    auto* text = jsc_value_to_string (value);
    static_cast<Page*> (self)->channel.send (makeHeader ("message"), text);
    g_free (text);
}

void Page::onLoadChanged (WebKitWebView* view, WebKitLoadEvent event, gpointer self)
{
    // WebKit also reports a load as finished after it has failed, so loadFinished can follow a
    // loadFailed.
    if (event != WEBKIT_LOAD_FINISHED)
        return;
    auto* header = makeHeader ("loadFinished");
    json_object_set_string_member (header, "url", webkit_web_view_get_uri (view));
    static_cast<Page*> (self)->channel.send (header);
    static_cast<Page*> (self)->measureScaleSoon();
}

gboolean Page::onLoadFailed (WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self)
{
    // A load replaced by the next one is not a failure.
    if (g_error_matches (error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)
        || g_error_matches (error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
        return FALSE;

    // Returning TRUE afterwards tells WebKit the failure is handled, so it does not show its own
    // error page.
    auto* header = makeHeader ("loadFailed");
    json_object_set_string_member (header, "url", uri);
    json_object_set_string_member (header, "error", error->message);
    static_cast<Page*> (self)->channel.send (header);
    return TRUE;
}

void Page::onWebProcessTerminated (WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self)
{
    static_cast<Page*> (self)->channel.send (makeHeader ("webProcessTerminated"));
}

gboolean Page::onKeyNotUsed (GtkWidget*, GdkEventKey* event, gpointer self)
{
    auto& page = *static_cast<Page*> (self);
    // Remembered by hardware code, not by key value, which may change while the key is down: after
    // Shift+A, letting go of Shift first makes the release a plain "a". Auto-repeat inserts the
    // same code again without effect.
    page.keysWithHost.insert (event->hardware_keycode);
    page.sendKey (*event, true);
    return TRUE;
}

gboolean Page::onKeyPress (GtkWidget*, GdkEventKey* event, gpointer self)
{
    if (isArrow (event->keyval))
    {
        auto& page = *static_cast<Page*> (self);
        // Only the newest arrow is tracked; an earlier one the page never reported counts as used.
        // The event belongs to GTK and is valid only during the signal, hence the copy.
        page.forgetArrow();
        page.arrowPress = gdk_event_copy (reinterpret_cast<GdkEvent*> (event));
    }
    return FALSE;
}

gboolean Page::onKeyRelease (GtkWidget*, GdkEventKey* event, gpointer self)
{
    auto& page = *static_cast<Page*> (self);
    // Erasing both tests and forgets the key, so the host gets one release per press it was given.
    // A release of the saved arrow is kept instead, as the page may not have reported its press
    // yet.
    if (page.keysWithHost.erase (event->hardware_keycode) > 0)
        page.sendKey (*event, false);
    else if (page.arrowPress != nullptr && page.arrowRelease == nullptr && page.arrowPress->key.hardware_keycode == event->hardware_keycode)
        page.arrowRelease = gdk_event_copy (reinterpret_cast<GdkEvent*> (event));
    return FALSE;
}

void Page::onArrowNotUsed (WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self)
{
    auto& page = *static_cast<Page*> (self);
    // Without a saved press there is nothing to pass on, for instance when a second report comes
    // for the same one.
    if (page.arrowPress == nullptr)
        return;
    // The press goes first, then its release if the key is already up. If it is still down, it
    // joins keysWithHost and onKeyRelease sends the release later.
    page.sendKey (page.arrowPress->key, true);
    if (page.arrowRelease != nullptr)
        page.sendKey (page.arrowRelease->key, false);
    else
        page.keysWithHost.insert (page.arrowPress->key.hardware_keycode);
    page.forgetArrow();
}

void Page::forgetArrow()
{
    // Each pointer is nulled as its event is freed, so calling this again does nothing.
    for (auto** event : { &arrowPress, &arrowRelease })
        if (*event != nullptr)
            gdk_event_free (std::exchange (*event, nullptr));
}

void Page::sendKey (const GdkEventKey& event, bool press)
{
    // The X key code and the core modifier and button bits, as the host's X server knows them.
    auto* header = makeHeader ("key");
    json_object_set_boolean_member (header, "press", press);
    json_object_set_int_member (header, "keycode", event.hardware_keycode);
    // The mask keeps the low 13 bits and drops the virtual modifiers GDK adds above them. Control
    // with Super, 0x4000004, becomes 0x4.
    json_object_set_int_member (header, "state", event.state & 0x1fff);
    json_object_set_int_member (header, "time", event.time);
    channel.send (header);
}

gboolean Page::onDecidePolicy (WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
{
    // The page stays on the plug-in's own scheme and opens no windows.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    {
        webkit_policy_decision_ignore (decision);
        return TRUE;
    }

    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
    {
        auto* action = webkit_navigation_policy_decision_get_navigation_action (WEBKIT_NAVIGATION_POLICY_DECISION (decision));
        const auto* uri = webkit_uri_request_get_uri (webkit_navigation_action_get_request (action));
        // An address such as "https:..." or a missing one is refused, while "juce:" and "about:"
        // pass. The test covers navigations, not the resources a page loads.
        if (uri == nullptr || (! g_str_has_prefix (uri, "juce:") && ! g_str_has_prefix (uri, "about:")))
        {
            webkit_policy_decision_ignore (decision);
            return TRUE;
        }
    }
    // Leaves the decision to WebKit's default, for permitted navigations and for response
    // decisions alike.
    return FALSE;
}
} // namespace ovweb::helper
