#pragma once

#include "PageProbe.h"
#include "editor/OrvaneEditor.h"
#include "plugin/OrvaneProcessor.h"

// A processor prepared as a host prepares it, with its real editor shown in a window of its own
// at the screen's top left.
struct DesktopEditor
{
    OrvaneProcessor processor;
    std::unique_ptr<OrvaneEditor> editor;
    ovweb::WebView* view = nullptr;

    DesktopEditor()
    {
        processor.prepareToPlay (48000.0, 480);
        editor.reset (dynamic_cast<OrvaneEditor*> (processor.createEditor()));
        editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        editor->setTopLeftPosition (0, 0);
        editor->setVisible (true);
        view = page::webViewOf (*editor);
    }

    // Waits up to a minute for the page to run its drawing code.
    bool pageStarted() const { return view != nullptr && page::waitFor (*view, "'__velmoraDraws' in window", 60000); }
};
