#pragma once

#include <algorithm>
#include <vector>

namespace ov
{
// A float ring: a line of d + 1 samples delays by exactly d, and d = 0 passes the sample through.
struct DelayLine
{
    std::vector<float> buffer;
    int writePos = 0;

    void prepare (int size)
    {
        buffer.assign ((size_t) (size > 1 ? size : 1), 0.0f);
        writePos = 0;
    }

    void reset()
    {
        std::fill (buffer.begin(), buffer.end(), 0.0f);
        writePos = 0;
    }

    float process (float x, int delay) noexcept
    {
        const int size = (int) buffer.size();
        delay = delay < 0 ? 0 : (delay > size - 1 ? size - 1 : delay);
        buffer[(size_t) writePos] = x;
        int readPos = writePos - delay;
        if (readPos < 0)
            readPos += size;
        const float y = buffer[(size_t) readPos];
        writePos = writePos + 1 == size ? 0 : writePos + 1;
        return y;
    }
};
} // namespace ov
