#pragma once

#include <algorithm>
#include <vector>

namespace ov
{
// A float ring: a line of d + 1 samples delays by exactly d, and d = 0 passes the sample through.
struct DelayLine
{
    static constexpr int chunk = 64; // the longest run moved at once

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

    int clampDelay (int delay) const noexcept { return std::clamp (delay, 0, (int) buffer.size() - 1); }

    // Where the next sample written is read back at the given (clamped) delay.
    int readPosition (int delay) const noexcept { return writePos < delay ? writePos - delay + (int) buffer.size() : writePos - delay; }

    // n samples from in, delayed, to out (in == out allowed). The same as taking them one at a
    // time, by whole runs: the ring's older samples lead, then the run itself, delay later.
    void process (const float* in, float* out, int n, int delay) noexcept
    {
        const int size = (int) buffer.size();
        delay = clampDelay (delay);
        float* ring = buffer.data();
        for (int done = 0; done < n;)
        {
            const int m = std::min ({ n - done, size, chunk });
            float run[chunk];
            std::copy (in + done, in + done + m, run);

            // Read every older sample the run needs before the run overwrites any of the ring.
            const int older = std::min (m, delay);
            const int readPos = readPosition (delay);
            const int first = std::min (older, size - readPos);
            std::copy (ring + readPos, ring + readPos + first, out + done);
            std::copy (ring, ring + (older - first), out + done + first);
            std::copy (run, run + (m - older), out + done + older);

            const int head = std::min (m, size - writePos);
            std::copy (run, run + head, ring + writePos);
            std::copy (run + head, run + m, ring);
            writePos = writePos + m >= size ? writePos + m - size : writePos + m;
            done += m;
        }
    }
};
} // namespace ov
