/*
 * Plays the helper's side of the web view's message channel through a fake transport and checks
 * what the view sends back, which state it reaches and which callbacks run. Messages come in
 * through deliver(), post() and onLost(); what went out is read from sent, by type with ofType(),
 * or as the page would get it with toPage(). Order counts: the load goes out only after "ready",
 * and events for the page are held or dropped until it has loaded. Most tests build their view
 * from the fixture's options(), whose native functions count calls or keep a completion for later.
 */
#include "FakeTransport.h"

#include "editor/webview/BridgeScript.h"
#include "editor/webview/Json.h"
#include "editor/webview/WebView.h"

#include <gtest/gtest.h>

using ovweb::Options;
using ovweb::WebView;

namespace
{
// The params text is pasted in as raw JSON, so it must be valid JSON itself. The resultId comes
// back as promiseId in the answer: "[\"hi\"]" with 7 is answered by promiseId 7 and result "hi".
const std::string invokeEcho (const char* params, int resultId = 0)
{
    return R"({"eventId":"__juce__invoke","payload":{"name":"echo","params":)" + std::string (params)
           + R"(,"resultId":)" + std::to_string (resultId) + "}}";
}

struct BridgeTest : ::testing::Test
{
    // Not owned here and null until withFake() has set it, so a test builds its view before using
    // it.
    FakeTransport* fake = nullptr;
    int echoCalls = 0;
    // The completion of the latest "later" call, held so a test can answer late, twice, or after
    // the view is gone.
    ovweb::Completion kept;

    Options options()
    {
        // The two functions cover both ways to answer: echo does so inside the call, with its
        // first argument or a void value when there is none, and later waits until the test runs
        // kept. Both capture the fixture, which outlives the views made in the test bodies.
        return withFake (Options {}
                             .withNativeIntegrationEnabled()
                             .withNativeFunction ("echo",
                                                  [this] (const juce::Array<juce::var>& args, ovweb::Completion done)
                                                  {
                                                      ++echoCalls;
                                                      done (args.isEmpty() ? juce::var() : args[0]);
                                                  })
                             .withNativeFunction ("later", [this] (const juce::Array<juce::var>&, ovweb::Completion done)
                                                  { kept = std::move (done); }),
                         fake);
    }
};
} // namespace

TEST_F (BridgeTest, StartsWithInitAndLoadsOnlyOnceTheWindowExists)
{
    // Kept in a variable because the body of the init message is compared with the script built
    // from these same options.
    const auto o = options();
    WebView view (o);
    view.goToURL (WebView::getResourceProviderRoot());

    ASSERT_EQ (fake->sent.size(), 1u);
    EXPECT_EQ (fake->sent[0].type(), "init");
    EXPECT_EQ (fake->sent[0].body, ovweb::buildUserScript (o).toStdString());
    EXPECT_EQ (view.getState(), WebView::State::starting);

    fake->deliver ("ready", { { "xid", 0 } });
    ASSERT_EQ (fake->ofType ("load").size(), 1u);
    EXPECT_EQ (fake->ofType ("load")[0].header["url"].toString(), "juce://juce.backend/");

    fake->deliver ("loadFinished", { { "url", "juce://juce.backend/" } });
    EXPECT_EQ (view.getState(), WebView::State::running);
}

TEST_F (BridgeTest, EachCallIsAnsweredExactlyOnceAndBadCallsAreDropped)
{
    WebView view (options());
    fake->start();

    fake->post (invokeEcho ("[\"hi\"]", 7));
    // This call and the four posts after it get no answer: an unknown function, params that are an
    // object or a string instead of an array, text that is not JSON, and an event id that is a
    // number.
    fake->post (R"({"eventId":"__juce__invoke","payload":{"name":"nope","params":[],"resultId":8}})");
    fake->post (R"({"eventId":"__juce__invoke","payload":{"name":"echo","params":{"0":1},"resultId":9}})");
    fake->post (R"({"eventId":"__juce__invoke","payload":{"name":"echo","params":"x","resultId":10}})");
    fake->post ("not json");
    fake->post (R"({"eventId":5})");

    EXPECT_EQ (echoCalls, 1);
    const std::vector<std::string> answers { R"(emit __juce__complete {"promiseId":7,"result":"hi"})" };
    EXPECT_EQ (fake->toPage(), answers);

    fake->post (R"({"eventId":"__juce__invoke","payload":{"name":"later","params":[],"resultId":11}})");
    kept ("first");
    kept ("second");
    // One answer from echo and one from later: the second use of the same completion sends
    // nothing.
    EXPECT_EQ (fake->toPage().size(), 2u);
}

TEST_F (BridgeTest, AnAnswerAfterTheViewIsGoneDoesNothing)
{
    {
        // The inner block ends the view's life while the fixture still holds the completion.
        WebView view (options());
        fake->start();
        fake->post (R"({"eventId":"__juce__invoke","payload":{"name":"later","params":[],"resultId":1}})");
    }
    ASSERT_TRUE (kept);
    kept ("too late"); // must not touch the destroyed view
}

TEST_F (BridgeTest, EventsWaitForThePageExceptFramesWhichAreDropped)
{
    WebView view (options());
    view.setVisible (true);
    // The id decides what happens before the page is up: the __juce__ events are held and sent in
    // order, along with the script between them, while this one is lost.
    view.emitEventIfBrowserIsVisible ("analyser", 1);
    view.emitEventIfBrowserIsVisible ("__juce__sliderx", 2);
    view.evaluateJavascript ("1+1");
    view.emitEventIfBrowserIsVisible ("__juce__sliderx", 3);
    EXPECT_TRUE (fake->toPage().empty());

    fake->start();
    const std::vector<std::string> expected { "emit __juce__sliderx 2", "1+1", "emit __juce__sliderx 3" };
    EXPECT_EQ (fake->toPage(), expected);
    for (const auto& bridgeEvent : fake->ofType ("emit"))
        EXPECT_FALSE (bridgeEvent.droppable || (bool) bridgeEvent.header["coalesce"]);
    EXPECT_FALSE (fake->ofType ("eval")[0].droppable);

    // A frame may be dropped on the way and replaced in the helper by a newer one.
    view.emitEventIfBrowserIsVisible ("analyser", 4);
    const auto last = fake->sent.back();
    EXPECT_TRUE (last.droppable);
    EXPECT_TRUE ((bool) last.header["coalesce"]);

    // Hiding the view stops "status" but not the __juce__ event after it.
    view.setVisible (false);
    view.emitEventIfBrowserIsVisible ("status", 5);
    view.emitEventIfBrowserIsVisible ("__juce__sliderx", 6);
    EXPECT_EQ (fake->toPage().back(), "emit __juce__sliderx 6");
    // Three that were held, then analyser 4 and slider 6; status 5 is not among them.
    EXPECT_EQ (fake->toPage().size(), 5u);
}

TEST_F (BridgeTest, ResourcesAreServedOr404)
{
    WebView view (withFake (Options {}.withResourceProvider (
                                [] (const juce::String& path) -> std::optional<ovweb::Resource>
                                {
                                    // No resource for a path becomes a 404 with an empty body,
                                    // under the id of its request.
                                    if (path != "/")
                                        return std::nullopt;
                                    return ovweb::Resource { { std::byte ('<'), std::byte ('p'), std::byte ('>') }, "text/html" };
                                },
                                "juce://juce.backend"),
                            fake));
    fake->start();
    fake->deliver ("resourceRequest", { { "id", 4 }, { "path", "/" } });
    fake->deliver ("resourceRequest", { { "id", 5 }, { "path", "/missing.js" } });

    const auto replies = fake->ofType ("resource");
    ASSERT_EQ (replies.size(), 2u);
    EXPECT_EQ ((int) replies[0].header["id"], 4);
    EXPECT_EQ ((int) replies[0].header["status"], 200);
    EXPECT_EQ (replies[0].header["mimeType"].toString(), "text/html");
    EXPECT_EQ (replies[0].body, "<p>");
    EXPECT_EQ (replies[0].header["allowedOrigin"].toString(), "juce://juce.backend");
    EXPECT_EQ ((int) replies[1].header["status"], 404);
    EXPECT_EQ (replies[1].body, "");
}

TEST_F (BridgeTest, EvaluationResultsReachTheirCallers)
{
    WebView view (options());
    fake->start();

    std::vector<ovweb::EvaluationResult> results;
    for (int i = 0; i < 3; ++i)
        view.evaluateJavascript ("x", [&] (ovweb::EvaluationResult r)
                                 { results.push_back (r); });
    const auto evals = fake->ofType ("eval");
    ASSERT_EQ (evals.size(), 3u);
    EXPECT_TRUE ((bool) evals[0].header["wantResult"]);

    // The second call is answered before the first, so results follows the order of the answers,
    // not of the calls. The body is JSON, and the escaped zero character inside it must not spoil
    // the parsing.
    fake->deliver ("evalResult", { { "id", evals[1].header["id"] }, { "ok", true } }, R"({"a":[1,"\u0000"]})");
    fake->deliver ("evalResult", { { "id", evals[0].header["id"] }, { "ok", false } }, "ReferenceError: x");
    fake->deliver ("evalResult", { { "id", evals[0].header["id"] }, { "ok", true } }, "1"); // a repeat is ignored

    ASSERT_EQ (results.size(), 2u);
    EXPECT_EQ ((int) (*results[0].value)["a"][0], 1);
    EXPECT_EQ (results[1].error, "ReferenceError: x");
    EXPECT_FALSE (results[1].value.has_value());

    // The one still waiting is answered when the view fails.
    fake->onLost ("gone");
    // Only the third call was still open; the two already answered are not called again.
    ASSERT_EQ (results.size(), 3u);
    EXPECT_EQ (results[2].error, "gone");
}

TEST_F (BridgeTest, FailuresEndInFailedWithOneLineAndCloseTheChannel)
{
    struct Case
    {
        // The name labels a failed check, and act sends the messages that should end the view. The
        // reason is compared by its start only, so a case may leave out the rest of the sentence.
        const char* name;
        std::function<void (FakeTransport&)> act;
        const char* reasonStart;
    };
    const std::vector<Case> cases {
        { "lost", [] (FakeTransport& f)
          { f.onLost ("The web view helper stopped."); },
          "The web view helper stopped." },
        { "unknown message", [] (FakeTransport& f)
          { f.deliver ("bogus"); },
          "The web view sent an unknown message." },
        { "second ready", [] (FakeTransport& f)
          { f.deliver ("ready", { { "xid", 0 } }); f.deliver ("ready", { { "xid", 0 } }); },
          "The web view sent a second" },
        { "root 404", [] (FakeTransport& f)
          { f.deliver ("ready", { { "xid", 0 } }); f.deliver ("loadFailed", { { "url", "juce://juce.backend/" }, { "error", "Not Found\nmore" } }); },
          "The page could not be loaded: Not Found" },
        { "no document", [] (FakeTransport& f)
          {
              // options() sets no resource provider, so the page's own document cannot be found,
              // and that ends the view.
              f.deliver ("ready", { { "xid", 0 } });
              f.deliver ("resourceRequest", { { "id", 1 }, { "path", "/" } });
          },
          "The page was not found: /" },
        { "two crashes", [] (FakeTransport& f)
          { f.start(); f.deliver ("webProcessTerminated"); f.deliver ("loadFinished"); f.deliver ("webProcessTerminated"); },
          "The web page's process stopped. Close the editor and open it again to bring it back." },
    };

    for (const auto& c : cases)
    {
        int failures = 0;
        // A new view for each case, and with it a new fake. The echo count belongs to the fixture
        // and runs on through the loop, so it has to stay 0 in all cases.
        WebView view (options());
        view.goToURL ("juce://juce.backend/");
        view.onFailure = [&] (const juce::String&)
        { ++failures; };
        c.act (*fake);
        EXPECT_EQ (view.getState(), WebView::State::failed) << c.name;
        EXPECT_TRUE (view.getFailureReason().startsWith (c.reasonStart)) << c.name << ": " << view.getFailureReason();
        EXPECT_FALSE (view.getFailureReason().containsChar ('\n'));
        EXPECT_TRUE (fake->closed) << c.name;
        // Exactly one call, even where several messages were delivered.
        EXPECT_EQ (failures, 1) << c.name;

        // After a failure neither direction works: a call from the page is not run and an event is
        // not sent to it.
        fake->post (invokeEcho ("[1]"));
        view.emitEventIfBrowserIsVisible ("__juce__x", 1);
        EXPECT_EQ (echoCalls, 0) << c.name;
        EXPECT_TRUE (fake->toPage().empty()) << c.name;
    }
}

TEST_F (BridgeTest, ACrashedPageIsReloadedOnce)
{
    WebView view (options());
    view.goToURL ("juce://juce.backend/");
    fake->start();
    // The first stop sends a second load and puts the state back to starting. A later stop fails
    // the view even if the page had loaded in between, as the "two crashes" case shows.
    fake->deliver ("webProcessTerminated");
    EXPECT_EQ (view.getState(), WebView::State::starting);
    EXPECT_EQ (fake->ofType ("load").size(), 2u);
    fake->deliver ("loadFinished");
    EXPECT_EQ (view.getState(), WebView::State::running);
}

TEST_F (BridgeTest, APageThatNeverLoadsFailsAfterTheStartTimeout)
{
    // In milliseconds, while the reason gives seconds: 100 becomes 0.1 s. The "ready" message
    // alone does not count as loaded.
    WebView view (options().withStartTimeout (100));
    fake->deliver ("ready", { { "xid", 0 } });
    // Runs the message loop for four times the timeout, to leave room on a slow machine.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (400);
    EXPECT_EQ (view.getState(), WebView::State::failed);
    EXPECT_EQ (view.getFailureReason(), "The page did not load within 0.1 s.");
}

TEST_F (BridgeTest, KeysThePageDidNotUseAreHandedOnAndTheViewKeepsRunning)
{
    auto transport = std::make_unique<FakeTransport>();
    // Taken before the move: moving a unique_ptr leaves the object where it is, so the reference
    // holds as long as the bridge keeps the transport.
    auto& helper = *transport;
    ovweb::Bridge bridge (Options {}, std::move (transport));
    std::vector<ovweb::Bridge::HostKey> keys;
    bridge.onKeyForHost = [&] (const ovweb::Bridge::HostKey& key)
    { keys.push_back (key); };
    bridge.goToURL ("juce://juce.backend/");
    helper.start();

    // X server times run past 2^31.
    helper.deliver ("key", { { "press", true }, { "keycode", 65 }, { "state", 4 }, { "time", (juce::int64) 4000000000 } });
    helper.deliver ("key", { { "press", false }, { "keycode", 65 }, { "state", 4 }, { "time", (juce::int64) 4000000090 } });

    ASSERT_EQ (keys.size(), 2u);
    EXPECT_TRUE (keys[0].press);
    EXPECT_FALSE (keys[1].press);
    EXPECT_EQ (keys[1].keycode, 65);
    EXPECT_EQ (keys[1].state, 4);
    // Above 2147483647 but within an unsigned 32-bit number; read as a signed one it would come
    // out as -294967206.
    EXPECT_EQ (keys[1].time, 4000000090u);
    EXPECT_EQ (bridge.getState(), ovweb::Bridge::State::running);
}

// The page's zoom is the helper's desktop scale against the scale the view is shown at (a
// host's content scale arrives as a transform of the editor); it follows either one.
TEST_F (BridgeTest, PageZoomFollowsTheDesktopScaleAndTheShownScale)
{
    // Declared before the view, so the view is destroyed first and takes itself off its parent.
    juce::Component editor;
    WebView view (options());
    editor.addAndMakeVisible (view);
    int told = 0;
    view.onPageZoomChanged = [&]
    { ++told; };

    EXPECT_DOUBLE_EQ (view.getPageZoom(), 1.0);
    // The scale that comes with "ready" changes the zoom without a callback: told first reaches 1
    // with the transform below.
    fake->deliver ("ready", { { "xid", 0 }, { "scale", 2 } });
    EXPECT_DOUBLE_EQ (view.getPageZoom(), 2.0);

    editor.setTransform (juce::AffineTransform::scale (1.5f));
    EXPECT_EQ (told, 1);
    // A desktop scale of 2 shown at 1.5 gives a zoom of about 1.333; with a desktop scale of 1 it
    // is about 0.667.
    EXPECT_NEAR (view.getPageZoom(), 2.0 / 1.5, 1e-6);

    fake->deliver ("scale", { { "scale", 1 } });
    EXPECT_EQ (told, 2);
    EXPECT_NEAR (view.getPageZoom(), 1.0 / 1.5, 1e-6);

    // Scales of 0.25 to 8 (WebKit's own zoom for the font DPI makes 1.5 at 144 dpi); a scale
    // out of range is taken as the nearest, anything but a number as 1.
    for (const auto& [sent, taken] : { std::pair<juce::var, double> { 1.5, 1.5 }, { 0, 0.25 }, { 100, 8.0 }, { "x", 1.0 }, { juce::var(), 1.0 } })
    {
        // The limits apply to the sent scale before it is divided by 1.5: 0 is taken as 0.25 and
        // gives about 0.167, 100 is taken as 8 and gives about 5.333.
        fake->deliver ("scale", { { "scale", sent } });
        EXPECT_NEAR (view.getPageZoom(), taken / 1.5, 1e-6) << sent.toString();
    }
    // Odd scales do not fail the view; it is still starting because no "loadFinished" came.
    EXPECT_EQ (view.getState(), WebView::State::starting);
}

TEST_F (BridgeTest, EventIdsThatAreNoPlainNamesAreNotSent)
{
    WebView view (options());
    // Visible and started, so nothing but the id can hold an event back.
    view.setVisible (true);
    fake->start();
    // Quotes, brackets, a space and a line break are refused, and so is the last id, the line
    // separator U+2028 written as UTF-8, which is why the ids go through fromUTF8().
    for (const auto* id : { "a\"b", "x\");alert(1);//", "a b", "a\nb", "\xe2\x80\xa8" })
        view.emitEventIfBrowserIsVisible (juce::Identifier (juce::String::fromUTF8 (id)), 1);
    EXPECT_TRUE (fake->toPage().empty());
    // Letters, digits, underscores and a dot are accepted, so the relays' kind of id still gets
    // through.
    view.emitEventIfBrowserIsVisible ("__juce__slidershape.x_1", 1);
    EXPECT_EQ (fake->toPage().size(), 1u);
}
