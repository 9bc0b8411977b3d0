// Loads the built VST3 bundle as a DAW does, opens its editor in a window under X and takes
// screenshots until the page has drawn: many colours, and the page's own panel colour (the
// body's background stays hidden, since the aspect-locked page covers the whole window). Then a
// size the host sets must be kept to the pixel and come back with the next editor.

#include "HostedEditor.h"
#include "Screenshots.h"
#include "TolerantXErrors.h"
#include "../support/TemporaryUserFolders.h"

#include <iostream>

namespace
{
constexpr juce::uint32 pagePanel = 0xff171e24;
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::cerr << "usage: host_editor_screenshot <bundle.vst3> <screenshot.png>" << std::endl;
        return 2;
    }
    const TemporaryUserFolders userFolders;
    installTolerantXErrorHandler();
    juce::ScopedJuceInitialiser_GUI gui;

    const juce::File png { juce::String (argv[2]) };
    bool passed = false;
    {
        HostedEditor hosted (argv[1]);
        auto& editor = hosted.editor;
        if (editor == nullptr)
            return 1;
        editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        editor->setTopLeftPosition (0, 0);
        editor->setVisible (true);

        screen::Colours drawn;
        const auto deadline = juce::Time::getMillisecondCounter() + 60000;
        while (juce::Time::getMillisecondCounter() < deadline)
        {
            host::pumpMessages (2000);
            if (! screen::take (png))
                continue;
            drawn = screen::coloursIn (png, editor->getScreenBounds());
            if (drawn.has (pagePanel) && drawn.count > 500)
            {
                passed = true;
                break;
            }
        }
        std::cout << (passed ? "ok   " : "FAIL ") << "the editor drew its page (" << drawn.count << " colours, page panel colour "
                  << (drawn.has (pagePanel) ? "present" : "missing") << ", " << editor->getWidth() << " x " << editor->getHeight()
                  << "): " << png.getFullPathName() << std::endl;

        // A size the host sets is kept to the pixel, and the next editor opens at it.
        editor->setSize (1300, 771);
        host::pumpMessages (500);
        const auto kept = editor->getBounds().withZeroOrigin();
        editor.reset();
        host::pumpMessages (200);
        editor.reset (hosted.loaded.instance->createEditorIfNeeded());
        const auto reopened = editor != nullptr ? editor->getBounds().withZeroOrigin() : juce::Rectangle<int>();
        const bool sized = kept == juce::Rectangle<int> (1300, 771) && reopened == kept;
        std::cout << (sized ? "ok   " : "FAIL ") << "1300 x 771 is kept and reopens (" << kept.toString() << ", then " << reopened.toString() << ")" << std::endl;
        passed = passed && sized;

        editor.reset();
        hosted.loaded.instance.reset();
        host::pumpMessages (200);
    }
    return passed ? 0 : 1;
}
