// Loads the built VST3 bundle as a DAW does, opens its editor in a window under X and takes
// screenshots until the page has drawn: many colours, and the page's own panel colour (the
// body's background stays hidden, since the aspect-locked page covers the whole window).

#include "PluginHost.h"
#include "TolerantXErrors.h"

#include <iostream>
#include <set>

namespace
{
// Opaque ARGB. inspect looks for exactly this value, so a change of the page's panel colour has to
// be repeated here.
constexpr juce::uint32 pagePanel = 0xff171e24;

// The defaults stand for "nothing drawn", which is also the result for an image that can't be
// read.
struct Drawn
{
    size_t colours = 0;
    bool panel = false;
};

// Takes every second pixel in both directions, a quarter of the area: 1088 x 646 gives 544 x 323
// samples. That is plenty for counting colours and finding a panel.
Drawn inspect (const juce::File& png, juce::Rectangle<int> area)
{
    const auto image = juce::ImageFileFormat::loadFrom (png);
    Drawn drawn;
    if (! image.isValid())
        return drawn;
    // A window may reach past the captured screen; without the clipping, the loop would read
    // outside the bitmap.
    area = area.getIntersection (image.getBounds());
    std::set<juce::uint32> colours;
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    for (int y = area.getY(); y < area.getBottom(); y += 2)
        for (int x = area.getX(); x < area.getRight(); x += 2)
            colours.insert (pixels.getPixelColour (x, y).getARGB());
    drawn.colours = colours.size();
    drawn.panel = colours.count (pagePanel) > 0;
    return drawn;
}

// Needs the file as well as a finished process, since a command can end without having written
// anything.
bool screenshot (const juce::File& png)
{
    juce::ChildProcess import;
    return import.start (juce::StringArray { "import", "-window", "root", png.getFullPathName() })
           && import.waitForProcessToFinish (20000) && png.existsAsFile();
}
} // namespace

// Exits with 0 when the page was drawn, 1 when loading or drawing failed and 2 for missing
// arguments.
int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::cerr << "usage: host_editor_screenshot <bundle.vst3> <screenshot.png>" << std::endl;
        return 2;
    }
    installTolerantXErrorHandler();
    juce::ScopedJuceInitialiser_GUI gui;

    const juce::File png { juce::String (argv[2]) };
    bool passed = false;
    {
        juce::String error;
        auto loaded = host::loadVst3 (juce::File (juce::String (argv[1])), 48000.0, 512, error);
        if (loaded.instance == nullptr)
        {
            std::cout << "FAIL could not load the bundle: " << error << std::endl;
            return 1;
        }
        std::unique_ptr<juce::AudioProcessorEditor> editor (loaded.instance->createEditorIfNeeded());
        if (editor == nullptr)
        {
            std::cout << "FAIL the plug-in gave no editor" << std::endl;
            return 1;
        }
        editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        editor->setTopLeftPosition (0, 0);
        editor->setVisible (true);

        Drawn drawn;
        const auto deadline = juce::Time::getMillisecondCounter() + 60000;
        // Each round pumps messages for 2 seconds, so the page can load and paint, then writes the
        // same file again. The last shot therefore remains after a failure. The deadline is tested
        // between rounds, so the final one may run past it.
        while (juce::Time::getMillisecondCounter() < deadline)
        {
            host::pumpMessages (2000);
            if (! screenshot (png))
                continue;
            drawn = inspect (png, editor->getScreenBounds());
            // Both signs are needed: a flat panel alone has too few colours, and a colourful
            // picture alone need not be this page.
            if (drawn.panel && drawn.colours > 500)
            {
                passed = true;
                break;
            }
        }
        std::cout << (passed ? "ok   " : "FAIL ") << "the editor drew its page (" << drawn.colours << " colours, page panel colour "
                  << (drawn.panel ? "present" : "missing") << ", " << editor->getWidth() << " x " << editor->getHeight()
                  << "): " << png.getFullPathName() << std::endl;

        // The editor is destroyed before the instance that made it, as JUCE requires. The last
        // pump handles messages posted during the teardown.
        editor.reset();
        loaded.instance.reset();
        host::pumpMessages (200);
    }
    return passed ? 0 : 1;
}
