// The real editor resizes itself and is closed at once, and JUCE then shuts down before its
// message queue runs again, as when a host closes the editor and unloads the plug-in in one go:
// the web view's embedded window, still waiting to be deleted behind whatever JUCE queued for
// the resize, is deleted at shutdown while the X display is open, and nothing leaks.

#include "../support/CheckLog.h"
#include "DesktopEditor.h"
#include "TolerantXErrors.h"

#include <iostream>

int main()
{
    installTolerantXErrorHandler();
    {
        juce::ScopedJuceInitialiser_GUI juce;
        DesktopEditor opened;
        auto& editor = opened.editor;
        check (opened.pageStarted(), "the page started");
        editor->setSize (editor->getWidth() * 9 / 10, editor->getHeight() * 9 / 10);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (0);
        editor.reset();
    }
    std::cout << (failures == 0 ? "editor close at shutdown passed" : "editor close at shutdown FAILED") << std::endl;
    return failures == 0 ? 0 : 1;
}
