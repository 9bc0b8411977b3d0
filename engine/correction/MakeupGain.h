#pragma once

#include <span>

namespace ov
{
// Musical motion: the linear gain that takes back the loudness increase of the correction.
float musicalMakeupGain (float loudnessIncreaseDb) noexcept;

// The M/S chain's loudness increase: mid and side mixed by their signal power.
float powerMixedLoudnessIncrease (float midIncreaseDb,
                                  float sideIncreaseDb,
                                  float sideWeight,
                                  float midFrameDb,
                                  float sideFrameDb) noexcept;

// Linear motion: loudness-like sums (band power to the 0.3) of a slot without and with its
// weighted correction plus house curve, over the bands from 60 Hz to 16 kHz.
struct LoudnessSums
{
    double uncorrected = 0.0;
    double corrected = 0.0;

    void add (std::span<const float> centreHz,
              std::span<const float> level,
              std::span<const float> correction,
              float houseAmount,
              float weight) noexcept;

    // The gain in dB that makes the corrected loudness equal the uncorrected one.
    float goalDb() const noexcept;
};

// Linear motion: the make-up follows its goal with a 1.5 s time constant, except while the
// input lies more than 30 dB below its held level (a pause, a fade).
void updateLinearMakeup (float& makeupDb, float& levelHold, float goalDb, float levelDb, float dt) noexcept;

inline constexpr float maxLinearMakeupDb = 12.0f;
} // namespace ov
