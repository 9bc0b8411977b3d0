#pragma once

#include "editor/webview/PageEvents.h"
#include "editor/webview/Transport.h"
#include "editor/webview/WebViewOptions.h"

#include <vector>

// Stands in for the helper: records what the view sends and plays the helper's messages.
struct FakeTransport : ovweb::Transport
{
    struct Sent
    {
        juce::var header;
        std::string body;
        bool droppable;
        juce::String type() const { return header["type"].toString(); }
    };

    std::vector<Sent> sent;
    bool closed = false;

    void send (const juce::var& header, const std::string& body, bool droppable) override
    {
        if (! closed)
            sent.push_back ({ header, body, droppable });
    }

    void close() override { closed = true; }

    void deliver (const juce::String& type, std::initializer_list<std::pair<const char*, juce::var>> fields = {}, std::string body = {})
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("type", type);
        for (const auto& [name, value] : fields)
            object->setProperty (name, value);
        onMessage (juce::var (object), std::move (body));
    }

    // What the page's bridge posts: JSON.stringify ({ eventId, payload }).
    void post (const std::string& json) { deliver ("message", {}, json); }

    // ready, then the page loads: the view is running.
    void start()
    {
        deliver ("ready", { { "xid", 0 } });
        deliver ("loadFinished", { { "url", "juce://juce.backend/" } });
    }

    std::vector<Sent> ofType (const juce::String& type) const
    {
        std::vector<Sent> result;
        for (const auto& s : sent)
            if (s.type() == type)
                result.push_back (s);
        return result;
    }

    // What went to the page as a script for the front-end library: scripts as they are,
    // events as the helper turns them into scripts.
    juce::String pageReplay() const
    {
        juce::String replay;
        for (const auto& s : sent)
            if (s.type() == "eval")
                replay << juce::String::fromUTF8 (s.body.data(), (int) s.body.size()) << "\n";
            else if (s.type() == "emit")
                replay << emitReplay (s.header["event"].toString(), s.body);
        return replay;
    }

    // One event as the helper hands it to the page.
    static juce::String emitReplay (const juce::String& eventId, const std::string& payloadJson)
    {
        return juce::String::fromUTF8 (ovweb::buildEmitScript (eventId.toStdString(), payloadJson).c_str()) + "\n";
    }

    // What went to the page, in order: a script as it is, an event as "emit <id> <payload>".
    std::vector<std::string> toPage() const
    {
        std::vector<std::string> result;
        for (const auto& s : sent)
            if (s.type() == "eval")
                result.push_back (s.body);
            else if (s.type() == "emit")
                result.push_back ("emit " + s.header["event"].toString().toStdString() + " " + s.body);
        return result;
    }
};

// Options whose view talks to a FakeTransport that the test keeps a pointer to.
inline ovweb::Options withFake (const ovweb::Options& options, FakeTransport*& fake)
{
    return options.withTransport ([&fake]
                                  {
        auto transport = std::make_unique<FakeTransport>();
        fake = transport.get();
        return transport; });
}
