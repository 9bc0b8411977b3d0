#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace ov
{
// Lets a band analyser forget a lone burst: a run of frames 10 dB or more above a band's slow
// level (a DC glitch, a sub-bass hit, a blast of noise) that ends within 2.5 s. The slow power
// averages would otherwise hold such a burst for a minute or more. When the run ends the band's
// views go back to where they stood before it, as if its frames had not been there. A longer run
// is a change of level, and a run that recurs within 10 s is the music's rhythm: both stay.
struct BurstMemory
{
    // The views of the analyser a burst may be taken back from, one value per band each.
    struct Views
    {
        std::span<float> slowEnergy, smoothEnergy, trackedDb, peakDb, transientWeight;
    };

    void prepare (int numBands);
    void setFrameRate (double framesPerSecond);
    void reset();

    // Before a frame updates the views: runs start and end, an ended lone burst is taken back.
    void beforeFrame (std::span<const float> energy, const Views& views) noexcept;

    std::array<std::vector<float>, 5> held; // the views (in Views' order) when the run began
    std::vector<int> runFrames, quietFrames; // since the run began; since its last frame over the floor
    std::vector<std::int64_t> lastRunEnd, earlierRunEnd; // frame counts when the band's last two short runs ended
    std::int64_t frames = 0; // since the first frame
    int longestBurst = 1, runEnd = 1, recurrence = 1, settling = 1; // in frames
    bool anyRun = false;

private:
    void holdViews (size_t band, const Views& views) noexcept;
    void restoreViews (size_t band, const Views& views) const noexcept;
    bool anyOverFloor (std::span<const float> energy, std::span<const float> slowEnergy) const noexcept;
};
} // namespace ov
