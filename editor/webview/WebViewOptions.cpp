/*
 * Every setter here hands a small change to Options::with, which applies it to a copy and returns
 * that copy. The object it was called on stays as it was, so a discarded result means a lost
 * setting. Single settings are overwritten by a later call, while listeners and scripts pile up in
 * call order, and native functions and initialisation data are looked up by name first.
 */
#include "editor/webview/WebViewOptions.h"

namespace ovweb
{
Options Options::withNativeIntegrationEnabled (bool enabled) const
{
    return with ([&] (Options& o)
                 { o.nativeIntegration = enabled; });
}

Options Options::withKeepPageLoadedWhenBrowserIsHidden() const
{
    return with ([] (Options& o)
                 { o.keepPageLoaded = true; });
}

Options Options::withResourceProvider (ResourceProvider provider, std::optional<juce::String> origin) const
{
    // The lambda runs once, inside with, while the parameters still exist, so they can be captured
    // by reference and moved out. Provider and origin are set as a pair: a later call without an
    // origin clears an earlier one.
    return with ([&] (Options& o)
                 {
        o.resourceProvider = std::move (provider);
        o.allowedOrigin = std::move (origin); });
}

Options Options::withNativeFunction (const juce::Identifier& name, NativeFunction function) const
{
    return with ([&] (Options& o)
                 {
        // A second registration under one name replaces the first but keeps its place.
        for (auto& entry : o.nativeFunctions)
            if (entry.first == name)
            {
                entry.second = std::move (function);
                return;
            }
        o.nativeFunctions.emplace_back (name, std::move (function)); });
}

Options Options::withEventListener (const juce::Identifier& eventId, EventListener listener) const
{
    // No search for the id here: several listeners under one id are all kept.
    return with ([&] (Options& o)
                 { o.eventListeners.emplace_back (eventId, std::move (listener)); });
}

Options Options::withInitialisationData (const juce::String& key, const juce::var& value) const
{
    // Adding 1 under "a", 2 under "b" and 3 under "a" leaves "a" with [1, 3] and "b" with [2].
    return with ([&] (Options& o)
                 {
        for (auto& entry : o.initialisationData)
            if (entry.first == key)
            {
                entry.second.add (value);
                return;
            }
        o.initialisationData.emplace_back (key, juce::Array<juce::var> { value }); });
}

Options Options::withUserScript (const juce::String& script) const
{
    return with ([&] (Options& o)
                 { o.userScripts.add (script); });
}

Options Options::withWebViewLifetimeListener (LifetimeListener* listener) const
{
    // A listener added twice is stored, and so notified, twice.
    return with ([&] (Options& o)
                 { o.lifetimeListeners.push_back (listener); });
}

Options Options::withBackgroundColour (juce::Colour colour) const
{
    return with ([&] (Options& o)
                 { o.backgroundColour = colour; });
}

Options Options::withHelperExecutable (const juce::File& file) const
{
    return with ([&] (Options& o)
                 { o.helperExecutable = file; });
}

Options Options::withStartTimeout (int milliseconds) const
{
    // Zero and negative timeouts become 1 ms.
    return with ([&] (Options& o)
                 { o.startTimeoutMs = juce::jmax (1, milliseconds); });
}

Options Options::withTransport (TransportFactory factory) const
{
    return with ([&] (Options& o)
                 { o.transportFactory = std::move (factory); });
}
} // namespace ovweb
