/*
 * Supplies the page that the web view checks load and records what that page reports back.
 * options() wires the two directions together: serve answers requests for the page's files, and
 * the native function "report" stores start reports and received pings in this object. The script
 * registers its event listeners before it reports "started", so a caller that waits for started()
 * can send events without losing them. The counts run on across several views, which lets a check
 * notice a reload.
 */
#pragma once

#include "editor/webview/BridgeScript.h"
#include "editor/webview/WebViewOptions.h"

// A small page served from memory: an ES module that imports the front-end library, a
// web font, and a native function "report" through which the page tells what it saw.
class TestPage
{
public:
    // Has to equal the background in the style sheet below, since the screenshot is compared with
    // it exactly. It differs from the browser's own background, so an empty view is not mistaken
    // for the page.
    static inline const juce::Colour pageColour { 0xff20a040 };

    // The native function captures this object, so the page must outlive a view built from these
    // options.
    ovweb::Options options()
    {
        return ovweb::Options {}
            .withNativeIntegrationEnabled()
            .withKeepPageLoadedWhenBrowserIsHidden()
            .withBackgroundColour (juce::Colour (0xff0a0e12))
            .withHelperExecutable (juce::File (VELMORA_HELPER_PATH))
            .withResourceProvider ([] (const juce::String& path)
                                   { return serve (path); })
            .withNativeFunction ("report", [this] (const juce::Array<juce::var>& args, ovweb::Completion done)
                                 {
                // The first argument names the kind of message and the second carries its content.
                if (args[0] == juce::var ("started"))
                {
                    ++starts;
                    // Each page load replaces the report of the one before.
                    lastStart = args[1];
                }
                else if (args[0] == juce::var ("ping"))
                    pingsSeen.add (args[1].toString());
                // Completes the call whatever the message was, so the promise on the page's side
                // is settled.
                done (true); });
    }

    bool started() const { return starts > 0; }
    int startCount() const { return starts; }
    juce::var startReport() const { return lastStart; }
    const juce::StringArray& pings() const { return pingsSeen; }

    // About the size of the editor's analyser frame in M/S, its largest form.
    static juce::var analyserLikeFrame()
    {
        // The object is reference counted and passes to the returned var.
        auto* frame = new juce::DynamicObject();
        // A fixed seed gives the same frame in each run, so sizes and CPU figures can be compared.
        juce::Random random (1);
        for (const auto* key : { "output", "input", "target", "reference", "curve", "curveSide", "outputSide", "targetSide" })
        {
            juce::Array<juce::var> values;
            // The upper bound is excluded, so values go from -900 to 119. Eight curves of 128
            // values make 1024 numbers, and the two fine curves add 512 more.
            for (int i = 0; i < 128; ++i)
                values.add (random.nextInt ({ -900, 120 }));
            frame->setProperty (key, values);
        }
        juce::Array<juce::var> fine;
        for (int i = 0; i < 256; ++i)
            fine.add (random.nextInt ({ -2400, 2400 }));
        frame->setProperty ("fineCurve", fine);
        frame->setProperty ("fineCurveSide", fine);
        for (const auto* key : { "inM", "inS", "outM", "outS", "inRms", "outRms", "inPk", "outPk", "tp", "limGr", "corr", "makeup" })
            frame->setProperty (key, random.nextInt ({ -600, 0 }));
        frame->setProperty ("valid", true);
        return juce::var (frame);
    }

private:
    // Copies the UTF-8 bytes without the closing zero, so the resource does not depend on the
    // string.
    static std::optional<ovweb::Resource> text (const juce::String& content, const juce::String& mimeType)
    {
        ovweb::Resource r;
        r.mimeType = mimeType;
        const auto* bytes = reinterpret_cast<const std::byte*> (content.toRawUTF8());
        r.data.assign (bytes, bytes + content.getNumBytesAsUTF8());
        return r;
    }

    static std::optional<ovweb::Resource> file (const juce::File& f, const juce::String& mimeType)
    {
        juce::MemoryBlock block;
        // An unreadable file gives the same answer as an unknown path, so the page sees it as
        // missing.
        if (! f.loadFileAsData (block))
            return std::nullopt;
        ovweb::Resource r;
        r.mimeType = mimeType;
        const auto* bytes = static_cast<const std::byte*> (block.getData());
        r.data.assign (bytes, bytes + block.getSize());
        return r;
    }

    // Answers a fixed set of paths. It is static because the answers depend on nothing in the
    // object.
    static std::optional<ovweb::Resource> serve (const juce::String& path)
    {
        const juce::File modules (VELMORA_NODE_MODULES);
        if (path == "/")
            return text (R"(<!doctype html><html><head><meta charset="utf-8"><style>
@font-face { font-family: CheckFont; src: url("/font.woff2") format("woff2"); }
html, body { margin: 0; height: 100%; background: #20a040; color: #000; font: 64px CheckFont; }
</style><script type="module" src="/app.js"></script></head><body>VELMORA web view check</body></html>)",
                         "text/html");
        // The font and the missing file are tried before "started" is sent, so the one report
        // carries both results. A failed font load becomes false and a failed fetch -1, so the
        // report is still sent.
        if (path == "/app.js")
            return text (R"(import * as juce from "./juce/index.js";
const report = juce.getNativeFunction ("report");
window.__JUCE__.backend.addEventListener ("ping", (n) => report ("ping", n));
window.__JUCE__.backend.addEventListener ("analyser", (frame) => { window.frames = (window.frames || 0) + 1; });
const fontLoaded = await document.fonts.load ("64px CheckFont").then ((f) => f.length > 0, () => false);
const missingStatus = await fetch ("/missing.js").then ((r) => r.status, () => -1);
report ("started", { fontLoaded, missingStatus, innerWidth: window.innerWidth });
)",
                         "text/javascript");
        // Keeps the slash and file name and swaps the folder: "/juce/index.js" is read from
        // "juce-framework-frontend-mirror/index.js".
        if (path == "/juce/index.js" || path == "/juce/check_native_interop.js")
            return file (modules.getChildFile ("juce-framework-frontend-mirror" + path.fromLastOccurrenceOf ("/", true, false)), "text/javascript");
        if (path == "/font.woff2")
            return file (modules.getChildFile ("@fontsource/barlow/files/barlow-latin-600-normal.woff2"), "font/woff2");
        // Reached on purpose by "/missing.js", whose status the page reports.
        return std::nullopt;
    }

    int starts = 0;
    juce::var lastStart;
    juce::StringArray pingsSeen;
};
