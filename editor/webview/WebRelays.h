/*
 * Each relay keeps one control's state on the native side and passes changes between the page and
 * its listeners. The shared base turns options into options that include the relay, learns through
 * the lifetime callbacks which web view is alive, and gives derived classes emitEvent for the way
 * out and handleEvent for the way in. A relay therefore has to be applied to the options before
 * the web view is built from them, since WebView informs its listeners in its own constructor.
 */
#pragma once

#include "editor/webview/WebViewOptions.h"

namespace ovweb
{
// What the relays share: the event id and initialisation key the front-end library looks
// for, and the web view they talk to while one is alive.
class WebRelay : public OptionsBuilder,
                 private LifetimeListener
{
public:
    Options buildOptions (const Options&) override;
    const juce::String& getName() const { return name; }

    // Sent to the page only while a web view built from this relay's options is alive.
    void emitEvent (const juce::var& object);

protected:
    WebRelay (juce::StringRef eventIdPrefix, juce::StringRef initialisationKey, juce::StringRef relayName);

    virtual void handleEvent (const juce::String& eventType, const juce::var& event) = 0;
    virtual void webViewAttached() = 0;

    static juce::var valueChangedEvent (const juce::var& value);

private:
    void webViewConstructed (WebView*) override;
    void webViewDestructed (WebView*) override;

    const juce::String name, eventId, initialisationKey;
    // Not owned, and null while no web view is alive.
    WebView* webView = nullptr;
};

class WebSliderRelay : public WebRelay
{
public:
    struct Listener
    {
        virtual ~Listener() = default;
        // The relay passes itself, so one listener object can serve several sliders and tell them
        // apart.
        virtual void sliderValueChanged (WebSliderRelay*) = 0;
        virtual void sliderDragStarted (WebSliderRelay*) = 0;
        virtual void sliderDragEnded (WebSliderRelay*) = 0;
        virtual void initialUpdateRequested (WebSliderRelay*) = 0;
    };

    explicit WebSliderRelay (juce::StringRef name);

    // The plain value.
    void setValue (float);
    float getValue() const { return value; }

    // The list stores bare pointers and ignores a second add of the same one; a listener must
    // remove itself before it is destroyed.
    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

private:
    void handleEvent (const juce::String& eventType, const juce::var& event) override;
    void webViewAttached() override;

    float value = 0.0f;
    bool applyingPageValue = false;
    juce::ListenerList<Listener> listeners;
};

class WebToggleButtonRelay : public WebRelay
{
public:
    struct Listener
    {
        virtual ~Listener() = default;
        // Only the state is passed, so a listener added to two toggles can't tell which one
        // changed.
        virtual void toggleStateChanged (bool newState) = 0;
        virtual void initialUpdateRequested() = 0;
    };

    explicit WebToggleButtonRelay (juce::StringRef name);

    void setToggleState (bool);
    bool getToggleState() const { return state; }

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

private:
    void handleEvent (const juce::String& eventType, const juce::var& event) override;
    void webViewAttached() override;

    bool state = false;
    juce::ListenerList<Listener> listeners;
};

class WebComboBoxRelay : public WebRelay
{
public:
    struct Listener
    {
        virtual ~Listener() = default;
        // With five choices, index 3 is 3 / 4 = 0.75.
        virtual void valueChanged (float newNormalisedValue) = 0;
        virtual void initialUpdateRequested() = 0;
    };

    explicit WebComboBoxRelay (juce::StringRef name);

    // The normalised value: the choice index over (choices - 1).
    void setValue (float);
    float getValue() const { return value; }

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

private:
    void handleEvent (const juce::String& eventType, const juce::var& event) override;
    void webViewAttached() override;

    float value = 0.0f;
    juce::ListenerList<Listener> listeners;
};
} // namespace ovweb
