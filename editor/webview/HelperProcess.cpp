/*
 * Starts the helper with one end of a socket pair as its descriptor 3 and exchanges frames over
 * the other end. Outgoing frames wait in a queue that is written as far as the socket takes them,
 * and a timer resumes the rest. Incoming bytes go through the codec and reach onMessage as a
 * parsed header with a raw body. Failures of the spawn, the socket or the framing end in lose,
 * which closes everything before it calls onLost.
 */
#include "editor/webview/HelperProcess.h"

#include "editor/webview/Json.h"
#include "editor/webview/ProcessReaper.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

extern char** environ;

namespace ovweb
{
namespace
{
    constexpr int helperSocketFd = 3;

    // argv and envp are built before the spawn; nothing is allocated in the child.
    struct SpawnArguments
    {
        // Owns the text that pointers refers to, so it must not change once the constructor has
        // run.
        std::vector<std::string> strings;
        std::vector<char*> pointers;

        explicit SpawnArguments (std::vector<std::string> s)
            : strings (std::move (s))
        {
            for (auto& text : strings)
                pointers.push_back (text.data());
            // posix_spawn finds the end of argv and envp by this null pointer.
            pointers.push_back (nullptr);
        }
    };

    // Copies the host's environment without the two variables set below, so that neither appears
    // twice.
    std::vector<std::string> helperEnvironment()
    {
        std::vector<std::string> result;
        for (auto** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        {
            const std::string_view text (*entry);
            if (! text.starts_with ("GDK_BACKEND=") && ! text.starts_with ("DISPLAY="))
                result.emplace_back (text);
        }

        // The page is embedded into an X window, so the helper must talk to the same X server.
        const auto* display = std::getenv ("DISPLAY");
        result.push_back ("DISPLAY=" + std::string (display != nullptr && *display != 0 ? display : ":0.0"));
        result.push_back ("GDK_BACKEND=x11");
        return result;
    }
} // namespace

juce::File HelperProcess::defaultExecutable()
{
    // Inside a plug-in this is the module itself, so the helper is found in the bundle.
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("velmora-webview");
}

HelperProcess::HelperProcess (const juce::File& executable)
{
    spawn (executable == juce::File() ? defaultExecutable() : executable);
    lastProgress = juce::Time::getMillisecondCounter();
    // Failures of the spawn are reported from the first tick, once the callbacks are set.
    startTimer (20);
}

HelperProcess::~HelperProcess()
{
    close();
}

// Leaves either a connected socket and a pid, or startFailure set with both still -1; nothing is
// thrown or reported from here.
void HelperProcess::spawn (const juce::File& executable)
{
    if (! executable.existsAsFile() || access (executable.getFullPathName().toRawUTF8(), X_OK) != 0)
    {
        startFailure = "The web view helper is missing: " + executable.getFullPathName();
        return;
    }

    int ends[2];
    if (socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
    {
        startFailure = "The web view helper could not be started (no socket).";
        return;
    }

    // dup2 onto the same number would keep close-on-exec set.
    if (ends[1] == helperSocketFd)
    {
        const auto moved = fcntl (ends[1], F_DUPFD_CLOEXEC, 10);
        ::close (ends[1]);
        ends[1] = moved;
    }

    SpawnArguments argv ({ executable.getFullPathName().toStdString(), "--ipc-fd", std::to_string (helperSocketFd) });
    SpawnArguments envp (helperEnvironment());

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    // The actions run in this order in the child. The copy on descriptor 3 survives the exec
    // because dup2 clears close-on-exec, and it must be made before the step that closes
    // everything above 3, usually including ends[1] itself.
    posix_spawn_file_actions_adddup2 (&actions, ends[1], helperSocketFd);
    // None of the host's descriptors reaches the helper.
    posix_spawn_file_actions_addclosefrom_np (&actions, helperSocketFd + 1);

    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    // A blocked or ignored signal would stay so across the exec, so the mask is emptied and these
    // four go back to their defaults. The set can be reused because the attributes keep their own
    // copy.
    sigset_t signals;
    sigemptyset (&signals);
    posix_spawnattr_setsigmask (&attributes, &signals);
    for (auto s : { SIGPIPE, SIGCHLD, SIGINT, SIGTERM })
        sigaddset (&signals, s);
    posix_spawnattr_setsigdefault (&attributes, &signals);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const auto error = posix_spawn (&pid, argv.pointers[0], &actions, &attributes, argv.pointers.data(), envp.pointers.data());

    // The helper's end is closed on this side whether or not the spawn worked: while a copy stayed
    // open here, the helper's exit would not show as end of file.
    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);
    ::close (ends[1]);

    // posix_spawn returns the error number itself. The pid is reset because its value is
    // unspecified after a failure, and close would hand it to the reaper.
    if (error != 0)
    {
        pid = -1;
        ::close (ends[0]);
        startFailure = "The web view helper could not be started: " + juce::String (strerror (error));
        return;
    }

    socket = ends[0];
    // readAvailable reads until the socket would block, which on a blocking descriptor would hang
    // the message thread.
    fcntl (socket, F_SETFL, fcntl (socket, F_GETFL) | O_NONBLOCK);
    juce::LinuxEventLoop::registerFdCallback (socket, [this] (int)
                                              { readAvailable(); });
}

void HelperProcess::send (const juce::var& header, const std::string& body, bool droppable)
{
    if (socket < 0)
        return;

    const auto headerText = Json::write (header).toStdString();
    // The 8 bytes are the two length fields. This must equal the encoded frame's length, which
    // writeQueued takes off queuedBytes again.
    const auto size = 8 + headerText.size() + body.size();
    if (droppable && queuedBytes + size > queueLimitBytes)
        return;

    // Progress is timed from the first waiting frame; otherwise an idle spell longer than
    // stuckAfterMs would count as a stuck helper.
    if (queue.empty())
        lastProgress = juce::Time::getMillisecondCounter();
    queue.push_back (FrameCodec::encode (headerText, body));
    queuedBytes += size;
    writeQueued();
}

void HelperProcess::writeQueued()
{
    while (! queue.empty() && socket >= 0)
    {
        const auto& front = queue.front();
        // The socket may take part of a frame. If it takes 60 bytes of 100, frontWritten becomes
        // 60 and the next send offers the last 40; queuedBytes drops by 100 only when the frame is
        // complete.
        const auto written = ::send (socket, front.data() + frontWritten, front.size() - frontWritten, MSG_NOSIGNAL | MSG_DONTWAIT);

        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            // A full socket is no failure: the timer tries again every 10 ms.
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                lose (stoppedMessage ("The web view helper stopped."));
            else if (! isTimerRunning())
                startTimer (10);
            return;
        }

        lastProgress = juce::Time::getMillisecondCounter();
        frontWritten += (size_t) written;
        if (frontWritten == front.size())
        {
            queuedBytes -= front.size();
            frontWritten = 0;
            queue.pop_front();
        }
    }
}

void HelperProcess::readAvailable()
{
    // Held on the stack so that it can still be asked after onMessage has destroyed this object.
    // It is tested before socket, which is then gone too.
    const std::weak_ptr<bool> token (alive);
    char buffer[65536];

    while (socket >= 0)
    {
        const auto got = ::read (socket, buffer, sizeof (buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // Zero means the helper closed its end.
        if (got <= 0)
            return lose (stoppedMessage ("The web view helper stopped."));

        if (! codec.append (buffer, (size_t) got))
            return lose ("The web view helper sent a malformed message.");

        while (auto frame = codec.next())
        {
            const auto header = Json::parse (juce::String::fromUTF8 (frame->header.data(), (int) frame->header.size()));
            if (! header || ! (*header)["type"].isString())
                return lose ("The web view helper sent a malformed message.");

            if (onMessage)
                onMessage (*header, std::move (frame->body));

            // The message may have closed us, or deleted us.
            if (token.expired() || socket < 0)
                return;
        }

        // next also returns nothing when it meets a broken frame, so an empty result alone does
        // not mean that more bytes are needed.
        if (codec.hasFailed())
            return lose ("The web view helper sent a malformed message.");
    }
}

// Reports a failed spawn once, or else retries the queue, and stops itself when nothing is left to
// write.
void HelperProcess::timerCallback()
{
    if (startFailure.isNotEmpty())
        return lose (std::exchange (startFailure, {}));

    writeQueued();
    if (queue.empty())
        stopTimer();
    else if (juce::Time::getMillisecondCounter() - lastProgress > stuckAfterMs)
        lose (stoppedMessage ("The web view stopped responding."));
}

// The callback comes last, when the socket, queue and pid are already released.
void HelperProcess::lose (const juce::String& reason)
{
    close();
    if (onLost)
        onLost (reason);
}

// May be called repeatedly: the socket and pid are set to -1 as they are given up. It does not
// call onLost.
void HelperProcess::close()
{
    stopTimer();

    if (socket >= 0)
    {
        // Best effort, and only between frames: the helper also quits when the socket closes.
        if (frontWritten == 0)
        {
            // After a partly written frame the helper would take these bytes for the rest of it.
            // Frames still queued are dropped, not flushed.
            const auto quit = FrameCodec::encode (R"({"type":"quit"})");
            [[maybe_unused]] const auto sent = ::send (socket, quit.data(), quit.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        juce::LinuxEventLoop::unregisterFdCallback (socket);
        ::close (socket);
        socket = -1;
    }

    queue.clear();
    queuedBytes = 0;
    frontWritten = 0;

    if (pid > 0)
        ProcessReaper::reap (std::exchange (pid, -1));
}
} // namespace ovweb
