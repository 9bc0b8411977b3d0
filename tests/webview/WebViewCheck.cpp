// Drives the web view with the real helper under an X server (Xvfb in CI): page loading
// through the resource provider, the bridge in both directions, resizing, the failure
// paths, open/close cycles and a page far above the memory limit. One scenario per run; the exit code says whether it passed.
// The "measure" scenario prints start-up time, memory and CPU figures instead.

#include "../support/CheckLog.h"
#include "../support/OutsideLoadProbe.h"
#include "../support/OutsideServer.h"
#include "../support/TemporaryUserFolders.h"
#include "ProcessTree.h"
#include "TestPage.h"

#include "editor/webview/Json.h"
#include "editor/webview/WebView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <csignal>
#include <iostream>
#include <sys/prctl.h>

namespace
{
// The whole X screen, as ImageMagick's import sees it.
juce::Image screenshot()
{
    const auto file = juce::File::createTempFile (".png");
    juce::ChildProcess import;
    // An import program that cannot be started gives a null image, which the caller sees through
    // isValid().
    if (! import.start (juce::StringArray { "import", "-window", "root", file.getFullPathName() }))
        return {};
    import.waitForProcessToFinish (10000);
    auto image = juce::ImageFileFormat::loadFrom (file);
    file.deleteFile();
    return image;
}

bool runUntil (std::function<bool()> condition, int timeoutMs)
{
    // The condition is tested before the clock, so one that already holds succeeds whatever the
    // timeout. Messages are dispatched in 5 ms slices between tests, which lets the view's
    // callbacks arrive while a scenario waits. A condition that itself waits, such as one calling
    // evaluate, can run past the deadline.
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

// A window holding one web view built on the test page.
struct Harness
{
    using Tweak = std::function<ovweb::Options (ovweb::Options)>;

    explicit Harness (
        TestPage& page,
        Tweak tweak = [] (ovweb::Options o)
        { return o; })
    {
        // JUCE draws the window itself, with a title bar of zero height, so no native title bar
        // takes part in the layout.
        window.setUsingNativeTitleBar (false);
        window.setTitleBarHeight (0);
        view = std::make_unique<ovweb::WebView> (tweak (page.options()));
        view->setSize (640, 400);
        // The window does not own the view, and passing true makes it take on the view's 640 by
        // 400 size.
        window.setContentNonOwned (view.get(), true);
        window.setTopLeftPosition (0, 0);
        window.setVisible (true);
        // Navigation comes last, when the view already has its size and is on a visible window.
        view->goToURL (ovweb::WebView::getResourceProviderRoot());
    }

    ~Harness()
    {
        // The window holds a plain pointer to the view, so it has to let go before the view is
        // deleted.
        window.clearContentComponent();
        view.reset();
    }

    juce::var evaluate (const juce::String& script)
    {
        // Turns the asynchronous evaluation into a blocking call by running the message loop until
        // the callback has filled in the result.
        std::optional<ovweb::EvaluationResult> result;
        view->evaluateJavascript (script, [&] (ovweb::EvaluationResult r)
                                  { result = std::move (r); });
        runUntil ([&]
                  { return result.has_value(); },
                  5000);
        // A failure comes back as text rather than as an empty value, so it shows up in check
        // messages and a script's error can be searched for. "none" means that no answer came
        // within 5 seconds. Cast to int, such text gives 0.
        return result && result->value ? *result->value : juce::var ("<no result: " + (result ? result->error : "none") + ">");
    }

    bool waitForState (ovweb::WebView::State s, int timeoutMs)
    {
        return runUntil ([&]
                         { return view->getState() == s; },
                         timeoutMs);
    }

    juce::DocumentWindow window { "check", juce::Colours::black, 0 };
    std::unique_ptr<ovweb::WebView> view;
};

void pageScenario()
{
    TestPage page;
    // Taken before the harness exists, so the printed time includes creating the view and starting
    // its helper.
    const auto opened = juce::Time::getMillisecondCounterHiRes();
    Harness h (page);
    check (runUntil ([&]
                     { return page.started(); },
                     10000),
           "the page's module called a native function");
    std::cout << "     bridge working after " << juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - opened) << " ms" << std::endl;
    check (h.view->getState() == ovweb::WebView::State::running, "running");

    const auto report = page.startReport();
    check ((bool) report["fontLoaded"], "the font was loaded through the scheme");
    check ((int) report["missingStatus"] == 404, "a missing file gives 404 (" + report["missingStatus"].toString() + ")");
    check ((int) report["innerWidth"] == 640, "the page is as wide as the view (" + report["innerWidth"].toString() + ")");

    // Events reach the page in order; a burst of one event is coalesced to its newest.
    for (int i = 0; i < 5; ++i)
    {
        // Each event is sent after the previous one has arrived or timed out, so none of the five
        // can be merged with another.
        h.view->emitEventIfBrowserIsVisible ("ping", i);
        runUntil ([&]
                  { return page.pings().size() == i + 1; },
                  3000);
    }
    check (page.pings().joinIntoString (",") == "0,1,2,3,4", "events reached the page in order: " + page.pings().joinIntoString (","));
    // 45 events go out without the message loop running in between. The check then wants "49" as
    // the newest and fewer than 50 in total, so at least one of the 45 must have been merged away.
    for (int i = 5; i < 50; ++i)
        h.view->emitEventIfBrowserIsVisible ("ping", i);
    check (runUntil ([&]
                     { return page.pings()[page.pings().size() - 1] == "49"; },
                     3000)
               && page.pings().size() < 50,
           "a burst ends with its newest event, without a backlog (" + juce::String (page.pings().size() - 5) + " of 45 shown)");

    h.view->setSize (900, 500);
    // The page learns its new size some time after setSize returns, so its width is asked for
    // again and again until it is 900.
    check (runUntil ([&]
                     { return (int) h.evaluate ("window.innerWidth") == 900; },
                     3000),
           "a resize reaches the page");
    check (h.evaluate ("({ a: [1, 'x'] })")["a"][1].toString() == "x", "a script's result comes back");
    check (h.evaluate ("throw new Error ('boom')").toString().contains ("boom"), "a script's error comes back");

    // Gives the resized page 300 ms to be painted before the screen is captured.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    const auto shot = screenshot();
    check (shot.isValid(), "screenshot taken");
    if (shot.isValid())
    {
        // Stays 20 pixels clear of the edges and samples each fourth pixel both ways. A 900 by 500
        // view leaves 860 by 460, which is 215 * 115 = 24725 samples, so more than 12362 must have
        // the page's colour.
        const auto area = h.view->getScreenBounds().reduced (20);
        int pagePixels = 0, textPixels = 0;
        for (int y = area.getY(); y < area.getBottom(); y += 4)
            for (int x = area.getX(); x < area.getRight(); x += 4)
            {
                const auto c = shot.getPixelAt (x, y);
                // An exact match, so text edges and other blended pixels do not count as page. The
                // bool adds 0 or 1.
                pagePixels += c == TestPage::pageColour;
                textPixels += c.getBrightness() < 0.2f;
            }
        const auto samples = (area.getWidth() / 4) * (area.getHeight() / 4);
        check (pagePixels > samples / 2, "the embedded page is on screen (" + juce::String (pagePixels) + " of " + juce::String (samples) + ")");
        check (textPixels > 20, "its text is drawn (" + juce::String (textPixels) + ")");
    }
}

// Waits for the failed state, then reports it with its reason; after a process died the reason
// says that a new editor brings the page back, where that would not help it does not.
void checkFails (Harness& h, int timeoutMs, const juce::String& what, bool reopenHelps)
{
    // The result is ignored on purpose: the state is checked below, where the message can carry
    // the failure reason.
    h.waitForState (ovweb::WebView::State::failed, timeoutMs);
    const auto reason = h.view->getFailureReason();
    check (h.view->getState() == ovweb::WebView::State::failed, what + ": " + reason);
    // Compares two truth values, so the advice is a failure when it appears where reopening would
    // not help, just as when it is absent where it would.
    check (reason.endsWith ("Close the editor and open it again to bring it back.") == reopenHelps,
           what + (reopenHelps ? ", and says how to bring it back" : ", and promises no cure"));
}

void failureScenario()
{
    TestPage page;
    // A baseline instead of zero, because the process may already have children before the first
    // helper starts.
    const auto childrenBefore = process::children (getpid()).size();

    {
        Harness h (page, [] (ovweb::Options o)
                   { return o.withHelperExecutable (juce::File ("/nonexistent/velmora-webview")); });
        checkFails (h, 2000, "a missing helper fails", false);
    }
    {
        Harness h (page);
        h.waitForState (ovweb::WebView::State::running, 10000);
        // Kills each live direct child, the helper among them.
        for (auto pid : process::children (getpid()))
            kill (pid, SIGKILL);
        checkFails (h, 2000, "a killed helper fails", true);
        // A timer callback needs the message loop, so its arrival shows that the helper's death
        // has not blocked or ended the loop.
        bool ticked = false;
        juce::Timer::callAfterDelay (10, [&]
                                     { ticked = true; });
        check (runUntil ([&]
                         { return ticked; },
                         1000),
               "the message loop goes on");
    }
    {
        // The page object is shared by all the blocks here, so its start count carries on and has
        // to be compared with its value before this harness.
        const auto startsBefore = page.startCount();
        Harness h (page);
        runUntil ([&]
                  { return page.startCount() == startsBefore + 1; },
                  10000);
        check (process::killWebProcesses (getpid()) > 0, "the web process was killed");
        // One start for the first load and a second for the reload, hence + 2. The view must be
        // running again, not merely have seen the page start.
        check (runUntil ([&]
                         { return page.startCount() == startsBefore + 2; },
                         5000)
                   && h.view->getState() == ovweb::WebView::State::running,
               "the page reloads once after its process died");
        // The one reload is used up by now, so this kill has to end in the failed state.
        process::killWebProcesses (getpid());
        checkFails (h, 5000, "a second crash fails", true);
    }
    {
        // Where WebKit cannot be made to refuse outside loads, no page is shown.
        const auto* tmp = std::getenv ("TMPDIR");
        // Copied into a string because the pointer from getenv may stop being valid once setenv
        // changes the variable.
        const std::optional<std::string> savedTmp = tmp != nullptr ? std::optional<std::string> (tmp) : std::nullopt;
        setenv ("TMPDIR", "/nonexistent", 1);
        Harness h (page);
        // The bad folder is in force just while the harness is built, so it reaches a helper
        // started there but not the later blocks. An unset variable is unset again, which is not
        // the same as making it empty.
        if (savedTmp)
            setenv ("TMPDIR", savedTmp->c_str(), 1);
        else
            unsetenv ("TMPDIR");
        checkFails (h, 10000, "a helper that cannot refuse outside loads fails", false);
        check (h.view->getFailureReason().contains ("outside"), "and says why");
    }
    {
        // The provider has no resource for any path, not even for the start page.
        Harness h (page, [] (ovweb::Options o)
                   { return o.withResourceProvider ([] (const juce::String&)
                                                    { return std::optional<ovweb::Resource>(); }); });
        checkFails (h, 10000, "a missing page fails", false);
    }

    // Helpers take a moment to exit after their view is gone, so the count is polled instead of
    // read once.
    check (runUntil ([&]
                     { return process::children (getpid()).size() <= childrenBefore; },
                     5000),
           "no process is left");
}

void cycleScenario()
{
    TestPage page;
    const auto childrenBefore = process::children (getpid()).size();
    int fdsBefore = 0;

    // The first cycle opens what JUCE keeps for the rest of the process, so it sets the baseline.
    for (int i = 0; i <= 10; ++i)
    {
        {
            Harness h (page);
            check (runUntil ([&]
                             { return page.startCount() == i + 1; },
                             10000),
                   "cycle " + juce::String (i) + " reached the page");
        }
        if (i == 0)
            fdsBefore = process::openDescriptors();
    }

    check (runUntil ([&]
                     { return process::children (getpid()).size() <= childrenBefore; },
                     5000),
           "no process is left");
    check (runUntil ([&]
                     { return process::openDescriptors() == fdsBefore; },
                     2000),
           "no descriptor is left (" + juce::String (process::openDescriptors()) + " vs " + juce::String (fdsBefore) + ")");
}

void outsideScenario()
{
    OutsideServer outside;
    // The test's own request proves that the server can be reached, without which a count that
    // stays put would prove nothing. It also sets the count to 1, the figure the later checks
    // expect.
    check (juce::URL (outside.url()).readEntireTextStream() == "ok" && outside.requests() == 1, "the outside server answers");

    TestPage page;
    Harness h (page);
    check (runUntil ([&]
                     { return page.started(); },
                     10000),
           "the page started");

    // Once more after the web process was replaced: the rules must reach the new one too.
    for (int round = 0; round < 2; ++round)
    {
        const juce::String when (round == 0 ? "" : " after a new web process");
        h.evaluate (outsideLoadProbe (outside.url()));
        // The probe leaves its findings in window.outsideLoads some time later. Until then the
        // script yields an empty string rather than undefined, so the wait goes on.
        const auto refusedInPage = runUntil ([&]
                                             { return h.evaluate ("window.outsideLoads || ''").toString().isNotEmpty(); },
                                             5000);
        const auto loads = h.evaluate ("window.outsideLoads").toString();
        // Both parts are needed: a probe that never reported would contain no "loaded" either.
        check (refusedInPage && ! loads.contains ("loaded"), "the page saw its outside loads refused" + when + " (" + loads + ")");
        // One more second, so that a request still on its way would be counted by the next check.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1000);
        // The page's view of a refusal is not enough, so the server's count is checked too. The
        // message takes off the test's own request.
        check (outside.requests() == 1, "no load reached the outside" + when + " (" + juce::String (outside.requests() - 1) + " did)");
        // Shows that the probe has not taken the page to another address.
        check (h.evaluate ("location.protocol").toString() == "juce:", "the page stayed" + when);

        const auto pings = page.pings().size();
        h.view->emitEventIfBrowserIsVisible ("ping", "after");
        check (runUntil ([&]
                         { return page.pings().size() == pings + 1; },
                         3000),
               "the bridge still works" + when);

        // Done after the first round only. The second round must not begin before the reloaded
        // page has started, as the probe runs inside it.
        if (round == 0)
        {
            const auto starts = page.startCount();
            process::killWebProcesses (getpid());
            runUntil ([&]
                      { return page.startCount() == starts + 1; },
                      10000);
        }
    }
}

// The web process's memory check is set to hand freed memory back while the page is small;
// a page far above that limit still keeps running through the checks that follow.
void memoryScenario()
{
    TestPage page;
    Harness h (page);
    check (runUntil ([&]
                     { return page.started(); },
                     10000),
           "the page started");

    // Filling the arrays touches their memory, so it is really in use and not just reserved.
    // Keeping them on window stops them from being collected, and the values 1, 2 and 3 tell them
    // apart afterwards.
    const auto held = h.evaluate ("window.held = [0, 1, 2].map (i => new Uint8Array (100 * 1024 * 1024).fill (i + 1)); "
                                  "window.held.length");
    check ((int) held == 3, "the page holds 300 MiB (" + held.toString() + ")");

    // Past WebKit's first memory check, half a minute after the web process started.
    runUntil ([]
              { return false; },
              32000);
    check (h.view->getState() == ovweb::WebView::State::running, "the view is still running");
    // Reads the last byte of each array. Had the page been reloaded in the meantime, window.held
    // would be gone and the script would give an error text instead of "1,2,3".
    const auto sample = h.evaluate ("window.held.map (a => a[a.length - 1]).join (',')");
    check (sample.toString() == "1,2,3", "the page kept what it holds (" + sample.toString() + ")");
}

void measureScenario()
{
    TestPage page;
    // Start-up is timed in three runs, and memory and CPU are measured once, in the last.
    for (int run = 0; run < 3; ++run)
    {
        const auto opened = juce::Time::getMillisecondCounterHiRes();
        Harness h (page);
        runUntil ([&]
                  { return page.startCount() == run + 1; },
                  10000);
        std::cout << "open to working bridge: " << juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - opened) << " ms" << std::endl;

        if (run < 2)
            continue;

        // Lets the work of starting up settle, so it is not counted in the figures below.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2000);
        // Covers the processes below this one, not this one itself, whereas the CPU figures
        // further down include it.
        const auto memory = process::memoryOfTree (getpid());
        std::cout << "editor processes: " << memory.processes << ", RSS " << memory.rssKb / 1024 << " MB, PSS " << memory.pssKb / 1024 << " MB" << std::endl;

        const auto frame = TestPage::analyserLikeFrame();
        std::cout << "event size: " << ovweb::Json::write (frame).getNumBytesAsUTF8() << " bytes" << std::endl;
        // The first pass runs the same loop without sending, which gives the idle cost to compare
        // with.
        for (const bool sending : { false, true })
        {
            const auto before = process::cpuOfTree (getpid());
            const auto start = juce::Time::getMillisecondCounterHiRes();
            int sent = 0;
            // Ten seconds in steps of 33 ms, about 300 rounds, which is where the 30 events per
            // second come from.
            while (juce::Time::getMillisecondCounterHiRes() - start < 10000)
            {
                if (sending)
                    h.view->emitEventIfBrowserIsVisible ("analyser", frame);
                ++sent;
                juce::MessageManager::getInstance()->runDispatchLoopUntil (33);
            }
            const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
            const auto used = process::cpuOfTree (getpid()) - before;
            // CPU seconds over elapsed seconds: 0.5 s used in 10 s prints 5.0 %. The use of
            // several processes is added up, so the figure can pass 100 %.
            std::cout << (sending ? "30 events/s: " : "idle:        ") << juce::String (100.0 * used / seconds, 1) << " % of one core" << std::endl;
        }
    }
}
} // namespace

// Runs one scenario to its end inside initialise, where the scenario pumps the message loop
// itself, and then quits. The temporary home is a member, so it is in place before initialise
// starts any helper, and helpers inherit it.
struct WebViewCheckApp : juce::JUCEApplicationBase
{
    const juce::String getApplicationName() override { return "velmora-webview-check"; }
    const juce::String getApplicationVersion() override { return "1"; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}
    void suspended() override {}
    void resumed() override {}
    void systemRequestedQuit() override { quit(); }
    void unhandledException (const std::exception*, const juce::String&, int) override {}
    void shutdown() override {}

    // WebKit keeps caches and data under the home folder.
    const TemporaryUserFolders userFolders;

    void initialise (const juce::String& commandLine) override
    {
        // Orphaned web processes come back to us, so none can hide from the checks.
        prctl (PR_SET_CHILD_SUBREAPER, 1);

        // The whole command line is the scenario's name. An empty or misspelt one counts as a
        // failed check, so a wrong call cannot pass unnoticed.
        const auto scenario = commandLine.trim();
        if (scenario == "page")
            pageScenario();
        else if (scenario == "failures")
            failureScenario();
        else if (scenario == "cycles")
            cycleScenario();
        else if (scenario == "outside")
            outsideScenario();
        else if (scenario == "memory")
            memoryScenario();
        else if (scenario == "measure")
            measureScenario();
        else
            check (false, "unknown scenario '" + scenario + "'");

        std::cout << (failures == 0 ? "passed" : "failed") << std::endl;
        // The measure scenario makes no checks of its own, so its figures do not affect the exit
        // code.
        setApplicationReturnValue (failures == 0 ? 0 : 1);
        quit();
    }
};

START_JUCE_APPLICATION (WebViewCheckApp)
