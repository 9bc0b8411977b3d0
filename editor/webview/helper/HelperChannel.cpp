/*
 * Moves framed messages over a socket, first by a blocking read for the opening frame, then from
 * GLib's main loop. Incoming bytes collect in the codec until dispatch can take whole frames out
 * and pass each to the frame handler; outgoing frames queue in one string that is sent as far as
 * the socket accepts. readFirst has to come before watch, which makes the socket non-blocking. End
 * of stream, a socket error or a malformed frame all end in closed, after which nothing more is
 * read or written.
 */
#include "editor/webview/helper/HelperChannel.h"

#include <cerrno>
#include <fcntl.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ovweb::helper
{
JsonObject* makeHeader (const char* type)
{
    auto* object = json_object_new();
    json_object_set_string_member (object, "type", type);
    return object;
}

Channel::Channel (int f)
    : fd (f) {}

Channel::~Channel()
{
    // Both sources carry this pointer, so they must be gone before the object is; the descriptor
    // is closed last because they watch it.
    if (readSource != 0)
        g_source_remove (readSource);
    if (writeSource != 0)
        g_source_remove (writeSource);
    close (fd);
}

// Asks the codec before reading, since one read can bring several frames. The extra ones stay in
// the codec for watch to dispatch.
bool Channel::readFirst (Frame& frame)
{
    char buffer[65536];
    for (;;)
    {
        if (auto next = codec.next())
        {
            frame = std::move (*next);
            return true;
        }
        const auto got = read (fd, buffer, sizeof (buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || ! codec.append (buffer, (size_t) got))
            return false;
    }
}

void Channel::watch (std::function<void (JsonObject*, std::string)> onFrame, std::function<void()> onClosed)
{
    frameHandler = std::move (onFrame);
    closeHandler = std::move (onClosed);
    fcntl (fd, F_SETFL, fcntl (fd, F_GETFL) | O_NONBLOCK);
    readSource = g_unix_fd_add (fd, (GIOCondition) (G_IO_IN | G_IO_HUP | G_IO_ERR), onReadable, this);
    dispatch(); // frames that came with the first one
}

gboolean Channel::onReadable (gint, GIOCondition, gpointer self)
{
    auto& channel = *static_cast<Channel*> (self);
    char buffer[65536];

    for (;;)
    {
        const auto got = read (channel.fd, buffer, sizeof (buffer));
        if (got < 0 && errno == EINTR)
            continue;
        // The socket is drained for now; go on to dispatch what has arrived.
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (got <= 0 || ! channel.codec.append (buffer, (size_t) got))
        {
            // Returning G_SOURCE_REMOVE destroys the source, so its id is cleared to keep the
            // destructor from removing it again.
            channel.readSource = 0;
            channel.closed();
            return G_SOURCE_REMOVE;
        }
    }

    channel.dispatch();
    return channel.isClosed ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

void Channel::dispatch()
{
    while (! isClosed)
    {
        auto frame = codec.next();
        if (! frame)
            break;

        // The parser owns the header, which is valid only during the frameHandler call; a handler
        // that needs it later must copy what it needs.
        auto* parser = json_parser_new();
        JsonObject* header = nullptr;
        if (json_parser_load_from_data (parser, frame->header.data(), (gssize) frame->header.size(), nullptr))
            if (auto* root = json_parser_get_root (parser); root != nullptr && JSON_NODE_HOLDS_OBJECT (root))
                header = json_node_get_object (root);

        if (header == nullptr)
        {
            g_object_unref (parser);
            return closed();
        }

        frameHandler (header, std::move (frame->body));
        g_object_unref (parser);
    }

    if (codec.hasFailed())
        closed();
}

// Takes over the caller's reference to the header and releases it once the text is made.
void Channel::send (JsonObject* header, const std::string& body)
{
    auto* node = json_node_init_object (json_node_alloc(), header);
    auto* text = json_to_string (node, FALSE);
    json_node_unref (node);
    json_object_unref (header);

    outgoing += FrameCodec::encode (text, body);
    g_free (text);
    writeOut();
}

void Channel::writeOut()
{
    while (! outgoing.empty() && ! isClosed)
    {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that
        // would end the process.
        const auto written = ::send (fd, outgoing.data(), outgoing.size(), MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        {
            if (writeSource == 0)
                writeSource = g_unix_fd_add (fd, G_IO_OUT, onWritable, this);
            return;
        }
        if (written < 0)
            return closed();
        // A send may be partial: of 100 queued bytes with 60 accepted, the last 40 stay for the
        // next round.
        outgoing.erase (0, (size_t) written);
    }
}

gboolean Channel::onWritable (gint, GIOCondition, gpointer self)
{
    auto& channel = *static_cast<Channel*> (self);
    // This source ends on return. Its id is cleared first so that writeOut can add a new one if
    // the socket fills up again.
    channel.writeSource = 0;
    channel.writeOut();
    return G_SOURCE_REMOVE;
}

void Channel::closed()
{
    if (isClosed)
        return;
    // Set before the handler runs, so the handler is called at most once even if it leads back
    // here.
    isClosed = true;
    if (closeHandler)
        closeHandler();
}
} // namespace ovweb::helper
