// The real editor inside a window of a host's own, audio running: while the host hides that
// window (or the editor itself is hidden) the page gets no analyser frame, and once shown
// again it gets one and draws it at once, not after some later tick.

#include "../support/CheckLog.h"
#include "../support/TemporaryUserFolders.h"
#include "AudioFeeder.h"
#include "ForeignWindow.h"
#include "PageProbe.h"
#include "TolerantXErrors.h"
#include "editor/OrvaneEditor.h"
#include "plugin/OrvaneProcessor.h"

#include <functional>
#include <iostream>

namespace
{
void pump (int milliseconds) { juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds); }

struct WayToHide
{
    const char* name;
    std::function<void (bool shown)> show;
};
} // namespace

int main()
{
    const TemporaryUserFolders userFolders;
    installTolerantXErrorHandler();
    juce::ScopedJuceInitialiser_GUI juce;
    {
        OrvaneProcessor processor;
        processor.prepareToPlay (48000.0, 480);
        AudioFeeder feeder (processor);

        ForeignWindow window (1088, 646);
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        editor->setVisible (true);
        editor->addToDesktop (0, (void*) window.handle());

        auto* view = page::webViewOf (*editor);
        const bool drawn = view != nullptr && page::waitFor (*view, "window.__velmoraDraws > 0", 60000);
        check (drawn, "the page draws analyser frames while shown");
        if (drawn)
            page::evaluate (*view, "window.__JUCE__.backend.addEventListener('analyser', () => ++window.__testFrames), window.__testFrames = 0");

        const WayToHide ways[] = {
            { "the host unmaps its window", [&] (bool shown)
              { window.setShown (shown); } },
            { "the editor is hidden", [&] (bool shown)
              { editor->setVisible (shown); } },
        };
        for (const auto& way : ways)
        {
            if (! drawn)
                break;
            const juce::String name (way.name);
            way.show (false);
            pump (300); // a frame already on its way may still land
            const auto framesHidden = (int) page::evaluate (*view, "window.__testFrames");
            pump (1500);
            check ((int) page::evaluate (*view, "window.__testFrames") == framesHidden, name + ": no frame reaches the page");

            const auto drawsHidden = (int) page::evaluate (*view, "window.__velmoraDraws");
            way.show (true);
            // A few ticks of the 33 ms frame timer at most, on a loaded machine.
            check (page::waitFor (*view, "window.__testFrames > " + juce::String (framesHidden) + " && window.__velmoraDraws > " + juce::String (drawsHidden), 400),
                   name + ": shown again, the page gets a frame and draws it at once");
        }
        editor.reset();
    }
    std::cout << (failures == 0 ? "editor hidden passed" : "editor hidden FAILED") << std::endl;
    return failures == 0 ? 0 : 1;
}
