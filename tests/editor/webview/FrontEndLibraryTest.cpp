/*
 * Checks the injected script and the relays against the real front-end library, with Node in place
 * of the browser page. runPage builds a small module that evaluates the script, imports the
 * library and then runs the test's own lines; what it prints comes back as JSON to compare. The
 * first test looks only at the page's side: the data the library finds and the messages it posts.
 * The second first runs a view on a FakeTransport and pastes what it sent into the Node module, so
 * the two sides never run at the same time.
 */
#include "FakeTransport.h"
#include "NodeRunner.h"

#include "editor/webview/BridgeScript.h"
#include "editor/webview/Json.h"
#include "editor/webview/WebRelays.h"
#include "editor/webview/WebView.h"

#include <gtest/gtest.h>

using namespace ovweb;

namespace
{
juce::File frontEndLibrary()
{
    // Four parents up from tests/editor/webview is the root folder that holds node_modules, so
    // moving this file to another depth breaks the lookup.
    return juce::File (__FILE__).getParentDirectory().getParentDirectory().getParentDirectory().getParentDirectory().getChildFile ("node_modules/juce-framework-frontend-mirror");
}

// Runs the injected script and the real front-end library in Node with a stand-in for
// WebKit's message handler; `body` runs after the library has loaded.
juce::String runPage (const juce::String& userScript, const juce::String& body)
{
    // TemporaryFile only picks an unused name here; the folder is made and deleted by hand.
    juce::TemporaryFile folder;
    const auto dir = folder.getFile();
    dir.createDirectory();
    // The library goes next to page.js because the page imports it by relative path.
    for (const auto* name : { "index.js", "check_native_interop.js" })
        frontEndLibrary().getChildFile (name).copyFileTo (dir.getChildFile (name));
    // Without this Node would take the .js files for CommonJS and reject the top-level await.
    dir.getChildFile ("package.json").replaceWithText (R"({"type":"module"})");
    // The order matters: the fake message handler has to exist before the script runs, and the
    // script before the library loads. That is why the library comes in through a dynamic import,
    // as a static one would be hoisted above the eval. The indirect eval runs the script in the
    // global scope, not the module's. Warnings land in `posted` too, so an unexpected one fails a
    // comparison of the messages.
    dir.getChildFile ("page.js").replaceWithText (
        "const posted = [];\n"
        "globalThis.window = { webkit: { messageHandlers: { __JUCE__: { postMessage: m => posted.push (m) } } } };\n"
        "console.warn = (...a) => posted.push ('warn: ' + a.join (' '));\n"
        "(0, eval) ("
        + Json::quote (userScript) + ");\n"
                                     "const juce = await import ('./index.js');\n"
        + body);

    juce::ChildProcess node;
    EXPECT_TRUE (node.start (juce::StringArray { "node", dir.getChildFile ("page.js").getFullPathName() }));
    // This blocks until Node closes its output; the wait after it only collects the exit.
    auto output = node.readAllProcessOutput();
    node.waitForProcessToFinish (10000);
    dir.deleteRecursively();
    return output.trim();
}
} // namespace

TEST (FrontEndLibrary, FindsFunctionsRelaysAndDataInTheInjectedScript)
{
    WebSliderRelay gain ("gain");
    WebToggleButtonRelay on ("on");
    WebComboBoxRelay mode ("mode");
    // "custom" is given twice on purpose: both values have to arrive, in order, in one array.
    const auto options = Options {}
                             .withNativeIntegrationEnabled()
                             .withNativeFunction ("getInfo", [] (auto&, auto) {})
                             .withNativeFunction ("log", [] (auto&, auto) {})
                             .withOptionsFrom (gain)
                             .withOptionsFrom (on)
                             .withOptionsFrom (mode)
                             .withInitialisationData ("custom", 1)
                             .withInitialisationData ("custom", "it's")
                             .withUserScript ("window.userRan = typeof window.__JUCE__.backend;");

    const auto output = runPage (buildUserScript (options),
                                 "juce.getNativeFunction ('getInfo') (1, 'a');\n"
                                 "console.log (JSON.stringify ({ init: window.__JUCE__.initialisationData, posted, userRan: window.userRan }));\n");
    const auto result = Json::parse (output);
    ASSERT_TRUE (result.has_value()) << output;

    // Compared as text, so the order of the keys, functions and relays counts as well.
    EXPECT_EQ (Json::write ((*result)["init"]),
               R"({"__juce__platform":["linux"],"__juce__functions":["getInfo","log"],"__juce__registeredGlobalEventIds":["__juce__slidergain","__juce__toggleon","__juce__comboBoxmode"],)"
               R"("__juce__sliders":["gain"],"__juce__toggles":["on"],"__juce__comboBoxes":["mode"],"custom":[1,"it's"]})");
    // "object" shows that the user's script ran after the bridge had set up its backend.
    EXPECT_EQ ((*result)["userRan"].toString(), "object");
    // The page's own lines make just the getInfo call. The three requests before it are posted
    // while the library loads, one for each relay.
    EXPECT_EQ (Json::write ((*result)["posted"]),
               Json::write (juce::Array<juce::var> {
                   R"({"eventId":"__juce__slidergain","payload":{"eventType":"requestInitialUpdate"}})",
                   R"({"eventId":"__juce__toggleon","payload":{"eventType":"requestInitialUpdate"}})",
                   R"({"eventId":"__juce__comboBoxmode","payload":{"eventType":"requestInitialUpdate"}})",
                   R"({"eventId":"__juce__invoke","payload":{"name":"getInfo","params":[1,"a"],"resultId":0}})" }));
}

// The whole road in both directions: what the library posts goes into a view, and what
// the view evaluates goes back into the library.
TEST (FrontEndLibrary, ANativeCallAndARelayValueMakeTheRoundTrip)
{
    WebSliderRelay gain ("gain");
    // Set when the view creates its transport, so it can be used only after the view is built.
    FakeTransport* fake = nullptr;
    const auto options = Options {}
                             .withNativeIntegrationEnabled()
                             .withNativeFunction ("getInfo", [] (const juce::Array<juce::var>& args, Completion done)
                                                  {
                                 auto* o = new juce::DynamicObject();
                                 o->setProperty ("echo", args[1]);
                                 done (juce::var (o)); })
                             .withOptionsFrom (gain);
    WebView view (withFake (options, fake));
    fake->start();

    // The quote, the backslash and U+2028 are the characters that break a carelessly quoted
    // script. The resultId of 0 is the number the library gives its first call, so the recorded
    // answer fits the call made in Node below.
    fake->post (R"({"eventId":"__juce__invoke","payload":{"name":"getInfo","params":[1,"a'\\\u2028"],"resultId":0}})");
    gain.setValue (0.25f);

    const auto replay = fake->pageReplay();

    // The call has to come before the replay, so that its promise is waiting when the answer
    // arrives, and the await after it. Node passes 'a', so the echo checked below can only have
    // come from the view.
    const auto output = runPage (buildUserScript (options),
                                 "const answer = juce.getNativeFunction ('getInfo') (1, 'a');\n"
                                     + replay + "console.log (JSON.stringify ({ answer: await answer, gain: juce.getSliderState ('gain').getScaledValue() }));\n");
    const auto result = Json::parse (output);
    ASSERT_TRUE (result.has_value()) << output;
    EXPECT_EQ ((*result)["answer"]["echo"].toString(), juce::String::fromUTF8 ("a'\\\xe2\x80\xa8"));
    EXPECT_EQ ((double) (*result)["gain"], 0.25);
}
