#pragma once

#include <cstdint>

// After a pause in real-time processing the engine's signal memory is cleared, so for as many
// samples as the latency nothing of the new input has come through yet. The guard keeps that
// stretch silent and then fades the processed signal in along a smoothstep over 20 ms, as a
// freshly started plug-in would sound. With no latency there is nothing to wait for.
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

    // Starts the silence and the fade for the latency the host is compensating.
    void arm (int latency, double sampleRate) noexcept;

    bool isArmed() const noexcept { return silenceRemaining > 0 || fadeRemaining > 0; }

    // Silences the processed samples, then fades them in, while the counters last.
    void apply (float* const* processed, int numChannels, int numSamples) noexcept;

    int64_t lastBlockTicks = 0; // 0 = no block yet
    int silenceRemaining = 0;
    int fadeRemaining = 0;
    int fadeLength = 1;
    TickSource ticks = &performanceCounter; // tests run the guard on their own clock
};
