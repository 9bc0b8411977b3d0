/*
 * Turns one slot's band levels, envelopes and references into a smoothed correction curve in dB.
 * Per band, a static term pulls the envelope toward the reference, a shape term pulls the level
 * toward its envelope, and a compress term treats what these two leave over. applyCorrectionLaw
 * runs this in whole passes over the bands, then limits, spreads, masks and measures the curve.
 * Some result arrays of BandState first serve as scratch space, so the passes must keep their
 * order. trend and previousDifference carry over to the next frame.
 */
#include "engine/correction/CorrectionLaw.h"

#include "engine/analysis/BandState.h"
#include "engine/core/CurveRamps.h"
#include "engine/target/TargetCurve.h"
#include "engine/core/VectorKernels.h"

#include <algorithm>
#include <cmath>

namespace ov
{
namespace
{
    // Lifts a weak strength k so that k x amount reaches 1, as far as the cap allows.
    float strengthMultiplier (float k, float amount, float cap) noexcept
    {
        // With k x amount = 0.5 the lift would be 2, but a cap of 1.5 leaves an effective 0.75. A
        // zero strength takes the cap without dividing.
        const auto strength = k * amount;
        return strength > 0.0f ? std::min (std::max (1.0f / strength, 1.0f), cap) : cap;
    }

    float boostCapOf (const CorrectionAmounts& a) noexcept
    {
        return a.musical ? 1.0f : (a.surgical ? 2.1f : 1.5f);
    }

    float cutCapOf (const CorrectionAmounts& a, const CorrectionBand& band) noexcept
    {
        return a.musical ? 1.0f : (a.surgical ? 1.4f : 1.0f) * band.cutEmphasis;
    }

    // The 9 dB soft limit of a deviation.
    float softLimit (float x) noexcept
    {
        return 9.0f * std::tanh (x / 9.0f);
    }

    // A cubic start for a soft-limited deviation, so that small deviations move little.
    float squareWeight (float d) noexcept
    {
        // A deviation of 0.1 dB keeps about 1 % of its size, 1 dB keeps half and 3 dB keeps 90 %.
        return d * d / (1.0f + d * d);
    }

    float agreementOf (const CorrectionBand& band) noexcept
    {
        // Full weight when context and envelope lie on the same side of the level; a zero
        // difference counts as agreement.
        return (band.context - band.level) * (band.envelope - band.level) >= 0.0f ? 1.0f : 0.55f;
    }

    CorrectionBand bandAt (const BandState& state, size_t i) noexcept
    {
        CorrectionBand band;
        band.envelope = state.smoothedEnvelope[i];
        band.level = state.level[i];
        band.alignedReference = state.alignedReference[i];
        band.compressLevel = state.compressLevel[i];
        band.context = state.contextLevel[i];
        band.prominence = state.prominence[i];
        band.sensitivity = state.sensitivity[i];
        band.cutEmphasis = state.cutEmphasis[i];
        band.staticBoostLimit = state.staticBoostLimit[i];
        band.staticCutLimit = state.staticCutLimit[i];
        return band;
    }
} // namespace

CorrectionAmounts makeCorrectionAmounts (const EngineSettings& settings, float levelGate, float dt) noexcept
{
    CorrectionAmounts a;
    a.shape = std::clamp (2.0f * settings.shape, 0.0f, 2.0f) * levelGate;
    a.compress = std::clamp (1.5f * settings.compress, 0.0f, 1.5f) * levelGate;
    // This also scales the static term, so a gate of 0 makes all three terms vanish.
    a.strongest = std::max (a.shape, a.compress);
    // At most 0.9, so a tenth of the distance to the reference stays in the static term even at
    // full Follow.
    a.follow = 0.9f * std::clamp (settings.follow, 0.0f, 1.0f);
    a.trendRate = frameSmoothingStep (0.95f, dt);
    a.recover = settings.recover;
    a.tame = settings.tame;
    a.musical = settings.musical;
    a.surgical = settings.surgical;
    return a;
}

CorrectionTerms staticAndShapeTerms (const CorrectionAmounts& a,
                                     const CorrectionBand& band,
                                     float& trend,
                                     float& previousDifference,
                                     float limitedDifference) noexcept
{
    CorrectionTerms terms;
    const auto envelopeDiff = band.envelope - band.level;

    // Static term: the envelope toward the reference, as far as Follow leaves it to.
    const auto s = (band.alignedReference - band.envelope) * (1.0f - a.follow);
    const auto limit = a.musical ? 1.0f
                                 : (s > 0.0f ? band.staticBoostLimit : band.staticCutLimit) * (a.surgical ? 0.6f : 1.0f);
    const auto k = (s > 0.0f ? a.recover : a.tame) * a.strongest;
    // A weak strength is lifted toward the whole distance and a strong one is held by the limit: k
    // 0.5 with limit 1.5 gives 0.75, k 0.8 with limit 2 gives 1, and k 2 with limit 0.6 gives 1.2.
    terms.staticTerm = s * std::min (std::max (1.0f, k), limit * k);

    // A difference that keeps its sign since the last frame moves trend toward 1; a flip or a zero
    // moves it toward 0. The old difference is replaced below, so a band must pass here just once
    // per frame.
    const auto persist = previousDifference * envelopeDiff > 0.0f ? 1.0f : 0.0f;
    trend += (persist - trend) * a.trendRate;
    previousDifference = envelopeDiff;

    const auto trendFactor = a.musical ? std::min (1.0f, 0.65f + 0.35f * std::max (trend, 0.0f)) : 1.0f;
    // Cuts keep half their weight at zero prominence, where boosts vanish.
    const auto cutWeight = 0.5f + 0.5f * band.prominence;

    const auto d = limitedDifference;
    const bool boost = d > 0.0f;
    const auto kd = boost ? a.recover : a.tame * (1.0f + 0.8f * band.sensitivity);
    const auto base = boost ? d * a.recover * band.prominence : d * kd * cutWeight;
    // Until the cap is reached, the lift of a weak strength cancels kd: a surgical boost with
    // recover 0.5 and strongest 1 gets a multiplier of 2, while the ordinary cap of 1.5 leaves
    // 0.75 of the weighted deviation.
    const auto m = strengthMultiplier (kd, a.strongest, boost ? boostCapOf (a) : cutCapOf (a, band));
    terms.shapeTerm = trendFactor * squareWeight (d) * base * agreementOf (band) * m * a.shape;
    return terms;
}

float compressDeviation (const CorrectionBand& band, const CorrectionTerms& terms) noexcept
{
    // An envelope of -20 dB over a compress level of -26 dB, with 4 dB already corrected, leaves 2
    // dB.
    return band.envelope - band.compressLevel - terms.shapeTerm - terms.staticTerm;
}

void addCompressTerm (const CorrectionAmounts& a, const CorrectionBand& band, float limitedDeviation, CorrectionTerms& terms) noexcept
{
    const auto e = limitedDeviation;
    const bool boost = e > 0.0f;
    const auto ke = boost ? a.recover : a.tame;
    const auto base = boost ? e * a.recover * band.prominence : e * a.tame * (0.5f + 0.5f * band.prominence);
    const auto m = strengthMultiplier (ke, a.strongest, boost ? boostCapOf (a) : cutCapOf (a, band));
    // Weighted like the shape term, but without trend and sensitivity.
    terms.compressTerm = agreementOf (band) * squareWeight (e) * base * m * a.compress;
}

CorrectionTerms correctionTerms (const CorrectionAmounts& a,
                                 const CorrectionBand& band,
                                 float& trend,
                                 float& previousDifference) noexcept
{
    auto terms = staticAndShapeTerms (a, band, trend, previousDifference, softLimit (band.envelope - band.level));
    addCompressTerm (a, band, softLimit (compressDeviation (band, terms)), terms);
    return terms;
}

float limitCorrection (const CorrectionAmounts& a,
                       const CorrectionTerms& terms,
                       const CorrectionBand& band,
                       float boostCap,
                       const BoostGuard& guard,
                       float mask) noexcept
{
    // The boost cap does not hold the static term: 6 dB static plus 20 dB of the others under a
    // cap of 12 dB makes 18 dB.
    auto v = terms.staticTerm + std::clamp (terms.shapeTerm + terms.compressTerm, -18.0f, boostCap);

    if (v > 0.0f)
    {
        // Bands far below the loudest one are not boosted out of the noise.
        const auto range = a.musical ? 50.0f : 70.0f;
        // The fade is 15 dB wide: outside musical mode the full boost lasts to 55 dB below the
        // loudest band and ends at 70 dB, so 65 dB below leaves a third.
        v *= std::clamp ((band.level - guard.loudestLevel + range) / 15.0f, 0.0f, 1.0f);

        if (guard.lowBoostGuard > 0.0f)
        {
            const auto farBelow = guard.lowBoostGuard * smoothstep ((band.alignedReference - band.level - 24.0f) / 12.0f);
            // The stronger of the two guards counts, not their sum. lowBoostGuard scales only
            // farBelow; the transient acts in full wherever that guard is above zero.
            v *= 1.0f - std::max (guard.transient, farBelow);
        }
    }

    return std::clamp (v * mask, -18.0f, 18.0f);
}

float blendSpreads (bool musical, float narrow, float wide, float broad) noexcept
{
    // From 8 dB on the full rate applies: outside musical mode a boost of 8 dB with wide at 4
    // becomes 6, while a cut of -8 dB with wide at -4 becomes -7.6.
    const auto rate = narrow > 0.0f ? (musical ? 1.0f : 0.5f) : (musical ? 0.3f : 0.1f);
    const auto w = std::clamp (rate * smoothstep (std::min (1.0f, std::abs (narrow) / 8.0f)), 0.0f, 1.0f);
    auto v = narrow + (wide - narrow) * w;

    if (musical)
        v += 0.25f * (v - broad); // sharpen against the broadest shape

    return v;
}

void removeMaskedMean (std::span<float> correction, std::span<const float> mask, std::span<const float> levelWeight) noexcept
{
    float sum = 0.0f, weightSum = 0.0f;

    for (size_t i = 0; i < correction.size(); ++i)
    {
        sum += levelWeight[i] * mask[i] * correction[i];
        weightSum += levelWeight[i] * mask[i];
    }

    // The floor keeps an all-zero mask from dividing by zero.
    const auto mean = sum / std::max (weightSum, 1.0e-6f);

    for (size_t i = 0; i < correction.size(); ++i)
        correction[i] -= mask[i] * mean;
}

float loudnessIncreaseDb (std::span<const float> compressLevel,
                          std::span<const float> correction,
                          std::span<const float> nodeResponse,
                          std::span<const float> erbWidthHz) noexcept
{
    double num = 0.0, den = 0.0;
    constexpr double tenthOfLn10 = 0.23025850929940458; // 10^(x / 10) = e^(x ln 10 / 10), cheaper than pow

    for (size_t i = 0; i < correction.size(); ++i)
    {
        // The filters never realise more than their clamp, so stacked nodes must not count beyond it.
        const auto applied = std::clamp (correction[i] + nodeResponse[i], -maxCorrectionDb, maxCorrectionDb);
        num += erbWidthHz[i] * std::exp (tenthOfLn10 * (double) (compressLevel[i] + applied));
        den += erbWidthHz[i] * std::exp (tenthOfLn10 * (double) compressLevel[i]);
    }

    // Without measurable power there is no ratio to take, so silence counts as no change.
    return num > 1.0e-20 && den > 1.0e-20 ? (float) (10.0 * std::log10 (num / den)) : 0.0f;
}

void applyCorrectionLaw (BandState& state, const EngineSettings& settings, std::span<const float> controlTransient, float dt) noexcept
{
    const auto amounts = makeCorrectionAmounts (settings, state.levelGate, dt);
    const auto n = state.level.size();

    // The terms as correctionTerms works them out, with the soft limits of all bands at once.
    auto& limited = state.shapeCorrection;
    // limited shares its storage with shapeCorrection: each entry must be read for its band before
    // that band's shape term overwrites it.
    for (size_t i = 0; i < n; ++i)
        limited[i] = (state.smoothedEnvelope[i] - state.level[i]) / 9.0f;
    vec::hyperbolicTangents (limited.data(), limited.data(), (int) n);

    // Until the compress terms are written, this array holds scaled deviations, not a correction.
    auto& limitedCompress = state.compressCorrection;
    for (size_t i = 0; i < n; ++i)
    {
        const auto band = bandAt (state, i);
        const auto terms = staticAndShapeTerms (amounts, band, state.trend[i], state.previousDifference[i], 9.0f * limited[i]);
        state.staticCorrection[i] = terms.staticTerm;
        state.shapeCorrection[i] = terms.shapeTerm;
        limitedCompress[i] = compressDeviation (band, terms) / 9.0f;
    }
    vec::hyperbolicTangents (limitedCompress.data(), limitedCompress.data(), (int) n);

    for (size_t i = 0; i < n; ++i)
    {
        CorrectionTerms terms { state.staticCorrection[i], state.shapeCorrection[i], 0.0f };
        addCompressTerm (amounts, bandAt (state, i), 9.0f * limitedCompress[i], terms);
        state.compressCorrection[i] = terms.compressTerm;
    }

    // Input and output are the same curve here, so the kernel has to work in place.
    if (amounts.musical)
        state.compressKernel.smooth (state.compressCorrection, state.compressCorrection);

    // The loudest level needs a full pass of its own, because the boost fade of each band depends
    // on it.
    BoostGuard guard;
    for (size_t i = 0; i < n; ++i)
        guard.loudestLevel = std::max (guard.loudestLevel, state.level[i]);

    for (size_t i = 0; i < n; ++i)
    {
        guard.lowBoostGuard = state.lowBoostGuard[i];
        guard.transient = controlTransient[i];
        const CorrectionTerms terms { state.staticCorrection[i], state.shapeCorrection[i], state.compressCorrection[i] };
        state.correction[i] = limitCorrection (amounts, terms, bandAt (state, i), state.boostCap[i], guard, state.mask[i]);
    }

    (amounts.musical ? state.musicalSpreadKernel : state.linearSpreadKernel).smooth (state.correction, state.narrowSpread);
    // All three spreads read the unsmoothed correction, so it must stay intact until the last one
    // is done.
    state.wideSpreadKernel.smooth (state.correction, state.wideSpread);
    state.broadSpreadKernel.smooth (state.correction, state.broadSpread);

    for (size_t i = 0; i < n; ++i)
        state.smoothedCorrection[i] = blendSpreads (amounts.musical, state.narrowSpread[i], state.wideSpread[i], state.broadSpread[i]);

    if (settings.autoGain)
        removeMaskedMean (state.smoothedCorrection, state.mask, state.levelWeight);

    // Spreading carries correction into masked bands and can be sharpened beyond the limit, so
    // mask and limit are applied once more.
    for (size_t i = 0; i < n; ++i)
        state.smoothedCorrection[i] = std::clamp (state.smoothedCorrection[i] * state.mask[i], -maxCorrectionDb, maxCorrectionDb);

    state.loudnessIncrease = loudnessIncreaseDb (state.compressLevel, state.smoothedCorrection, state.nodeResponse, state.erbWidthHz);
}
} // namespace ov
