/*
 * Checks how FrameCodec turns a byte stream back into frames. A frame is two 32-bit lengths,
 * header then body, followed by the bytes of both. encode builds one, append takes raw bytes in
 * pieces of any size, and next hands out finished frames until none is left. A length over its
 * limit or an empty header breaks the codec for good.
 */
#include "editor/webview/FrameCodec.h"

#include <gtest/gtest.h>

using ovweb::FrameCodec;

namespace
{
// Writes just the eight length bytes, low byte first, so a test can announce sizes without sending
// the data: prefix (0, 4) gives 00 00 00 00 04 00 00 00.
std::string prefix (uint32_t headerBytes, uint32_t bodyBytes)
{
    std::string out;
    for (auto v : { headerBytes, bodyBytes })
        for (int i = 0; i < 4; ++i)
            out.push_back ((char) ((v >> (8 * i)) & 0xff));
    return out;
}

std::vector<ovweb::Frame> readAll (FrameCodec& codec)
{
    std::vector<ovweb::Frame> frames;
    // next() also comes back empty once the stream is broken; hasFailed() tells that from waiting
    // for more bytes.
    while (auto f = codec.next())
        frames.push_back (std::move (*f));
    return frames;
}
} // namespace

TEST (FrameCodec, FramesSurviveAnySplitOfTheStream)
{
    // The explicit length keeps the leading zero byte, which would otherwise end the string at
    // once.
    const std::string body ("\0bin\xff", 5);
    const auto stream = FrameCodec::encode (R"({"type":"a"})", body) + FrameCodec::encode (R"({"type":"b"})")
                        + FrameCodec::encode (R"({"type":"c"})", std::string (70000, 'x'));

    // Sizes 1, 3 and 7 cut through the eight length bytes, 4096 spreads the 70000-byte body over
    // many appends, and the last size delivers all three frames together.
    for (const size_t chunk : { (size_t) 1, (size_t) 3, (size_t) 7, (size_t) 4096, stream.size() })
    {
        FrameCodec codec;
        std::vector<ovweb::Frame> frames;
        for (size_t pos = 0; pos < stream.size(); pos += chunk)
        {
            ASSERT_TRUE (codec.append (stream.data() + pos, std::min (chunk, stream.size() - pos)));
            for (auto& f : readAll (codec))
                frames.push_back (std::move (f));
        }

        ASSERT_EQ (frames.size(), 3u) << "chunk " << chunk;
        EXPECT_EQ (frames[0].header, R"({"type":"a"})");
        EXPECT_EQ (frames[0].body, body);
        EXPECT_EQ (frames[1].body, "");
        EXPECT_EQ (frames[2].body.size(), 70000u);
    }
}

TEST (FrameCodec, FramesBeyondTheLimitsOrWithoutHeaderBreakTheStream)
{
    // The first three inputs are nothing but lengths, so the codec has to refuse them without
    // waiting for the data.
    for (const auto& bad : { prefix (FrameCodec::maxHeaderBytes + 1, 0),
                             prefix (2, FrameCodec::maxBodyBytes + 1),
                             prefix (0, 4),
                             std::string ("\xff\xff\xff\xff garbage") })
    {
        FrameCodec codec;
        EXPECT_FALSE (codec.append (bad.data(), bad.size()));
        EXPECT_FALSE (codec.next().has_value());
        EXPECT_TRUE (codec.hasFailed());
        // Once broken it stays broken, even if valid frames follow.
        const auto good = FrameCodec::encode ("{}");
        EXPECT_FALSE (codec.append (good.data(), good.size()));
    }
}

TEST (FrameCodec, AnOversizedFrameAfterAGoodOneStillDeliversTheGoodOne)
{
    FrameCodec codec;
    const auto stream = FrameCodec::encode ("{}", "ok") + prefix (FrameCodec::maxHeaderBytes + 1, 0);
    codec.append (stream.data(), stream.size());
    const auto first = codec.next();
    ASSERT_TRUE (first.has_value());
    EXPECT_EQ (first->body, "ok");
    EXPECT_FALSE (codec.next().has_value());
    EXPECT_TRUE (codec.hasFailed());
}

TEST (FrameCodec, AnIncompleteFrameWaits)
{
    FrameCodec codec;
    const auto frame = FrameCodec::encode ("{}", "body");
    codec.append (frame.data(), frame.size() - 1);
    EXPECT_FALSE (codec.next().has_value());
    EXPECT_FALSE (codec.hasFailed());
    codec.append (frame.data() + frame.size() - 1, 1);
    EXPECT_TRUE (codec.next().has_value());
}
