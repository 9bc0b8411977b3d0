#pragma once

#include <memory>
#include <vector>

namespace ov
{
// The periodic Hann window of one size, with the factor that makes a full-scale sine centred
// on a bin read power 1 (0 dB) in that bin. Immutable once built.
struct HannWindow
{
    std::vector<float> table;
    float norm = 1.0f;

    // One table per size for the whole process: every analyser of every instance shares it, and it
    // is freed with the last user. Takes a process-wide mutex; call from prepare only.
    static std::shared_ptr<const HannWindow> shared (int size);
};
} // namespace ov
