#pragma once

#include "engine/EngineSettings.h"

#include <span>

namespace ov
{
struct BandState;

// How hard one slot's correction works in this frame: the settings scaled by the level gate.
struct CorrectionAmounts
{
    float shape = 0.0f; // Shape amount, gated
    float compress = 0.0f; // Compress amount, gated
    float strongest = 0.0f; // the larger of the two
    float follow = 0.0f; // how far the target follows the music's envelope
    float trendRate = 0.0f; // per-frame rate of the per-band persistence
    float recover = 0.0f; // strength of boosts
    float tame = 0.0f; // strength of cuts
    bool musical = false;
    bool surgical = false;
};

CorrectionAmounts makeCorrectionAmounts (const EngineSettings& settings, float levelGate, float dt) noexcept;

// One control band's curves and constants as the correction law reads them.
struct CorrectionBand
{
    float envelope = 0.0f; // T, the smoothed envelope of the level
    float level = 0.0f; // X
    float alignedReference = 0.0f; // R'
    float compressLevel = 0.0f; // X', the faster level
    float context = 0.0f; // C, the widest context of the level
    float prominence = 1.0f;
    float sensitivity = 0.0f;
    float cutEmphasis = 1.0f;
    float staticBoostLimit = 1.0f;
    float staticCutLimit = 1.0f;
};

struct CorrectionTerms
{
    float staticTerm = 0.0f;
    float shapeTerm = 0.0f;
    float compressTerm = 0.0f;
};

// The three terms of one band; trend and previousDifference carry from frame to frame.
CorrectionTerms correctionTerms (const CorrectionAmounts& amounts,
                                 const CorrectionBand& band,
                                 float& trend,
                                 float& previousDifference) noexcept;

// correctionTerms in two steps, so a frame can soft-limit the deviations of all bands at once: the
// static and shape terms from limitedDifference = 9 tanh((T - X) / 9), then the compress term from
// the soft limit of compressDeviation.
CorrectionTerms staticAndShapeTerms (const CorrectionAmounts& amounts,
                                     const CorrectionBand& band,
                                     float& trend,
                                     float& previousDifference,
                                     float limitedDifference) noexcept;
float compressDeviation (const CorrectionBand& band, const CorrectionTerms& terms) noexcept;
void addCompressTerm (const CorrectionAmounts& amounts, const CorrectionBand& band, float limitedDeviation, CorrectionTerms& terms) noexcept;

// What the low end must not boost: transients and bands lying far below the reference.
struct BoostGuard
{
    float loudestLevel = -200.0f;
    float lowBoostGuard = 0.0f;
    float transient = 0.0f;
};

// The limited, faded, guarded and masked correction of one band (within +-18 dB).
float limitCorrection (const CorrectionAmounts& amounts,
                       const CorrectionTerms& terms,
                       const CorrectionBand& band,
                       float boostCap,
                       const BoostGuard& guard,
                       float mask) noexcept;

// Large corrections take the wider spread, boosts more readily than cuts.
float blendSpreads (bool musical, float narrow, float wide, float broad) noexcept;

// Auto Gain: removes the weighted mean of the correction inside the mask.
void removeMaskedMean (std::span<float> correction, std::span<const float> mask, std::span<const float> levelWeight) noexcept;

// Loudness change in dB that the correction plus the nodes cause on the band levels X'.
float loudnessIncreaseDb (std::span<const float> compressLevel,
                          std::span<const float> correction,
                          std::span<const float> nodeResponse,
                          std::span<const float> erbWidthHz) noexcept;

// The correction law on one slot's band state: from its target-stage curves to
// `smoothedCorrection` and `loudnessIncrease`.
void applyCorrectionLaw (BandState& state, const EngineSettings& settings, std::span<const float> controlTransient, float dt) noexcept;

// Limits of the finished correction curves, dB.
inline constexpr float maxCorrectionDb = 28.8f;
} // namespace ov
