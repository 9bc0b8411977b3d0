#include "editor/webview/WebView.h"

#include "editor/webview/DeferredDeletion.h"
#include "editor/webview/HelperProcess.h"
#include "editor/webview/HostKeys.h"
#include "editor/webview/PageEdge.h"
#include "editor/webview/WindowVisibility.h"
#include "editor/webview/XErrorTrap.h"

namespace ovweb
{
namespace
{
    std::unique_ptr<Transport> makeTransport (const Options& options)
    {
        if (const auto& factory = options.getTransport())
            return factory();
        return std::make_unique<HelperProcess> (options.getHelperExecutable());
    }
} // namespace

WebView::WebView (const Options& o)
    : juce::ComponentMovementWatcher (this), options (o), bridge (options, makeTransport (options))
{
    setOpaque (true);
    bridge.onReady = [this] (unsigned long windowId)
    { embed (windowId); };
    bridge.onKeyForHost = [this] (const Bridge::HostKey& key)
    {
        if (auto* peer = getPeer())
            forwardKeyToHost ((unsigned long) peer->getNativeHandle(), key);
    };
    bridge.onPageFinishedLoading = [this] (const juce::String& url)
    {
        if (onPageFinishedLoading)
            onPageFinishedLoading (url);
    };
    bridge.onDeviceScaleChanged = [this]
    {
        if (onPageZoomChanged)
            onPageZoomChanged();
    };
    bridge.onFailure = [this] (const juce::String& reason)
    {
        dropEmbeddedWindow();
        repaint();
        if (onFailure)
            onFailure (reason);
    };

    for (auto* listener : options.getLifetimeListeners())
        listener->webViewConstructed (this);
}

WebView::~WebView()
{
    // Late completions and results must find the bridge dead before anyone is told.
    bridge.close();

    for (auto* listener : options.getLifetimeListeners())
        listener->webViewDestructed (this);

    // Our window goes first; the helper's window then returns to the root and is destroyed
    // when the helper quits.
    dropEmbeddedWindow();
}

const juce::String& WebView::getResourceProviderRoot()
{
    static const juce::String root ("juce://juce.backend/");
    return root;
}

void WebView::goToURL (const juce::String& url)
{
    bridge.goToURL (url);
}

void WebView::emitEventIfBrowserIsVisible (const juce::Identifier& eventId, const juce::var& object)
{
    // A hidden page stays loaded, so the relays keep it in step; only frames wait.
    if ((pageSeen && isVisible()) || eventId.toString().startsWith ("__juce__"))
        bridge.emitEvent (eventId.toString(), object);
}

bool WebView::updatePageSeen()
{
    const auto* peer = getPeer();
    const bool seen = isShowing() && peer != nullptr && isWindowViewable ((unsigned long) peer->getNativeHandle());
    if (seen != pageSeen)
    {
        pageSeen = seen;
        bridge.setPageShown (seen);
    }
    return seen;
}

void WebView::evaluateJavascript (const juce::String& script, std::function<void (EvaluationResult)> callback)
{
    bridge.evaluateJavascript (script, std::move (callback));
}

void WebView::paint (juce::Graphics& g)
{
    g.fillAll (options.getBackgroundColour());

    if (getState() == State::failed)
    {
        g.setColour (options.getBackgroundColour().contrasting (0.7f));
        g.setFont (15.0f);
        g.drawFittedText (getFailureReason(), getLocalBounds().reduced (16), juce::Justification::centred, 2);
    }
}

void WebView::resized()
{
    if (embedded == nullptr)
        return;
    const ScopedXErrorTrap trap;
    embedded->setBounds (pageBounds());
}

juce::Rectangle<int> WebView::pageBounds() const
{
    // At a fractional scale the window holding the editor is rounded (539 x 1.5 = 808.5 shown in
    // an 809- or 810-pixel window), so where this component stops short of the window's edge by
    // no more than that rounding the page reaches to it; the window clips what lies beyond.
    auto bounds = getLocalBounds();
    auto* peer = getPeer();
    if (peer == nullptr)
        return bounds;
    const auto& top = peer->getComponent();
    const auto window = getLocalArea (&top, top.getLocalBounds().toFloat());
    const auto windowPixel = getLocalArea (&top, juce::Rectangle<float> (1.0f, 1.0f));
    bounds.setRight (pageEdge (window.getRight(), windowPixel.getWidth(), bounds.getRight()));
    bounds.setBottom (pageEdge (window.getBottom(), windowPixel.getHeight(), bounds.getBottom()));
    return bounds;
}

void WebView::embed (unsigned long windowId)
{
    if (windowId == 0)
        return;

    const ScopedXErrorTrap trap;
    embedded = std::make_unique<juce::XEmbedComponent> (windowId, true, false);
    addAndMakeVisible (*embedded);
    embedded->setBounds (pageBounds());
}

float WebView::windowPixelsPerPixel() const
{
    const auto* peer = getPeer();
    return juce::Component::getApproximateScaleFactorForComponent (this) * (peer != nullptr ? (float) peer->getPlatformScaleFactor() : 1.0f);
}

double WebView::getPageZoom() const
{
    return bridge.getDeviceScale() / windowPixelsPerPixel();
}

void WebView::followScale()
{
    const auto scale = windowPixelsPerPixel();
    if (juce::approximatelyEqual (scale, shownScale))
        return;
    shownScale = scale;
    // The embedded window is sized in window pixels, which a new scale changes without a resize.
    keepEmbeddedWindowInStep();
    if (onPageZoomChanged)
        onPageZoomChanged();
}

void WebView::keepEmbeddedWindowInStep()
{
    // The embedded window follows neither the moves of our parents nor their visibility.
    if (embedded == nullptr)
        return;
    const ScopedXErrorTrap trap;
    embedded->setVisible (isShowing());
    embedded->setBounds (pageBounds());
    embedded->updateEmbeddedBounds();
}

void WebView::dropEmbeddedWindow()
{
    if (embedded == nullptr)
        return;
    // The helper may be gone with its window, and JUCE still talks to that window on the way out.
    const ScopedXErrorTrap trap;
    embedded->removeClient();
    removeChildComponent (embedded.get());
    // A resize of the helper's window may have queued a call into the component.
    DeferredDeletion::deleteLater (std::move (embedded));
}
} // namespace ovweb
