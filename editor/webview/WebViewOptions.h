/*
 * Collects the settings a WebView is built from, together with the callback types and small
 * interfaces those settings refer to. Calls are chained, each returning a new Options, and
 * withOptionsFrom lets an outside builder such as a relay add its own share in the middle of a
 * chain. WebView keeps a const copy for its whole life, so changes made to other copies later
 * don't reach it. Copies share the lifetime listeners, which are held as bare pointers.
 */
#pragma once

#include "editor/webview/Transport.h"

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ovweb
{
// Declared ahead because the interfaces below mention both types before Options is defined;
// pointers, references and return types of declarations need no more.
class WebView;
class Options;

struct Resource
{
    std::vector<std::byte> data;
    juce::String mimeType;
};

// An empty value means there is no result, which differs from a result that holds a void or
// undefined var.
struct EvaluationResult
{
    std::optional<juce::var> value;
    juce::String error;
};

using ResourceProvider = std::function<std::optional<Resource> (const juce::String& path)>;
using Completion = std::function<void (juce::var)>;
using NativeFunction = std::function<void (const juce::Array<juce::var>&, Completion)>;
using EventListener = std::function<void (const juce::var&)>;
using TransportFactory = std::function<std::unique_ptr<Transport>()>;

// WebView calls these from its constructor and destructor, in the order the listeners were added.
// On destruction the bridge is already closed, so a listener should only drop its pointer, not
// expect events to reach the page.
struct LifetimeListener
{
    virtual ~LifetimeListener() = default;
    virtual void webViewConstructed (WebView*) = 0;
    virtual void webViewDestructed (WebView*) = 0;
};

// Receives the options so far and returns the ones to go on with; whatever it leaves out of the
// returned copy is lost to the rest of the chain.
struct OptionsBuilder
{
    virtual ~OptionsBuilder() = default;
    virtual Options buildOptions (const Options&) = 0;
};

// What a WebView is built from. A value type: each with... returns a changed copy.
class Options
{
public:
    Options withNativeIntegrationEnabled (bool enabled = true) const;
    Options withKeepPageLoadedWhenBrowserIsHidden() const;
    Options withResourceProvider (ResourceProvider, std::optional<juce::String> allowedOrigin = {}) const;
    Options withNativeFunction (const juce::Identifier& name, NativeFunction) const;
    Options withEventListener (const juce::Identifier& eventId, EventListener) const;
    Options withInitialisationData (const juce::String& key, const juce::var& value) const;
    Options withUserScript (const juce::String& script) const;
    Options withWebViewLifetimeListener (LifetimeListener*) const;
    Options withOptionsFrom (OptionsBuilder& builder) const { return builder.buildOptions (*this); }
    Options withBackgroundColour (juce::Colour) const;
    Options withHelperExecutable (const juce::File&) const;
    Options withStartTimeout (int milliseconds) const;
    Options withTransport (TransportFactory) const;

    bool isNativeIntegrationEnabled() const { return nativeIntegration; }
    bool keepsPageLoadedWhenBrowserIsHidden() const { return keepPageLoaded; }
    const ResourceProvider& getResourceProvider() const { return resourceProvider; }
    const std::optional<juce::String>& getAllowedOrigin() const { return allowedOrigin; }
    const std::vector<std::pair<juce::Identifier, NativeFunction>>& getNativeFunctions() const { return nativeFunctions; }
    const std::vector<std::pair<juce::Identifier, EventListener>>& getEventListeners() const { return eventListeners; }
    // Keys in first-use order, each with its values in the order they were added.
    const std::vector<std::pair<juce::String, juce::Array<juce::var>>>& getInitialisationData() const { return initialisationData; }
    const juce::StringArray& getUserScripts() const { return userScripts; }
    const std::vector<LifetimeListener*>& getLifetimeListeners() const { return lifetimeListeners; }
    juce::Colour getBackgroundColour() const { return backgroundColour; }
    // Empty: the helper beside the module.
    const juce::File& getHelperExecutable() const { return helperExecutable; }
    int getStartTimeout() const { return startTimeoutMs; }
    const TransportFactory& getTransport() const { return transportFactory; }

private:
    template <typename Change>
    Options with (Change&& change) const
    {
        // The change is made to the copy before it is returned, so it may use references to the
        // caller's locals.
        auto copy = *this;
        change (copy);
        return copy;
    }

    bool nativeIntegration = false;
    bool keepPageLoaded = false;
    ResourceProvider resourceProvider;
    std::optional<juce::String> allowedOrigin;
    // A vector of pairs rather than a map, so registration order survives; lookups by name are
    // linear.
    std::vector<std::pair<juce::Identifier, NativeFunction>> nativeFunctions;
    std::vector<std::pair<juce::Identifier, EventListener>> eventListeners;
    std::vector<std::pair<juce::String, juce::Array<juce::var>>> initialisationData;
    juce::StringArray userScripts;
    // Not owned: each listener must outlive every WebView built from these options, whose
    // destructor still calls it.
    std::vector<LifetimeListener*> lifetimeListeners;
    juce::Colour backgroundColour { juce::Colours::white };
    juce::File helperExecutable;
    int startTimeoutMs = 10000;
    // When set, WebView calls it for its transport and doesn't use helperExecutable; when empty,
    // it starts a HelperProcess from that file.
    TransportFactory transportFactory;
};
} // namespace ovweb
