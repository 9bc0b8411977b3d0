// The built VST3 bundle in a host that keeps Xlib's default X error handler (any X error of the
// plug-in ends it), under a window manager: after a click in the page, keys the page does not
// use reach the host window's key listener, while its own keys (an arrow on a knob, typing into
// a value field) stay in the page; then the page's web process and then the helper itself are
// killed, and the host must live on.

#include "../support/CheckLog.h"
#include "HostXErrors.h"
#include "HostedEditor.h"
#include "Screenshots.h"
#include "tests/webview/ProcessTree.h"

#include <iostream>

namespace
{
constexpr juce::uint32 pagePanel = 0xff171e24;
constexpr juce::uint32 editorBackground = 0xff0a0e12;

struct HostWindow : juce::Component, juce::KeyListener
{
    explicit HostWindow (juce::Component& editor)
    {
        addAndMakeVisible (editor);
        setSize (editor.getWidth(), editor.getHeight());
        setWantsKeyboardFocus (true);
        addKeyListener (this);
    }

    bool keyPressed (const juce::KeyPress& key, juce::Component*) override
    {
        keys.add (key);
        return true;
    }

    juce::Array<juce::KeyPress> keys;
};

bool run (const juce::StringArray& command)
{
    juce::ChildProcess process;
    return process.start (command) && process.waitForProcessToFinish (10000) && process.getExitCode() == 0;
}

// A point of the 1280 x 760 design surface, on the screen.
juce::Point<int> onScreen (juce::Component& editor, float x, float y)
{
    const auto bounds = editor.getScreenBounds();
    const float scale = (float) bounds.getWidth() / 1280.0f;
    return { bounds.getX() + juce::roundToInt (x * scale), bounds.getY() + juce::roundToInt (y * scale) };
}

void click (juce::Point<int> p)
{
    run ({ "xdotool", "mousemove", "--sync", juce::String (p.x), juce::String (p.y), "click", "1" });
    host::pumpMessages (600);
}

void keys (const juce::StringArray& arguments)
{
    juce::StringArray command { "xdotool" };
    command.addArray (arguments);
    run (command);
    host::pumpMessages (800);
}

int countKey (const HostWindow& window, int keyCode)
{
    int n = 0;
    for (const auto& k : window.keys)
        n += k.getKeyCode() == keyCode ? 1 : 0;
    return n;
}

std::vector<process::Stat> named (const juce::String& prefix)
{
    std::vector<process::Stat> found;
    for (const auto& s : process::descendants (getpid()))
        if (s.name.startsWith (prefix))
            found.push_back (s);
    return found;
}

bool killFirst (const juce::String& prefix)
{
    const auto found = named (prefix);
    return ! found.empty() && ::kill (found.front().pid, SIGKILL) == 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::cerr << "usage: host_editor_keys <bundle.vst3> <screenshot.png>" << std::endl;
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI gui;
    keepXlibDefaultErrorsForPlugins();
    createDesktopAtoms();
    const juce::File png { juce::String (argv[2]) };
    {
        HostedEditor hosted (argv[1]);
        auto& editor = hosted.editor;
        if (editor == nullptr)
            return 1;
        auto window = std::make_unique<HostWindow> (*editor);
        window->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        window->setTopLeftPosition (0, 0);
        window->setVisible (true);

        bool drawn = false;
        for (int attempt = 0; attempt < 30 && ! drawn; ++attempt)
        {
            host::pumpMessages (2000);
            const auto colours = screen::take (png) ? screen::coloursIn (png, editor->getScreenBounds()) : screen::Colours {};
            drawn = colours.has (pagePanel) && colours.count > 500;
        }
        check (drawn, "the page is drawn");
        host::pumpMessages (1500);

        // A click on the empty analyser, then the space bar: the host's transport key.
        click (onScreen (*editor, 537, 250));
        keys ({ "key", "space" });
        check (countKey (*window, juce::KeyPress::spaceKey) == 1, "after a click in the page the space bar reaches the host");
        keys ({ "key", "Left" });
        check (countKey (*window, juce::KeyPress::leftKey) == 1, "an arrow key the page does not use reaches the host");

        // The page's own keys stay the page's: an arrow turns the knob it is on.
        auto* tilt = host::findParameter (*hosted.loaded.instance, "tilt");
        const float tiltBefore = tilt != nullptr ? tilt->getValue() : 0.0f;
        click (onScreen (*editor, 591, 676));
        keys ({ "key", "Up" });
        check (tilt != nullptr && std::abs (tilt->getValue() - tiltBefore - 0.02f) < 1e-3f && countKey (*window, juce::KeyPress::upKey) == 0,
               "an arrow on a knob turns the knob and stays in the page");

        auto* shape = host::findParameter (*hosted.loaded.instance, "shape");
        click (onScreen (*editor, 99, 715));
        keys ({ "type", "42" });
        keys ({ "key", "Return" });
        check (shape != nullptr && std::abs (shape->getValue() - 0.42f) < 1e-4f,
               "a value typed into Shape's field arrives (" + (shape != nullptr ? shape->getCurrentValueAsText() : juce::String ("none")) + ")");
        check (countKey (*window, '4') + countKey (*window, '2') + countKey (*window, juce::KeyPress::returnKey) == 0,
               "the typed keys stayed in the page");
        keys ({ "key", "space" });
        check (countKey (*window, juce::KeyPress::spaceKey) == 2, "with the field done the space bar reaches the host again");

        const auto helpers = named ("velmora-webview");
        check (killFirst ("WebKitWebProces"), "the page's web process is killed");
        host::pumpMessages (3000);
        check (named ("velmora-webview").size() == helpers.size() && ! named ("WebKitWebProces").empty(),
               "the host lives on and the page has a new web process");

        check (killFirst ("velmora-webview"), "the helper is killed");
        host::pumpMessages (3000);
        check (named ("velmora-webview").empty(), "the host lives on without the helper");
        const auto failed = screen::take (png) ? screen::coloursIn (png, editor->getScreenBounds()) : screen::Colours {};
        check (failed.has (editorBackground) && ! failed.has (pagePanel), "the editor shows its reason instead of the page: " + png.getFullPathName());

        window.reset();
        editor.reset();
        hosted.loaded.instance.reset();
        host::pumpMessages (300);
    }
    std::cout << (failures == 0 ? "host editor keys passed" : "host editor keys FAILED") << std::endl;
    return failures == 0 ? 0 : 1;
}
