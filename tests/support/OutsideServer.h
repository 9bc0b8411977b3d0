/*
 * One background thread accepts, counts and answers connections one at a time from construction to
 * destruction, while other threads may read the atomic count.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

// A web server on 127.0.0.1 standing for "somewhere else": it answers any request with a
// small body anyone may read, and counts the requests that reached it.
class OutsideServer : private juce::Thread
{
public:
    OutsideServer()
        : juce::Thread ("outside server")
    {
        // Port 0 lets the system pick a free port; binding before the thread starts means url()
        // can report it straight after construction.
        listener.createListener (0, "127.0.0.1");
        startThread();
    }

    ~OutsideServer() override
    {
        // The flag goes up before the close, so a wait that the close ends finds it set and run()
        // leaves.
        signalThreadShouldExit();
        listener.close();
        stopThread (2000);
    }

    juce::String url() const { return "http://127.0.0.1:" + juce::String (listener.getBoundPort()) + "/"; }
    int requests() const { return count.load(); }

private:
    void run() override
    {
        while (! threadShouldExit())
        {
            std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());
            if (client == nullptr || threadShouldExit())
                break;
            // Counted before reading, so a connection that sends nothing still shows.
            ++count;
            char request[4096];
            if (client->waitUntilReady (true, 1000) == 1)
                client->read (request, sizeof (request), false);
            const juce::String reply ("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nAccess-Control-Allow-Origin: *\r\n"
                                      "Content-Length: 2\r\nConnection: close\r\n\r\nok");
            client->write (reply.toRawUTF8(), (int) reply.getNumBytesAsUTF8());
        }
    }

    juce::StreamingSocket listener;
    std::atomic<int> count { 0 };
};
