#pragma once

#include <span>
#include <vector>

namespace ov
{
struct BandState;
struct EngineSettings;

// The per-frame steps that turn a slot's band levels into its target curve. They work on
// plain curves so that the frame routine reads as a list of steps.

// Linear interpolation of a curve onto another point count spanning the same ERB-rate range.
void resampleCurve (std::span<const float> in, std::span<float> out) noexcept;

// Power mean of two level curves in dB, for the stereo link.
void powerMeanDb (std::span<const float> a, std::span<const float> b, std::span<float> out) noexcept;

// Correction weight per band from the frequency limits and the cut nodes (0 = none).
void computeCorrectionMask (std::span<const float> centreHz,
                            float lowLimitHz,
                            float highLimitHz,
                            float lowCutHz,
                            float highCutHz,
                            std::span<float> mask) noexcept;

// Masking that the neighbours spread onto each band, and how far each band stands above it.
struct MaskingSpread
{
    std::span<float> linearLevel, spreadUp, spreadDown, prominence;
};
void computeProminence (std::span<const float> levelsDb, float decayUp, float decayDown, const MaskingSpread& out) noexcept;

// Reference shifted so that its weighted mean meets the weighted mean of the music.
void alignReference (std::span<const float> reference,
                     std::span<const float> level,
                     std::span<const float> levelWeight,
                     float levelWeightSum,
                     std::span<float> aligned) noexcept;

// One frame of the signal-present gate; frames at -75 dB or below close it, from -63 dB it is open.
float nextLevelGate (float gate, float frameDb, float dt) noexcept;

// One frame of the M/S chain's side weight: off while the side is 36 dB or more below the mid.
float nextSideWeight (float weight, float sideDb, float midDb, float dt) noexcept;

// A slot's band levels of this frame on the control bands.
struct ControlLevels
{
    const std::vector<float>& slow;
    const std::vector<float>& fast;
    const std::vector<float>& shortTerm;
};

// Reference, mask, level curves, prominence, node responses, target and level gate of one slot.
void updateTargetCurve (BandState& state,
                        const EngineSettings& settings,
                        const ControlLevels& levels,
                        int kind,
                        float frameDb,
                        float dt) noexcept;

// Fraction of the way a frame-rate smoother moves in dt, given how far it moves per 10.67 ms.
float frameSmoothingStep (float keptPerTick, float dt) noexcept;
} // namespace ov
