#pragma once

#include "editor/webview/Bridge.h"

#include <juce_gui_extra/juce_gui_extra.h>

namespace ovweb
{
// The editor's web view: the page runs in a helper process whose window is embedded here.
// Message thread only. It never blocks: it starts at once and ends up running or failed.
class WebView : public juce::Component,
                private juce::ComponentMovementWatcher
{
public:
    using State = Bridge::State;

    explicit WebView (const Options&);
    ~WebView() override;

    static const juce::String& getResourceProviderRoot();

    // Kept until the page's window exists.
    void goToURL (const juce::String& url);
    // Sends while the page can be seen (isPageSeen); the bridge's own events always go.
    void emitEventIfBrowserIsVisible (const juce::Identifier& eventId, const juce::var& object);
    void evaluateJavascript (const juce::String& script, std::function<void (EvaluationResult)> callback = {});

    // Whether the page can be seen: this component showing and every window above it mapped.
    // A host may hide its window with the editor inside and tell JUCE nothing, so the owner
    // polls this; the page hears of each change and stops drawing while hidden. The X server
    // is asked on each call.
    bool updatePageSeen();
    bool isPageSeen() const { return pageSeen; }

    State getState() const { return bridge.getState(); }
    juce::String getFailureReason() const { return bridge.getFailureReason(); }

    std::function<void (const juce::String& url)> onPageFinishedLoading;
    std::function<void (const juce::String& reason)> onFailure;

    // This component's pixels per page pixel: the desktop scale the page is drawn at (GDK's)
    // against the scale this component is shown at (a host's content scale). It tells the page
    // its window's size in the editor's pixels; onPageZoomChanged follows either scale.
    double getPageZoom() const;
    std::function<void()> onPageZoomChanged;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void embed (unsigned long windowId);
    void keepEmbeddedWindowInStep();
    juce::Rectangle<int> pageBounds() const;
    void dropEmbeddedWindow();
    void followScale();
    float windowPixelsPerPixel() const;

    using juce::ComponentMovementWatcher::componentMovedOrResized;
    using juce::ComponentMovementWatcher::componentVisibilityChanged;
    void componentMovedOrResized (bool, bool) override { keepEmbeddedWindowInStep(); }
    // A transform of a parent (a host's content scale) arrives here without a move or a resize.
    void componentMovedOrResized (juce::Component& c, bool moved, bool resized) override
    {
        juce::ComponentMovementWatcher::componentMovedOrResized (c, moved, resized);
        followScale();
        // The host may size its window a pixel past the editor's rounded size.
        if (resized && &c != this)
            keepEmbeddedWindowInStep();
    }
    void componentPeerChanged() override { keepEmbeddedWindowInStep(); }
    void componentVisibilityChanged() override { keepEmbeddedWindowInStep(); }

    const Options options;
    Bridge bridge;
    std::unique_ptr<juce::XEmbedComponent> embedded;
    float shownScale = 1.0f;
    bool pageSeen = true;
};
} // namespace ovweb
