#include "engine/analysis/BurstMemory.h"

#include <algorithm>
#include <cmath>

namespace ov
{
namespace
{
    constexpr float floorRatio = 10.0f; // 10 dB above the slow level
    constexpr double longestBurstSeconds = 2.5;
    // Dips of a noisy burst below the floor do not end its run.
    constexpr double runEndSeconds = 0.25;
    constexpr double recurrenceSeconds = 10.0;
    constexpr double settlingSeconds = 2.0;
    constexpr std::int64_t longAgo = -(std::int64_t { 1 } << 40);

    std::array<std::span<float>, 5> spansOf (const BurstMemory::Views& v) noexcept
    {
        return { v.slowEnergy, v.smoothEnergy, v.trackedDb, v.peakDb, v.transientWeight };
    }
} // namespace

void BurstMemory::prepare (int numBands)
{
    const auto bands = (size_t) std::max (numBands, 0);
    for (auto& view : held)
        view.assign (bands, 0.0f);
    runFrames.assign (bands, 0);
    quietFrames.assign (bands, 0);
    lastRunEnd.assign (bands, longAgo);
    earlierRunEnd.assign (bands, longAgo);
    reset();
}

void BurstMemory::setFrameRate (double framesPerSecond)
{
    const auto framesIn = [framesPerSecond] (double seconds)
    { return std::max (1, (int) std::ceil (seconds * framesPerSecond)); };
    longestBurst = framesIn (longestBurstSeconds);
    runEnd = framesIn (runEndSeconds);
    recurrence = framesIn (recurrenceSeconds);
    settling = framesIn (settlingSeconds);
}

void BurstMemory::reset()
{
    std::fill (runFrames.begin(), runFrames.end(), 0);
    std::fill (quietFrames.begin(), quietFrames.end(), 0);
    std::fill (lastRunEnd.begin(), lastRunEnd.end(), longAgo);
    std::fill (earlierRunEnd.begin(), earlierRunEnd.end(), longAgo);
    frames = 0;
    anyRun = false;
}

bool BurstMemory::anyOverFloor (std::span<const float> energy, std::span<const float> slowEnergy) const noexcept
{
    // A count rather than an early exit, so that the pass vectorises.
    int over = 0;
    for (size_t b = 0; b < runFrames.size(); ++b)
        over += energy[b] > floorRatio * slowEnergy[b] ? 1 : 0;
    return over > 0;
}

void BurstMemory::holdViews (size_t band, const Views& views) noexcept
{
    const auto spans = spansOf (views);
    for (size_t v = 0; v < held.size(); ++v)
        held[v][band] = spans[v][band];
}

void BurstMemory::restoreViews (size_t band, const Views& views) const noexcept
{
    const auto spans = spansOf (views);
    for (size_t v = 0; v < held.size(); ++v)
        spans[v][band] = held[v][band];
}

void BurstMemory::beforeFrame (std::span<const float> energy, const Views& views) noexcept
{
    ++frames;
    if (! anyRun && ! anyOverFloor (energy, views.slowEnergy))
        return;

    // During a run the floor stays where it was when the run began.
    const auto& slowBefore = held[0];
    anyRun = false;
    for (size_t b = 0; b < runFrames.size(); ++b)
    {
        const bool over = energy[b] > floorRatio * (runFrames[b] > 0 ? slowBefore[b] : views.slowEnergy[b]);
        if (runFrames[b] == 0 && ! over)
            continue;
        if (runFrames[b] == 0)
            holdViews (b, views);

        ++runFrames[b];
        quietFrames[b] = over ? 0 : quietFrames[b] + 1;
        const auto length = runFrames[b] - quietFrames[b];
        const bool tooLong = length > longestBurst;
        if (quietFrames[b] < runEnd && ! tooLong)
        {
            anyRun = true;
            continue;
        }

        // A change of level is no burst and does not count towards a rhythm, nor do the runs
        // while the levels still settle from the first frame. One burst may leave two runs in
        // a band (its start and its end splash), so the third within the window recurs.
        if (! tooLong && frames > settling)
        {
            if (frames - earlierRunEnd[b] > recurrence)
                restoreViews (b, views);
            earlierRunEnd[b] = lastRunEnd[b];
            lastRunEnd[b] = frames;
        }
        runFrames[b] = quietFrames[b] = 0;
    }
}

} // namespace ov
