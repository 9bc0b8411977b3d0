#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <string>

namespace ovweb
{
// The channel between a WebView and whatever shows its page: the helper process in the
// plug-in, an in-process fake in tests. Used on the message thread only.
class Transport
{
public:
    virtual ~Transport() = default;

    // header: a JSON object with at least "type"; body: raw bytes that go with it.
    std::function<void (const juce::var& header, std::string body)> onMessage;
    // The other end is gone or broke the protocol; nothing arrives after this.
    std::function<void (const juce::String& reason)> onLost;

    // A droppable message may be discarded when the other end falls behind.
    virtual void send (const juce::var& header, const std::string& body = {}, bool droppable = false) = 0;

    // Asks the other end to quit and lets go of it; no callback is made after this.
    virtual void close() = 0;
};

// The news that the page's process or the helper died, and what brings the page back: a new
// editor starts both again.
inline juce::String stoppedMessage (const juce::String& whatStopped)
{
    return whatStopped + " Close the editor and open it again to bring it back.";
}
} // namespace ovweb
