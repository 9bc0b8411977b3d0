#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace ov
{
// Output limiter that holds the estimated true peak under the ceiling. It runs a look-ahead
// path and a no-delay path side by side; Live hears the no-delay one, the other variants the
// look-ahead one, and a make-up gain restores the loudness the limiting took.
struct TruePeakLimiter
{
    static constexpr int interpolatorTaps = 96;
    static constexpr int interpolatorPhases = 8;
    static constexpr int maxRun = 32;
    static constexpr int maxChannels = 2;
    static constexpr int64_t boxUnit = int64_t { 1 } << 40; // the box sum's 1

    // crossfadeSamples is the engine's crossfade length, used for the on/off switch and the path blend.
    void prepare (double rate, int crossfadeSamples, int heardVariant, float ceilingDb);
    void reset (int heardVariant, float ceilingDb);
    void setCeiling (float ceilingDb) noexcept;

    // Sets the on state at once, with no switch ramp, and the path blend for the heard variant.
    void setStateDirectly (bool limiterOn, int heardVariant) noexcept;

    // Once per control block, at its start.
    void updateSwitch (bool limiterSetting) noexcept;

    // One run of at most 32 samples inside a control block; heard is false while bypassed.
    void process (float* const* channels, int numChannels, int numSamples, bool heard, int heardVariant, float ceilingDb) noexcept;

    // Samples the limiter adds to the latency of the given variant (the state being switched to counts).
    int latencyFor (int variant) const noexcept;

    // Gain reduction shown to the user, 0 or negative, at least -60 dB.
    float gainReductionDb() const noexcept;

    double sampleRate = 48000.0;
    int averageLength = 48;
    int lookAheadDelay = 97;
    float ceilingGain = 1.0f;
    std::array<double, 2> energiesA {};
    float releaseCoeff = 0.999f;
    std::array<float, interpolatorTaps * interpolatorPhases> interpTaps {}; // [tap][phase]
    // Per channel the input in order, the 95 samples before the interpolator's newest at its end:
    // a run is appended and its windows never wrap; the tail moves to the front when it is full.
    static constexpr int recentLength = interpolatorTaps - 1 + 8 * maxRun;
    std::array<std::array<float, recentLength>, maxChannels> recentInput {};
    int recentEnd = interpolatorTaps - 1;
    float interpolatedShare = 0.0f; // of the samples and channels of the last run that looked at the bounds
    int boundsCountdown = 0;
    std::array<float, interpolatorTaps> tapMagnitudes {}; // per tap the largest |coefficient| over the phases
    float interpolatorGain = 1.0f; // the largest sum of one phase's tap magnitudes, with a rounding margin
    // Live's estimate between samples, from the newest four alone: cubic curves through them at
    // the quarters before the newest sample and a quarter past it. [position][age of the sample]
    static constexpr int causalNodes = 4, causalPositions = 4;
    std::array<std::array<float, causalNodes>, causalPositions> causalTaps {};
    float causalGain = 1.0f; // the largest sum of one position's tap magnitudes
    std::array<float, 4> recentPeaks {}; // the input's peak in this control block and the three before it
    int recentSlot = 0;
    std::array<std::vector<float>, maxChannels> delayRing;
    int delayIndex = 0;
    float envA = 1.0f;
    int windowLength = 53;
    std::vector<float> minValues;
    std::vector<int64_t> minStamps;
    int minHead = 0, minSize = 0;
    int64_t sampleCounter = 0;
    std::vector<float> boxRing;
    int boxIndex = 0;
    int nonUnityCount = 0;
    int64_t boxSum = 48 * boxUnit; // fixed point, so it cannot drift or cancel
    float gainA = 1.0f;
    float envB = 1.0f;
    std::array<double, 2> energiesB {};
    float smoothedCeilingDb = 0.0f;
    float previousCeilingGain = 1.0f;
    std::array<double, 2> makeupEnergy {}; // input and output, over about 50 ms
    double makeupTransmission = 1.0; // output over input energy of those, averaged over time
    float makeupGain = 1.0f;
    float makeupRate = 0.0f; // the share of the way to its goal the make-up moves per sample
    std::array<std::array<float, maxRun>, maxChannels> workA {}, workB {};
    float pathBlend = 1.0f;
    bool on = false, switchRunning = false, switchTarget = false;
    int onOffCounter = 0;

    float makeupCap = 1.0f; // the make-up's upper limit for the current control block
    int crossfadeLength = 1440;
    int controlPhase = 0; // samples of the current control block seen so far

private:
    void smoothCeiling (float ceilingDb, int numSamples) noexcept;
    void estimateTruePeaks (int numChannels, int numSamples, bool interpolate, float* truePeaks) noexcept;
    float recentInputPeak (int numChannels, int numSamples) noexcept;
    void estimateCausalPeaks (int numChannels, int numSamples, const float* truePeaks, float* peaks) const noexcept;
    void updateLookAheadGain() noexcept;
    void updateMakeupEnergy (int numChannels, bool heard, int heardVariant) noexcept;
    float applyMakeup (int numChannels, int numSamples, bool heard) noexcept;
    void blendPaths (int numChannels, int numSamples, int heardVariant) noexcept;
};
} // namespace ov
