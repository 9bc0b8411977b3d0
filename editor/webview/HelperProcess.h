#pragma once

#include "editor/webview/FrameCodec.h"
#include "editor/webview/Transport.h"

#include <juce_events/juce_events.h>

#include <deque>
#include <sys/types.h>

namespace ovweb
{
// The web view helper as a child process, reached through a socket pair that is read
// through the host's event loop. No thread, no blocking call, no SIGPIPE.
class HelperProcess : public Transport,
                      private juce::Timer
{
public:
    // An empty file: the helper beside the module.
    explicit HelperProcess (const juce::File& executable);
    ~HelperProcess() override;

    void send (const juce::var& header, const std::string& body, bool droppable) override;
    void close() override;

    static juce::File defaultExecutable();

    // Past this, droppable messages are discarded; the rest is always kept.
    static constexpr size_t queueLimitBytes = 8u << 20;
    static constexpr juce::uint32 stuckAfterMs = 5000;

private:
    void spawn (const juce::File& executable);
    void readAvailable();
    void writeQueued();
    void timerCallback() override;
    void lose (const juce::String& reason);

    int socket = -1;
    pid_t pid = -1;
    FrameCodec codec;
    std::deque<std::string> queue;
    size_t queuedBytes = 0;
    size_t frontWritten = 0;
    juce::uint32 lastProgress = 0;
    juce::String startFailure;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};
} // namespace ovweb
