// Opens the real editor under X, with the page's self-test switched on, feeds the processor
// audio, and checks the report the page sends back: the page drew frames, raised no error,
// every value it set through the bridge arrived at the processor's parameters, and every
// interaction it drove as a person would gave the expected result.

#include "../support/CheckLog.h"
#include "../support/OutsideLoadProbe.h"
#include "../support/OutsideServer.h"
#include "../support/TemporaryUserFolders.h"
#include "AudioFeeder.h"
#include "PageProbe.h"
#include "TolerantXErrors.h"
#include "editor/OrvaneEditor.h"
#include "plugin/OrvaneProcessor.h"

#include <clocale>
#include <cstdlib>
#include <iostream>

namespace
{
juce::RangedAudioParameter* parameterWithId (OrvaneProcessor& processor, const juce::String& id)
{
    // checkReport tests the result for null, so an id the processor lacks becomes a failed check.
    return processor.parameters.getParameter (id);
}

// The report's flags and counts are taken as the page states them, but its control values are
// compared with the processor's own parameters, which shows that they crossed the bridge.
void checkReport (OrvaneProcessor& processor, const juce::var& report, const juce::StringArray& log)
{
    // Printed before any check, so a failure can be read against the whole report.
    std::cout << juce::JSON::toString (report, true) << std::endl;
    check ((int) report["frames"] > 10, "the page received analyser frames");
    check (report["errors"].size() == 0, "the page raised no error");
    check ((bool) report["graphValid"], "the analyser frames were valid");
    check ((bool) report["fontLoaded"], "the embedded fonts loaded");
    check ((int) report["domKnobs"] > 0, "the page built its knobs");

    // getArray gives null when the entry is not an array, and an empty list would run the loop
    // below without testing anything; both count as failures.
    const auto* interactions = report["interactions"].getArray();
    check (interactions != nullptr && ! interactions->isEmpty(), "the page ran its interaction checks");
    if (interactions != nullptr)
        for (const auto& step : *interactions)
            check ((bool) step["ok"], "interaction: " + step["name"].toString() + ((bool) step["ok"] ? juce::String() : " (" + step["detail"].toString() + ")"));

    // The lines are folded into one flag, so a noisy log gives one failed check. Just the start of
    // a line is matched; the same words further in do not count.
    bool logClean = true;
    for (const auto& line : log)
        logClean = logClean && ! (line.startsWith ("error: ") || line.startsWith ("unhandled rejection: ") || line.startsWith ("start failed: "));
    check (logClean, "the page logged no error");

    // Both kinds map a parameter id to a number in the parameter's own units. Toggles hold
    // booleans and are compared separately below.
    for (const auto& kind : { "sliders", "combos" })
    {
        auto* values = report[kind].getDynamicObject();
        check (values != nullptr && values->getProperties().size() > 0, juce::String ("the report lists ") + kind);
        if (values == nullptr)
            continue;
        for (const auto& entry : values->getProperties())
        {
            auto* p = parameterWithId (processor, entry.name.toString());
            // getValue is normalised to 0..1, while the page reports plain units, so it is
            // converted first. NaN stands in for a missing parameter in the message.
            const double plain = p == nullptr ? std::nan ("") : p->convertFrom0to1 (p->getValue());
            // The tolerance is absolute up to a magnitude of 1 and relative above it: 0.001 for a
            // plain value of 0.5, but 2 for 2000.
            check (p != nullptr && std::abs (plain - (double) entry.value) < 1e-3 * std::max (1.0, std::abs (plain)),
                   entry.name.toString() + " reached the processor (" + juce::String (plain) + " vs " + entry.value.toString() + ")");
        }
    }
    for (const auto& entry : report["toggles"].getDynamicObject()->getProperties())
    {
        auto* p = parameterWithId (processor, entry.name.toString());
        check (p != nullptr && (p->getValue() >= 0.5f) == (bool) entry.value, entry.name.toString() + " reached the processor");
    }
    check ((int) report["functions"]["abSelectB"]["ab"] == 1 && (int) report["functions"]["abSelectA"]["ab"] == 0,
           "A/B switches answered the status");
}

// What a slip in the page would load from elsewhere is refused by its own policy, reaches
// nobody, and the page goes on drawing.
void checkOutsideLoadsRefused (ovweb::WebView& view)
{
    // Lives to the end of the function, because its request count is read after the page has had
    // time to try.
    OutsideServer outside;
    page::evaluate (view, outsideLoadProbe (outside.url()));
    // The probe's outcome arrives later in window.outsideLoads, so it is polled for up to five
    // seconds.
    const auto settled = page::waitFor (view, "window.outsideLoads !== undefined", 5000);
    const auto loads = page::evaluate (view, "window.outsideLoads").toString();
    // settled is needed too: without a result the text would not contain "loaded" either, and the
    // check would pass with nothing tested.
    check (settled && ! loads.contains ("loaded"), "the page saw its outside loads refused (" + loads + ")");
    check ((int) page::evaluate (view, "window.outsideViolations.length") > 0, "its policy refused them (" + page::evaluate (view, "window.outsideViolations.join()").toString() + ")");

    // Counted before the one-second run of the message loop, which lets late requests arrive and
    // gives the page time to draw more.
    const auto draws = (int) page::evaluate (view, "window.__velmoraDraws");
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1000);
    check (outside.requests() == 0, "no load reached the outside (" + juce::String (outside.requests()) + " did)");
    // The protocol shows that no load navigated the view away from the embedded page.
    check (page::evaluate (view, "location.protocol").toString() == "juce:"
               && (int) page::evaluate (view, "window.__velmoraDraws") > draws,
           "the page stayed and goes on drawing");
}

// What the preset box reads once a new editor's page has started.
juce::String presetBoxOnOpening (OrvaneProcessor& processor)
{
    // Owned here, so the editor is deleted on return and each call starts a fresh page.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    editor->addToDesktop (0);
    editor->setVisible (true);
    auto* view = page::webViewOf (*editor);
    const juce::String box = "document.getElementById('presetSub')";
    // Waits for the box to be filled as well as for the drawing code. A timeout returns an empty
    // string, which fails the caller's comparison.
    if (view == nullptr || ! page::waitFor (*view, "window.__velmoraDraws !== undefined && " + box + ".textContent !== ''", 20000))
        return {};
    return page::evaluate (*view, box + ".textContent").toString();
}
} // namespace

int main (int argc, char** argv)
{
    std::setlocale (LC_ALL, ""); // as a GTK host does: numbers must not follow the user's locale
    const TemporaryUserFolders userFolders; // the page saves and deletes a preset
    const juce::String screenshot = argc > 1 ? juce::String (argv[1]) : juce::String();
    // Set before the first editor exists and removed before the later ones are opened.
    setenv ("VELMORA_SELFTEST", "1", 1);
    installTolerantXErrorHandler();
    // Declared outside the block below, so JUCE outlives the processors and editors in it.
    juce::ScopedJuceInitialiser_GUI juce;

    juce::var report;
    juce::StringArray log;
    {
        OrvaneProcessor processor;
        processor.prepareToPlay (48000.0, 480);
        // Ticks on the message thread, so audio flows just while a dispatch loop runs, here or
        // inside the page helpers.
        AudioFeeder feeder (processor);

        std::unique_ptr<OrvaneEditor> editor (dynamic_cast<OrvaneEditor*> (processor.createEditor()));
        bool reported = false;
        // Both handlers are set before the editor is shown, so early messages are not missed. They
        // capture locals by reference.
        editor->selfTestReportHandler = [&] (const juce::var& r)
        { report = r; reported = true; };
        editor->logHandler = [&] (const juce::String& line)
        { log.add (line); std::cout << "page: " << line << std::endl; };
        editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        editor->setTopLeftPosition (0, 0);
        editor->setVisible (true);

        // Runs the message loop in 50 ms slices, so the wait ends soon after the report arrives
        // and after 90 seconds at the latest.
        const auto deadline = juce::Time::getMillisecondCounter() + 90000;
        while (! reported && juce::Time::getMillisecondCounter() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

        check (reported, "the page sent its self-test report");
        if (reported)
        {
            checkReport (processor, report, log);
            auto* view = page::webViewOf (*editor);
            check (view != nullptr && (int) page::evaluate (*view, "['nodechip', 'cursorchip'].filter((id) => !document.getElementById(id).hidden).length") == 0,
                   "no read-out of the test's pointer stays on screen");
            if (view != nullptr)
                checkOutsideLoadsRefused (*view);
        }

        if (screenshot.isNotEmpty())
        {
            // Gives the window time to settle. The root window is captured, so the editor must
            // still be open, and this runs even when no report came.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1500);
            juce::ChildProcess import;
            check (import.start (juce::StringArray { "import", "-window", "root", screenshot }) && import.waitForProcessToFinish (20000),
                   "screenshot taken: " + screenshot);
        }
        // Closed by hand, since its handler refers to reported, which is declared later and would
        // be destroyed first at the end of the block.
        editor.reset();

        // The self-test ends at Default. A host changes a setting while no editor is open: the
        // next editor, and the editor of the project saved and reopened, mark the box.
        unsetenv ("VELMORA_SELFTEST");
        // The value is normalised, so 0.8 is a position in the parameter's range and not a plain
        // setting.
        parameterWithId (processor, "tilt")->setValueNotifyingHost (0.8f);
        juce::MemoryBlock saved;
        // Saved after the change, so the second processor restores the altered setting.
        processor.getStateInformation (saved);
        OrvaneProcessor reopened;
        reopened.setStateInformation (saved.getData(), (int) saved.getSize());
        // The first case keeps the live processor, the second goes through saved state; both must
        // read the same.
        const std::pair<OrvaneProcessor*, const char*> openings[] = { { &processor, "the editor is reopened" }, { &reopened, "the project is reopened" } };
        for (const auto& [instance, when] : openings)
        {
            const auto box = presetBoxOnOpening (*instance);
            check (box == "Factory · modified", "after a host's change, when " + juce::String (when) + ", the box reads \"" + box + "\"");
        }
    }

    std::cout << (failures == 0 ? "editor self-test passed" : "editor self-test FAILED") << std::endl;
    return failures == 0 ? 0 : 1;
}
