// The real editor on a 3840 x 2160 screen at every entry of its size menu (the largest, "Full
// screen", is the limit that display gives): every control of the page must be on screen and
// take a press at its centre, and the screenshot must show the page's status bar along the
// window's bottom edge, not the background a clipped page leaves there.

#include "../support/CheckLog.h"
#include "DesktopEditor.h"
#include "PageProbe.h"
#include "Screenshots.h"
#include "TolerantXErrors.h"
#include "editor/EditorSizing.h"

#include <iostream>

namespace
{
constexpr juce::uint32 statusBar = 0xff1c252c;
constexpr juce::int64 menuPercents[] = { 0, 150, 125, 100, 85, 75 };

} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::cerr << "usage: editor_sizes <controls-hit.js> <screenshot folder>" << std::endl;
        return 2;
    }
    const auto hitTest = juce::File (juce::String (argv[1])).loadFileAsString();
    const juce::File shots { juce::String (argv[2]) };
    shots.createDirectory();
    installTolerantXErrorHandler();
    juce::ScopedJuceInitialiser_GUI juce;
    {
        DesktopEditor opened;
        auto& editor = opened.editor;
        auto* view = opened.view;
        const bool started = opened.pageStarted();
        check (started, "the page started");
        const int base = editor->computeBaseWidth();
        const int limit = editor->computeSizeLimit();
        check (base == 1600 && limit == 2560, "a 3840 x 2160 screen gives the base 1600 and the limit 2560 (" + juce::String (base) + ", " + juce::String (limit) + ")");

        for (const auto percent : menuPercents)
        {
            if (! started || base * percent / 100 > limit + 2)
                continue;
            const int width = ov::editorSize::zoomWidth (percent, base, limit);
            const int height = ov::editorSize::heightFor (width);
            const auto size = juce::String (width) + " x " + juce::String (height);
            editor->setSize (width, height);
            check (page::waitFor (*view, "innerWidth === " + juce::String (width) + " && innerHeight === " + juce::String (height), 10000),
                   "the page takes the window's " + size);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1000);

            const auto result = page::evaluate (*view, hitTest);
            const auto* failed = result["failed"].getArray();
            check ((int) result["looked"] >= 40 && failed != nullptr && failed->isEmpty(),
                   "every control takes a press at its centre at " + size + " (" + result["looked"].toString() + " controls"
                       + (failed != nullptr && ! failed->isEmpty() ? ", first failure: " + (*failed)[0].toString() : juce::String()) + ")");

            const auto png = shots.getChildFile ("editor-" + juce::String (width) + ".png");
            const auto scale = (float) width / 1280.0f;
            // The status bar's lower half, clear of the resize corner.
            const auto bar = juce::Rectangle<int> (0, height - juce::roundToInt (12 * scale), width - 40, juce::roundToInt (8 * scale));
            check (screen::take (png) && screen::coloursIn (png, bar).has (statusBar),
                   "the status bar shows along the bottom edge at " + size + ": " + png.getFullPathName());
        }
        editor.reset();
    }
    std::cout << (failures == 0 ? "editor sizes passed" : "editor sizes FAILED") << std::endl;
    return failures == 0 ? 0 : 1;
}
