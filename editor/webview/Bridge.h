#pragma once

#include "editor/webview/WebViewOptions.h"

#include <juce_events/juce_events.h>

#include <deque>
#include <map>

namespace ovweb
{
// The protocol between a web view and its page, over a Transport: start-up, page loading,
// resources, native functions, events and script evaluation. Message thread only.
class Bridge : private juce::Timer
{
public:
    enum class State
    {
        starting,
        running,
        failed,
        closed
    };

    Bridge (const Options&, std::unique_ptr<Transport>);
    ~Bridge() override;

    // A key the page did not use, as the X server gave it to the page's window.
    struct HostKey
    {
        bool press = true;
        int keycode = 0;
        int state = 0;
        juce::uint32 time = 0;
    };

    // The page's window exists (an X window id; 0 from transports that show nothing).
    std::function<void (unsigned long windowId)> onReady;
    std::function<void (const HostKey&)> onKeyForHost;
    std::function<void (const juce::String& url)> onPageFinishedLoading;
    std::function<void (const juce::String& reason)> onFailure;
    std::function<void()> onDeviceScaleChanged;

    void goToURL (const juce::String& url);
    // Events whose id does not start with "__juce__" (the editor's periodic frames) may be
    // dropped while the page is not there or falls behind; the bridge's own never are.
    void emitEvent (const juce::String& eventId, const juce::var& payload);
    void evaluateJavascript (const juce::String& script, std::function<void (EvaluationResult)> callback = {});

    // Tells the page whether it can be seen: a hidden page draws nothing and its timers slow
    // down, and it catches up when shown. Kept until the page's window exists.
    void setPageShown (bool shown);

    // Ends the page for good: late completions and results do nothing after this.
    void close();

    State getState() const { return state; }
    const juce::String& getFailureReason() const { return failureReason; }
    // Pixels of the page's window per page pixel (the desktop's scale and the page zoom WebKit
    // applies for the font DPI); 1 until the helper says otherwise.
    double getDeviceScale() const { return deviceScale; }

private:
    // A script to evaluate, or an event (eventId set) whose body is its payload as JSON.
    struct Outgoing
    {
        std::string body;
        juce::String eventId;
        int id = 0;
        bool wantResult = false;
        bool droppable = false;
    };

    void timerCallback() override;
    void handleMessage (const juce::var& header, std::string body);
    void handlePageMessage (const juce::String& text);
    void invokeNativeFunction (const juce::var& payload);
    void answerResourceRequest (const juce::var& header);
    void handleEvaluationResult (const juce::var& header, const std::string& body);
    void handleWebProcessTerminated();
    static double scaleIn (const juce::var& header);
    void markRunning();
    void fail (const juce::String& reason);
    void send (const Outgoing&);
    void queueOrSend (Outgoing);
    void sendLoad();
    juce::String documentPath() const;

    const Options options;
    std::unique_ptr<Transport> transport;
    State state = State::starting;
    juce::String failureReason;
    juce::String url;
    bool ready = false;
    bool reloadedAfterCrash = false;
    bool pageShown = true;
    double deviceScale = 1.0;
    int nextEvaluationId = 1;
    std::deque<Outgoing> waiting;
    std::map<int, std::function<void (EvaluationResult)>> pendingResults;
    // Completions handed to native functions check this before they answer.
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};
} // namespace ovweb
