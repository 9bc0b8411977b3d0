#pragma once

#include "editor/webview/WebView.h"

#include <optional>

// Reads the page of an editor that the test holds itself, by evaluating script in it.
namespace page
{
inline ovweb::WebView* webViewOf (juce::Component& editor)
{
    for (auto* child : editor.getChildren())
        if (auto* view = dynamic_cast<ovweb::WebView*> (child))
            return view;
    return nullptr;
}

// The script's value; void when it failed or gave no answer within 5 s.
inline juce::var evaluate (ovweb::WebView& view, const juce::String& script)
{
    std::optional<juce::var> result;
    bool done = false;
    view.evaluateJavascript (script, [&] (ovweb::EvaluationResult r)
                             { result = r.value; done = true; });
    const auto deadline = juce::Time::getMillisecondCounter() + 5000;
    while (! done && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    return result.value_or (juce::var());
}

inline bool waitFor (ovweb::WebView& view, const juce::String& condition, int milliseconds)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < deadline)
    {
        if ((bool) evaluate (view, condition))
            return true;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    }
    return false;
}
} // namespace page
