/*
 * Builds the options the web view is created with: page resources, the parameter relays and the
 * table of native functions the page can call. The relays must exist before buildOptions runs,
 * which is why the constructor calls createRelays first. Each call from the page goes through
 * answering(), which runs the handler and hands its result to the completion. The handlers hold
 * the editor or the processor by pointer or reference, so they must not run after either is gone.
 * The size and zoom functions share sizeLimit with the editor's resize code.
 */
#include "editor/OrvaneEditor.h"

#include "editor/EditorSizing.h"
#include "editor/PresetFunctions.h"
#include "editor/ResourceProvider.h"
#include "editor/StateFunctions.h"
#include "editor/webview/Json.h"
#include "plugin/OrvaneProcessor.h"

namespace
{
using Handler = std::function<juce::var (const juce::Array<juce::var>&)>;

// Every native function answers the page exactly once, also when its work throws.
ovweb::NativeFunction answering (Handler handler)
{
    // The completion is called outside the try block, so a throwing handler leads to one void
    // answer and an exception from the completion itself cannot cause a second one.
    return [handler = std::move (handler)] (const juce::Array<juce::var>& args, ovweb::Completion complete) {
        juce::var answer;
        try
        {
            answer = handler (args);
        }
        catch (...)
        {
            answer = juce::var();
        }
        complete (answer);
    };
}

juce::String firstAsText (const juce::Array<juce::var>& args)
{
    return args.isEmpty() ? juce::String() : args[0].toString();
}

// A percentage as the page sends it: numbers truncate toward zero, text counts by its leading
// digits. Kept in 64 bits so that no value overflows.
juce::int64 zoomPercent (const juce::Array<juce::var>& args)
{
    // A call without an argument means 100 percent, while an explicit 0 makes zoomWidth pick the
    // limit.
    if (args.isEmpty())
        return 100;
    const auto& v = args[0];
    if (v.isDouble())
    {
        const double d = v;
        // NaN passes through comparisons unordered and has no integer value, so it is caught
        // before the clamp and the cast; its 0 ends up as the limit width.
        if (std::isnan (d))
            return 0;
        // The bounds lie just inside the 64-bit range of about 9.22e18, so the cast is defined for
        // infinities too. 99.9 becomes 99.
        return (juce::int64) juce::jlimit (-9.0e18, 9.0e18, d);
    }
    if (v.isInt() || v.isInt64() || v.isBool())
        return (juce::int64) v;
    return v.toString().getLargeIntValue();
}
} // namespace

ovweb::Options OrvaneEditor::buildOptions()
{
    auto options = ovweb::Options()
                       .withNativeIntegrationEnabled()
                       .withKeepPageLoadedWhenBrowserIsHidden()
                       .withResourceProvider ([] (const juce::String& path) { return ov::provideResource (path); })
                       .withBackgroundColour (juce::Colour (backgroundColour));

    // withOptionsFrom returns a new options object, so each result has to be assigned back or that
    // relay is lost.
    for (auto& relay : sliderRelays)
        options = options.withOptionsFrom (*relay);
    for (auto& relay : toggleRelays)
        options = options.withOptionsFrom (*relay);
    for (auto& relay : comboRelays)
        options = options.withOptionsFrom (*relay);

    auto& p = processorRef;
    // Handlers that change undoable state or the A/B slot return a fresh status, so the page need
    // not wait for the timer's next one, which comes only every eighth tick.
    const auto status = [this] { return makeStatus(); };
    const std::pair<const char*, Handler> functions[] = {
        { "getInfo", [this] (auto&) { return ov::native::getInfo (processorRef, { sliderIds, toggleIds, comboIds }, selfTest); } },
        { "getParameterDefaults", [&p] (auto&) { return ov::native::getParameterDefaults (p); } },
        { "resetToDefaults", [&p, status] (auto&) { ov::native::resetToDefaults (p); return status(); } },
        { "undo", [&p, status] (auto&) { p.undoManager.undo(); return status(); } },
        { "redo", [&p, status] (auto&) { p.undoManager.redo(); return status(); } },
        { "abSelect", [&p, status] (auto& args) { ov::native::abSelect (p, args); return status(); } },
        { "abCopy", [&p, status] (auto&) { ov::native::abCopy (p); return status(); } },
        { "setUiState", [&p] (auto& args) { ov::native::setUiState (p, args); return juce::var (true); } },
        { "getUiState", [&p] (auto&) { return ov::native::getUiState (p); } },
        { "listPresets", [] (auto&) { return ov::native::listPresets(); } },
        { "savePreset", [&p] (auto& args) { return juce::var (ov::native::savePreset (p, firstAsText (args))); } },
        { "loadPreset", [&p] (auto& args) { return juce::var (ov::native::loadPreset (p, firstAsText (args))); } },
        { "loadFactoryPreset", [&p] (auto& args) { return juce::var (ov::native::loadFactoryPreset (p, firstAsText (args))); } },
        { "factoryPresetNames", [] (auto&) { return ov::native::factoryPresetNames(); } },
        { "deletePreset", [] (auto& args) { return juce::var (ov::native::deletePreset (firstAsText (args))); } },
        { "isPresetModified", [&p] (auto&) { return juce::var (p.settingsDifferFromPreset()); } },
        { "forgetPreset", [&p] (auto&) { p.forgetPreset(); return juce::var (true); } },
        { "revealPresets", [] (auto&) { ov::native::revealPresets(); return juce::var (true); } },
        { "getZoom", [this] (auto&) { return juce::var (getZoom()); } },
        { "getSizes", [this] (auto&) { return getSizes(); } },
        { "setZoom", [this] (auto& args) { return juce::var (setZoom (zoomPercent (args))); } },
        { "log", [this] (auto& args) {
             if (logHandler)
                 logHandler (firstAsText (args));
             return juce::var (true);
         } },
        { "selfTestReport", [this] (auto& args) {
             const auto report = args.isEmpty() ? juce::var() : args[0];
             if (selfTestReportHandler)
                 selfTestReportHandler (report);
             else
                 writeSelfTestReport (report);
             return juce::var (true);
         } },
    };

    // The table is local to this function; answering() takes the handler by value, so each
    // registered function owns its copy after the table is gone.
    for (const auto& [name, handler] : functions)
        options = options.withNativeFunction (name, answering (handler));
    return options;
}

// In a host the report can only go to a file: the one the self-test's variable names.
void OrvaneEditor::writeSelfTestReport (const juce::var& report)
{
    // Any non-empty value turns the self-test on in the constructor, but only an absolute path
    // receives a report. A value such as "1" therefore writes nothing here.
    const auto path = juce::SystemStats::getEnvironmentVariable ("VELMORA_SELFTEST", {});
    if (juce::File::isAbsolutePath (path))
        juce::File (path).replaceWithText (ovweb::Json::write (report));
}

juce::var OrvaneEditor::getSizes()
{
    // Refreshes sizeLimit before it is reported, as the window may have moved to another display.
    // This can also shrink the editor when the new limit is below its width.
    updateSizeLimit();
    auto* sizes = new juce::DynamicObject();
    sizes->setProperty ("base", computeBaseWidth());
    sizes->setProperty ("limit", sizeLimit);
    return juce::var (sizes);
}

// The editor's pixels per page pixel, 0 while they are the same (the page then counts its own).
double OrvaneEditor::getZoom() const
{
    const double zoom = webView != nullptr ? webView->getPageZoom() : 1.0;
    // The tolerance absorbs floating-point residue: a zoom of 1.0000001 still reports 0.
    return std::abs (zoom - 1.0) < 1.0e-6 ? 0.0 : zoom;
}

int OrvaneEditor::setZoom (juce::int64 percent)
{
    // The limit must be current before the width is worked out from it. With a base of 1088, 125
    // percent asks for 1360 and gets it if the limit allows. A changed size passes through
    // resized(), which stores it as editorWidth once the editor is ready.
    updateSizeLimit();
    const int width = ov::editorSize::zoomWidth (percent, computeBaseWidth(), sizeLimit);
    takeSize (width);
    return width;
}
