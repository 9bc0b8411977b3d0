/*
 * Turns messages into length-prefixed bytes and cuts a received stream back into messages. The
 * reader calls append() with whatever arrived, then next() until it returns nothing; both work on
 * one buffer, where readPos marks the first unread byte. A length outside the limits fails the
 * codec for good, since the next frame boundary is then unknown.
 */
#include "editor/webview/FrameCodec.h"

namespace ovweb
{
namespace
{
    void appendU32 (std::string& out, uint32_t v)
    {
        // Lowest byte first on any machine: 300 becomes 2c 01 00 00.
        for (int i = 0; i < 4; ++i)
            out.push_back ((char) ((v >> (8 * i)) & 0xff));
    }

    uint32_t readU32 (const char* p)
    {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | (unsigned char) p[i];
        return v;
    }

    constexpr size_t prefixBytes = 8;
} // namespace

std::string FrameCodec::encode (std::string_view header, std::string_view body)
{
    std::string out;
    out.reserve (prefixBytes + header.size() + body.size());
    appendU32 (out, (uint32_t) header.size());
    appendU32 (out, (uint32_t) body.size());
    out.append (header);
    out.append (body);
    return out;
}

bool FrameCodec::append (const char* data, size_t size)
{
    if (failed)
        return false;

    // Drop what was consumed before growing, so a long session keeps a small buffer.
    if (readPos > 0 && readPos * 2 >= pending.size())
    {
        pending.erase (0, readPos);
        readPos = 0;
    }

    pending.append (data, size);

    // Checks the first unread frame as soon as its lengths are there, so an oversized one is
    // refused before its body piles up. Frames behind it are checked in next().
    if (pending.size() - readPos >= prefixBytes)
    {
        const auto headerBytes = readU32 (pending.data() + readPos);
        const auto bodyBytes = readU32 (pending.data() + readPos + 4);
        if (headerBytes == 0 || headerBytes > maxHeaderBytes || bodyBytes > maxBodyBytes)
            failed = true;
    }

    return ! failed;
}

std::optional<Frame> FrameCodec::next()
{
    const auto available = pending.size() - readPos;
    if (failed || available < prefixBytes)
        return std::nullopt;

    const auto* p = pending.data() + readPos;
    const size_t headerBytes = readU32 (p);
    const size_t bodyBytes = readU32 (p + 4);

    if (headerBytes == 0 || headerBytes > maxHeaderBytes || bodyBytes > maxBodyBytes)
    {
        failed = true;
        return std::nullopt;
    }

    // An incomplete frame stays in place for a later append(). A 2-byte header with a 3-byte body
    // needs 13 bytes.
    if (available < prefixBytes + headerBytes + bodyBytes)
        return std::nullopt;

    Frame frame { std::string (p + prefixBytes, headerBytes),
                  std::string (p + prefixBytes + headerBytes, bodyBytes) };
    readPos += prefixBytes + headerBytes + bodyBytes;
    return frame;
}
} // namespace ovweb
