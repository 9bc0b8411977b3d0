/*
 * Joins one JavaScript text from the options: with native integration on, the bridge object and
 * its initialisation data come first; the user scripts follow in either case.
 */
#include "editor/webview/BridgeScript.h"

#include "editor/webview/Json.h"

namespace ovweb
{
namespace
{
    // The values are written as an array even when there is just one, as in ["linux"].
    juce::String assignInitialisationData (const juce::String& key, const juce::Array<juce::var>& values)
    {
        return "window.__JUCE__.initialisationData[" + Json::quote (key) + "] = " + Json::write (values) + ";\n";
    }
} // namespace

juce::String buildUserScript (const Options& options)
{
    juce::String script;

    if (options.isNativeIntegrationEnabled())
    {
        // The object made here has only postMessage, so the interop script has to add
        // initialisationData before the assignments below can index it.
        script << "window.__JUCE__ = { postMessage: function (o) { window.webkit.messageHandlers.__JUCE__.postMessage (o); } };\n"
               << nativeInteropScript() << "\n";

        juce::Array<juce::var> functionNames;
        for (const auto& [name, function] : options.getNativeFunctions())
            functionNames.add (name.toString());

        script << assignInitialisationData ("__juce__platform", { juce::var ("linux") })
               << assignInitialisationData ("__juce__functions", functionNames);

        for (const auto& [key, values] : options.getInitialisationData())
            script << assignInitialisationData (key, values);

        // Several listeners may share an event id; the page is given each id once.
        juce::Array<juce::var> eventIds;
        for (const auto& [eventId, listener] : options.getEventListeners())
            eventIds.addIfNotAlreadyThere (eventId.toString());

        script << assignInitialisationData ("__juce__registeredGlobalEventIds", eventIds);
    }

    for (const auto& userScript : options.getUserScripts())
        script << userScript << "\n";

    return script;
}

} // namespace ovweb
