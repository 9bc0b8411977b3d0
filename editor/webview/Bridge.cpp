/*
 * Links the editor to the web view's helper through a Transport, turning calls into messages with
 * a header and a body, and incoming messages into callbacks. The helper first reports ready, upon
 * which the URL is sent; the first finished load then moves the state from starting to running.
 * Until then scripts and bridge events wait in one queue, which is emptied in order. A crash of
 * the page's process leads back to starting once, while failed and closed are final. Callbacks may
 * close or destroy the bridge, so the alive flag tells later code whether its members may still be
 * used.
 */
#include "editor/webview/Bridge.h"

#include "editor/webview/BridgeScript.h"
#include "editor/webview/Json.h"
#include "editor/webview/PageEvents.h"

#include <cmath>

namespace ovweb
{
namespace
{
    juce::var makeHeader (const char* type, std::initializer_list<std::pair<const char*, juce::var>> fields = {})
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("type", type);
        for (const auto& [name, value] : fields)
            object->setProperty (name, value);
        return juce::var (object);
    }

    bool isBridgeEvent (const juce::String& eventId)
    {
        return eventId.startsWith ("__juce__");
    }
} // namespace

Bridge::Bridge (const Options& o, std::unique_ptr<Transport> t)
    : options (o), transport (std::move (t))
{
    // Both handlers are set before the first message goes out, so an early answer or a lost
    // connection already finds them.
    transport->onMessage = [this] (const juce::var& header, std::string body)
    { handleMessage (header, std::move (body)); };
    transport->onLost = [this] (const juce::String& reason)
    { fail (reason); };

    // One timeout covers both the helper's start and the page's first load: ready does not restart
    // the timer, and only markRunning or an end of the bridge stops it.
    startTimer (options.getStartTimeout());
    transport->send (makeHeader ("init", { { "background", (juce::int64) options.getBackgroundColour().getARGB() } }),
                     buildUserScript (options).toStdString());
}

Bridge::~Bridge()
{
    close();
}

// Clearing the alive flag first silences answers that native functions still hold. Waiting
// evaluation callbacks are dropped without a call, unlike in fail. The destructor runs this again
// after an explicit close, and a failed state is kept as failed.
void Bridge::close()
{
    *alive = false;
    stopTimer();
    pendingResults.clear();
    waiting.clear();

    if (state != State::failed)
        state = State::closed;

    if (transport != nullptr)
        transport->close();
}

void Bridge::goToURL (const juce::String& newUrl)
{
    // The URL is kept even when it cannot be sent yet; the ready message sends it later.
    url = newUrl;
    if (ready && (state == State::starting || state == State::running))
        sendLoad();
}

void Bridge::sendLoad()
{
    transport->send (makeHeader ("load", { { "url", url } }));
}

void Bridge::setPageShown (bool shown)
{
    if (shown == pageShown)
        return;
    // Before ready only the wish is stored. The ready handler then needs to send a message only
    // for a hidden page.
    pageShown = shown;
    if (ready && (state == State::starting || state == State::running))
        transport->send (makeHeader (shown ? "show" : "hide"));
}

void Bridge::emitEvent (const juce::String& eventId, const juce::var& payload)
{
    // Events without the bridge prefix, such as frames, are dropped until the page runs, so they
    // cannot pile up in the queue. Bridge events wait instead, because relays and pending promises
    // depend on them.
    const auto droppable = ! isBridgeEvent (eventId);
    if (state == State::failed || state == State::closed || (droppable && state != State::running) || ! isValidEventId (eventId.toStdString()))
        return;

    queueOrSend ({ Json::write (payload).toStdString(), eventId, 0, false, droppable });
}

void Bridge::evaluateJavascript (const juce::String& script, std::function<void (EvaluationResult)> callback)
{
    if (state == State::failed || state == State::closed)
    {
        // The callback runs at once, inside this call, so that a caller always hears of a bridge
        // that has ended.
        if (callback)
            callback ({ std::nullopt, "The web view is not running." });
        return;
    }

    // The callback is stored under its id before the script goes out, so the answer can find it.
    // Without a callback the helper is told that no result is wanted.
    const auto id = nextEvaluationId++;
    if (callback)
        pendingResults.emplace (id, std::move (callback));
    queueOrSend ({ script.toStdString(), {}, id, pendingResults.count (id) > 0, false });
}

// The test for an empty queue matters while markRunning is emptying it: the state is already
// running then, and a new message must not overtake older ones.
void Bridge::queueOrSend (Outgoing outgoing)
{
    // Scripts and events keep their order, so a relay's echo reaches the page before the
    // answer of the call that caused it.
    if (state == State::running && waiting.empty())
        send (outgoing);
    else
        waiting.push_back (std::move (outgoing));
}

void Bridge::send (const Outgoing& o)
{
    // An event carries its payload as JSON text; the helper makes the script. A frame replaces
    // the one of its id still waiting in the helper.
    if (o.eventId.isNotEmpty())
        transport->send (makeHeader ("emit", { { "event", o.eventId }, { "coalesce", o.droppable } }), o.body, o.droppable);
    else
        transport->send (makeHeader ("eval", { { "id", o.id }, { "wantResult", o.wantResult } }), o.body);
}

void Bridge::markRunning()
{
    stopTimer();
    state = State::running;
    while (! waiting.empty() && state == State::running)
    {
        // The entry leaves the queue before it is sent, because a failure during the send clears
        // the queue. The loop tests the state each time for the same reason.
        auto next = std::move (waiting.front());
        waiting.pop_front();
        send (next);
    }
}

void Bridge::timerCallback()
{
    // The ready flag tells which phase ran out of time. A timeout of 2500 ms is shown as 2.5 s.
    fail (ready ? "The page did not load within " + juce::String (options.getStartTimeout() / 1000.0, 1) + " s."
                : "The web view did not start within " + juce::String (options.getStartTimeout() / 1000.0, 1) + " s.");
}

void Bridge::fail (const juce::String& reason)
{
    if (state == State::failed || state == State::closed)
        return;

    // The state changes before any callback runs, so a nested failure returns at once and a new
    // evaluation is refused immediately.
    state = State::failed;
    failureReason = reason;
    stopTimer();
    waiting.clear();
    transport->close();

    // The map is emptied into a local one first, since a callback may reach the bridge again and
    // must not disturb this loop. onFailure comes last, when every waiting evaluation has its
    // answer.
    auto results = std::exchange (pendingResults, {});
    for (auto& [id, callback] : results)
        callback ({ std::nullopt, reason });

    if (onFailure)
        onFailure (reason);
}

void Bridge::handleMessage (const juce::var& header, std::string body)
{
    // Messages can still arrive after the end and must not bring the bridge back to life.
    if (state == State::failed || state == State::closed)
        return;

    const auto type = header["type"].toString();

    if (type == "message")
        handlePageMessage (juce::String::fromUTF8 (body.data(), (int) body.size()));
    else if (type == "resourceRequest")
        answerResourceRequest (header);
    else if (type == "evalResult")
        handleEvaluationResult (header, body);
    else if (type == "ready")
    {
        if (ready)
            return fail ("The web view sent a second start-up message.");
        ready = true;
        deviceScale = scaleIn (header);
        // The owner receives the window's xid before the page is hidden or loaded.
        if (onReady)
            onReady ((unsigned long) static_cast<juce::int64> (header["xid"]));
        if (! pageShown)
            transport->send (makeHeader ("hide"));
        if (url.isNotEmpty())
            sendLoad();
    }
    else if (type == "loadFinished")
    {
        // A load that finishes while already running only notifies the owner. After a crash the
        // state is starting again, so this also releases what queued up during the reload.
        if (state == State::starting)
            markRunning();
        if (onPageFinishedLoading)
            onPageFinishedLoading (header["url"].toString());
    }
    else if (type == "loadFailed")
        fail ("The page could not be loaded: " + header["error"].toString().upToFirstOccurrenceOf ("\n", false, false));
    else if (type == "webProcessTerminated")
        handleWebProcessTerminated();
    else if (type == "key")
    {
        if (onKeyForHost)
            onKeyForHost ({ (bool) header["press"], (int) header["keycode"], (int) header["state"], (juce::uint32) (juce::int64) header["time"] });
    }
    else if (type == "scale")
    {
        deviceScale = scaleIn (header);
        if (onDeviceScaleChanged)
            onDeviceScaleChanged();
    }
    else
        fail ("The web view sent an unknown message.");
}

double Bridge::scaleIn (const juce::var& header)
{
    // GDK's whole scales times the zoom WebKit applies for the font DPI; anything that is no
    // number would be a broken helper.
    const auto& scale = header["scale"];
    if (! (scale.isInt() || scale.isInt64() || scale.isDouble()) || ! std::isfinite ((double) scale))
        return 1.0;
    // A scale of 12 becomes 8 and a scale of 0 becomes 0.25, so code dividing by it never meets
    // zero. A missing or non-numeric one has already become 1.
    return juce::jlimit (0.25, 8.0, (double) scale);
}

void Bridge::handleWebProcessTerminated()
{
    if (reloadedAfterCrash || url.isEmpty())
        return fail (stoppedMessage ("The web page's process stopped."));

    // One reload; a second crash is taken as final.
    reloadedAfterCrash = true;
    // Back in the starting state, scripts and bridge events queue up again for the new page, and
    // the timer gives the reload a full timeout of its own.
    state = State::starting;
    startTimer (options.getStartTimeout());
    sendLoad();
}

void Bridge::handlePageMessage (const juce::String& text)
{
    const auto message = Json::parse (text);
    // Malformed text from the page is ignored, whereas an unknown message type from the helper
    // ends the bridge.
    if (! message || ! message->isObject() || ! (*message)["eventId"].isString())
        return;

    const auto eventId = (*message)["eventId"].toString();
    const auto payload = (*message)["payload"];

    if (eventId == "__juce__invoke")
        return invokeNativeFunction (payload);

    // A listener may close the view (and so this bridge): check before touching members again.
    const auto token = std::weak_ptr<bool> (alive);
    const auto& listeners = options.getEventListeners();
    for (size_t i = 0; i < listeners.size(); ++i)
    {
        if (listeners[i].first.toString() != eventId)
            continue;
        listeners[i].second (payload);
        // The lock fails if the listener destroyed the bridge, and the flag is false if it only
        // closed it. The listener list belongs to the bridge's options, so the loop must not go on
        // in either case.
        if (const auto live = token.lock(); live == nullptr || ! *live)
            return;
    }
}

void Bridge::invokeNativeFunction (const juce::var& payload)
{
    const auto name = payload["name"].toString();
    const auto* params = payload["params"].getArray();
    const auto resultId = payload["resultId"];
    if (params == nullptr || name.isEmpty())
        return;

    for (const auto& [functionName, function] : options.getNativeFunctions())
    {
        if (functionName.toString() != name)
            continue;

        // The function may keep its completion and call it later or more than once. Only the first
        // call answers the promise, and none does after the bridge has closed or gone.
        auto answered = std::make_shared<bool> (false);
        auto token = std::weak_ptr<bool> (alive);
        function (*params, [this, token, answered, resultId] (juce::var result)
                  {
            const auto live = token.lock();
            if (live == nullptr || ! *live || std::exchange (*answered, true))
                return;
            auto* complete = new juce::DynamicObject();
            complete->setProperty ("promiseId", resultId);
            complete->setProperty ("result", result);
            // The name carries the bridge prefix, so the answer is queued rather than dropped
            // while the page is reloading.
            emitEvent ("__juce__complete", juce::var (complete)); });
        return;
    }
}

// Each request gets a reply with its own id, a 404 with an empty body when there is no resource.
// The reply goes out before a missing document ends the bridge, as failing closes the transport.
// Other missing files, or a document missing later, do not end it.
void Bridge::answerResourceRequest (const juce::var& header)
{
    const auto& provider = options.getResourceProvider();
    const auto resource = provider ? provider (header["path"].toString()) : std::optional<Resource>();

    auto reply = makeHeader ("resource", { { "id", header["id"] }, { "status", resource ? 200 : 404 } });
    std::string body;
    if (resource)
    {
        reply.getDynamicObject()->setProperty ("mimeType", resource->mimeType);
        // The length is given explicitly because images and fonts contain zero bytes.
        body.assign (reinterpret_cast<const char*> (resource->data.data()), resource->data.size());
    }
    if (const auto& origin = options.getAllowedOrigin())
        reply.getDynamicObject()->setProperty ("allowedOrigin", *origin);

    transport->send (reply, body);

    // Without its document the page can never come up.
    if (! resource && state == State::starting && header["path"].toString() == documentPath())
        fail ("The page was not found: " + documentPath());
}

juce::String Bridge::documentPath() const
{
    const auto path = url.fromFirstOccurrenceOf ("://", false, false).fromFirstOccurrenceOf ("/", true, false).upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false);
    return path.isEmpty() ? "/" : path;
}

void Bridge::handleEvaluationResult (const juce::var& header, const std::string& body)
{
    const auto found = pendingResults.find ((int) header["id"]);
    if (found == pendingResults.end())
        return;

    // The callback is taken out of the map before it runs, since it may start another evaluation
    // or close the bridge. Calling it last means no member is touched afterwards.
    auto callback = std::move (found->second);
    pendingResults.erase (found);

    EvaluationResult result;
    if (static_cast<bool> (header["ok"]))
    {
        result.value = Json::parse (juce::String::fromUTF8 (body.data(), (int) body.size()));
        if (! result.value)
            result.value = juce::var(); // undefined and functions have no JSON form
    }
    else
        result.error = juce::String::fromUTF8 (body.data(), (int) body.size());

    callback (std::move (result));
}
} // namespace ovweb
