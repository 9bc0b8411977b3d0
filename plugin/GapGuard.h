#pragma once

#include <cstdint>

// After a pause in real-time processing the engine's delay lines still hold stale audio. The
// guard then passes the dry input for as many samples as the latency and fades into the
// processed signal along a smoothstep over 20 ms. With no latency there is nothing stale to hide.
struct GapGuard
{
    using TickSource = int64_t (*)();

    // The platform's high-resolution counter, and its ticks per second.
    static int64_t performanceCounter();
    static double performanceCounterFrequency();

    void clear() noexcept;

    // Takes the block's time stamp; true when a real-time block follows a pause longer than
    // four block lengths or 0.1 s, whichever is longer.
    bool followsPause (bool realtime, int numSamples, double sampleRate) noexcept;

    // Starts the dry pass and the fade for the latency the host is compensating.
    void arm (int latency, double sampleRate) noexcept;

    bool isArmed() const noexcept { return dryRemaining > 0 || fadeRemaining > 0; }

    // Replaces the processed samples by the dry ones, then fades, while the counters last.
    void apply (float* const* processed, const float* const* dry, int numChannels, int numSamples) noexcept;

    int64_t lastBlockTicks = 0; // 0 = no block yet
    int dryRemaining = 0;
    int fadeRemaining = 0;
    int fadeLength = 1;
    TickSource ticks = &performanceCounter; // tests run the guard on their own clock
};
