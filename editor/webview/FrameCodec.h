#pragma once

// Framing of the channel between the plug-in and its web view helper. Shared by both
// sides, so it uses nothing but the standard library.
//
// A frame is: u32 LE header length, u32 LE body length, the header (JSON text), the body.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace ovweb
{
struct Frame
{
    std::string header;
    std::string body;
};

class FrameCodec
{
public:
    static constexpr size_t maxHeaderBytes = 1u << 20;
    static constexpr size_t maxBodyBytes = 64u << 20;

    static std::string encode (std::string_view header, std::string_view body = {});

    // Appends received bytes; false once the stream broke the limits (the reader stays failed).
    bool append (const char* data, size_t size);

    // The next complete frame, if any.
    std::optional<Frame> next();

    bool hasFailed() const { return failed; }

private:
    std::string pending;
    size_t readPos = 0;
    bool failed = false;
};
} // namespace ovweb
