/*
 * Works out make-up gains that offset the loudness a correction adds. Musical motion turns a
 * measured increase directly into a linear gain; for an M/S chain, mid and side increases are
 * mixed by power. Linear motion collects bands with LoudnessSums::add, takes the goal from goalDb
 * and lets updateLinearMakeup glide toward it, with makeupDb and levelHold kept by the caller
 * between calls.
 */
#include "engine/correction/MakeupGain.h"

#include "engine/target/HouseCurve.h"

#include <algorithm>
#include <cmath>

namespace ov
{
float musicalMakeupGain (float loudnessIncreaseDb) noexcept
{
    // An increase of 6 dB gives a gain of about 0.5; 100 dB or more, or NaN, gives 0.
    return loudnessIncreaseDb < 100.0f ? std::pow (10.0f, -loudnessIncreaseDb / 20.0f) : 0.0f;
}

float powerMixedLoudnessIncrease (float midIncreaseDb,
                                  float sideIncreaseDb,
                                  float sideWeight,
                                  float midFrameDb,
                                  float sideFrameDb) noexcept
{
    const auto pm = std::pow (10.0, 0.1 * (double) midFrameDb);
    const auto ps = std::pow (10.0, 0.1 * (double) sideFrameDb);

    if ((float) (pm + ps) <= 1.0e-20f)
        return 0.0f;

    // The weight scales the side increase in dB, so 6 dB at weight 0.5 counts as 3 dB.
    const auto mixed = pm * std::pow (10.0, 0.1 * (double) midIncreaseDb)
                       + ps * std::pow (10.0, 0.1 * (double) sideIncreaseDb * (double) sideWeight);
    return (float) (10.0 * std::log10 (mixed / (pm + ps)));
}

void LoudnessSums::add (std::span<const float> centreHz,
                        std::span<const float> level,
                        std::span<const float> correction,
                        float houseAmount,
                        float weight) noexcept
{
    for (size_t i = 0; i < level.size(); ++i)
    {
        const auto f = centreHz[i];

        if (f < 60.0f || f > 16000.0f)
            continue;

        const auto corr = (houseAmount * houseCurveDb (f) + correction[i]) * weight;
        uncorrected += std::pow (10.0, 0.03 * (double) level[i]);
        corrected += std::pow (10.0, 0.03 * (double) (level[i] + corr));
    }
}

float LoudnessSums::goalDb() const noexcept
{
    // Dividing by 0.3 undoes the exponent of the sums: 6 dB more in each counted band gives a goal
    // of -6 dB.
    if (uncorrected > 1.0e-9 && corrected > 1.0e-9)
        return (float) (10.0 * std::log10 (uncorrected / corrected) / 0.3);

    return 0.0f;
}

void updateLinearMakeup (float& makeupDb, float& levelHold, float goalDb, float levelDb, float dt) noexcept
{
    levelHold = std::max (levelDb, levelHold - 3.0f * dt); // falls 3 dB per second

    if (levelDb > levelHold - 30.0f)
        makeupDb += (goalDb - makeupDb) * (1.0f - std::exp (-std::max (dt, 0.0f) / 1.5f));
}
} // namespace ov
