/*
 * Carries control values between listeners and the page as events. buildOptions hooks a relay into
 * a view's options; from then on page events reach handleEvent, which stores the value and calls
 * the listeners, while the setters store a value and emit it. The view pointer is set and cleared
 * by the lifetime callbacks, and a value set in between is only stored. When a view attaches, or
 * the page asks, the listeners are told to send their full state again.
 */
#include "editor/webview/WebRelays.h"

#include "editor/webview/Json.h"
#include "editor/webview/WebView.h"

namespace ovweb
{
// The event id joins prefix and name, so a slider relay called "gain" uses "__juce__slidergain".
// This keeps equal names of different control types apart.
WebRelay::WebRelay (juce::StringRef eventIdPrefix, juce::StringRef key, juce::StringRef relayName)
    : name (relayName), eventId (juce::String (eventIdPrefix) + relayName), initialisationKey (key)
{
}

Options WebRelay::buildOptions (const Options& options)
{
    // The listener captures this and the options also hold a pointer to the relay, so the relay
    // has to stay at its address for as long as they are in use.
    return options
        .withEventListener (eventId,
                            [this] (const juce::var& event)
                            {
                                // Anything but an object has no eventType to dispatch on and is
                                // ignored.
                                if (event.isObject())
                                    handleEvent (event["eventType"].toString(), event);
                            })
        .withInitialisationData (initialisationKey, name)
        .withWebViewLifetimeListener (this);
}

void WebRelay::emitEvent (const juce::var& object)
{
    if (webView != nullptr)
        webView->emitEventIfBrowserIsVisible (eventId, object);
}

juce::var WebRelay::valueChangedEvent (const juce::var& value)
{
    // The var takes shared ownership of the new object, so nothing has to delete it.
    auto* object = new juce::DynamicObject();
    object->setProperty ("eventType", "valueChanged");
    object->setProperty ("value", value);
    return juce::var (object);
}

void WebRelay::webViewConstructed (WebView* view)
{
    webView = view;
    webViewAttached();
}

void WebRelay::webViewDestructed (WebView* view)
{
    // Compares first, so that an old view going away after a new one was attached does not
    // disconnect the new one.
    if (webView == view)
        webView = nullptr;
}

//==============================================================================
WebSliderRelay::WebSliderRelay (juce::StringRef relayName)
    : WebRelay ("__juce__slider", "__juce__sliders", relayName)
{
}

void WebSliderRelay::setValue (float newValue)
{
    // The page already shows the value it sent; echoing it back during a drag would land after
    // the page's newer values and pull the control back. Only a value the parameter changed
    // (clamped, snapped) goes back.
    const auto fromPage = applyingPageValue && std::abs (newValue - value) <= 1.0e-5f * std::max (1.0f, std::abs (value));
    // Stored even when nothing is emitted, so value follows the parameter. The tolerance grows
    // with the value: 0.00001 up to 1, and 0.01 at 1000. If the page sends 0.503 and the parameter
    // snaps to 0.5, the gap of 0.003 is sent back.
    value = newValue;
    if (! fromPage)
        emitEvent (valueChangedEvent (Json::decimal (newValue)));
}

void WebSliderRelay::handleEvent (const juce::String& eventType, const juce::var& event)
{
    if (eventType == "valueChanged")
    {
        const auto newValue = static_cast<float> (event["value"]);
        // An unchanged value stops here and does not reach the parameter.
        if (juce::approximatelyEqual (newValue, value))
            return;
        // Must be set before the listeners run, because setValue compares the parameter's answer
        // with it. The flag below is restored when this block is left, so later changes from
        // elsewhere are emitted normally.
        value = newValue;
        const juce::ScopedValueSetter<bool> applying (applyingPageValue, true);
        listeners.call ([this] (Listener& l)
                        { l.sliderValueChanged (this); });
    }
    else if (eventType == "sliderDragStarted")
        listeners.call ([this] (Listener& l)
                        { l.sliderDragStarted (this); });
    else if (eventType == "sliderDragEnded")
        listeners.call ([this] (Listener& l)
                        { l.sliderDragEnded (this); });
    else if (eventType == "requestInitialUpdate")
        webViewAttached();
}

void WebSliderRelay::webViewAttached()
{
    listeners.call ([this] (Listener& l)
                    { l.initialUpdateRequested (this); });
}

//==============================================================================
WebToggleButtonRelay::WebToggleButtonRelay (juce::StringRef relayName)
    : WebRelay ("__juce__toggle", "__juce__toggles", relayName)
{
}

void WebToggleButtonRelay::setToggleState (bool newState)
{
    // Emits without asking where the change came from, unlike the slider, since a toggle has no
    // stream of drag values that an echo could overtake.
    state = newState;
    emitEvent (valueChangedEvent (newState));
}

void WebToggleButtonRelay::handleEvent (const juce::String& eventType, const juce::var& event)
{
    if (eventType == "valueChanged")
    {
        state = static_cast<bool> (event["value"]);
        listeners.call ([this] (Listener& l)
                        { l.toggleStateChanged (state); });
    }
    else if (eventType == "requestInitialUpdate")
        webViewAttached();
}

// Listeners answer by sending properties and value. If none has registered yet, nothing is sent
// here, and an attachment built later sends its own first update.
void WebToggleButtonRelay::webViewAttached()
{
    listeners.call ([] (Listener& l)
                    { l.initialUpdateRequested(); });
}

//==============================================================================
WebComboBoxRelay::WebComboBoxRelay (juce::StringRef relayName)
    : WebRelay ("__juce__comboBox", "__juce__comboBoxes", relayName)
{
}

void WebComboBoxRelay::setValue (float newValue)
{
    value = newValue;
    emitEvent (valueChangedEvent (Json::decimal (newValue)));
}

void WebComboBoxRelay::handleEvent (const juce::String& eventType, const juce::var& event)
{
    if (eventType == "valueChanged")
    {
        // The value is a normalised position; the listener converts it to the parameter's own
        // units.
        value = static_cast<float> (event["value"]);
        listeners.call ([this] (Listener& l)
                        { l.valueChanged (value); });
    }
    else if (eventType == "requestInitialUpdate")
        webViewAttached();
}

void WebComboBoxRelay::webViewAttached()
{
    listeners.call ([] (Listener& l)
                    { l.initialUpdateRequested(); });
}
} // namespace ovweb
