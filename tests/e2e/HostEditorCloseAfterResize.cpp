// The built bundle in a host that closes the editor right after the page's window was resized
// (as a window manager, the helper or the editor itself may do at any moment): JUCE has by then
// queued a call that keeps that window in step, and the call must never reach freed memory.
// Freed memory is scribbled (see the test's environment), so a call into it fails at once. The
// host's run loop is stepped once after the resize: the resize has been dispatched and its queued
// call has not run when the editor goes. The plug-in's own message thread, which JUCE starts
// again once no editor is left, runs it right after.

#include "../support/CheckLog.h"
#include "../support/TemporaryUserFolders.h"
#include "OtherProcessWindow.h"
#include "HostedEditor.h"
#include "TolerantXErrors.h"

#include <iostream>
#include <thread>

namespace
{
constexpr int closes = 20;

unsigned long waitForPageWindow (juce::Component& editor)
{
    const auto deadline = juce::Time::getMillisecondCounter() + 30000;
    while (juce::Time::getMillisecondCounter() < deadline)
    {
        host::pumpMessages (50);
        if (auto* peer = editor.getPeer())
            if (const auto window = foreign::findWindowBelow ((unsigned long) peer->getNativeHandle()))
                return window;
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: host_editor_close_after_resize <bundle.vst3>" << std::endl;
        return 2;
    }
    const TemporaryUserFolders userFolders;
    installTolerantXErrorHandler();
    juce::ScopedJuceInitialiser_GUI gui;
    {
        HostedEditor hosted (argv[1]);
        if (hosted.editor == nullptr)
            return 1;
        for (int close = 0; close < closes; ++close)
        {
            if (close > 0)
                hosted.editor.reset (hosted.loaded.instance->createEditorIfNeeded());
            auto& editor = *hosted.editor;
            editor.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
            editor.setTopLeftPosition (0, 0);
            editor.setVisible (true);

            const auto page = waitForPageWindow (editor);
            check (page != 0, "editor " + juce::String (close + 1) + " embeds the page's window");
            if (page == 0)
                break;
            check (foreign::resize (page, editor.getWidth() - 10 - close, editor.getHeight() - 10), "the page's window is resized");
            std::this_thread::sleep_for (std::chrono::milliseconds (30));
            juce::MessageManager::getInstance()->runDispatchLoopUntil (0);
            hosted.editor.reset();
        }
        hosted.loaded.instance.reset();
    }
    std::cout << (failures == 0 ? "host editor close after resize passed" : "host editor close after resize FAILED") << std::endl;
    return failures == 0 ? 0 : 1;
}
