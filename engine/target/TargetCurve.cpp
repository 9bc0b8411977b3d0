/*
 * Turns a slot's band levels into its target curve once per frame. updateTargetCurve refreshes the
 * reference and mask, smooths the levels, and then derives prominence, the aligned reference and
 * the target from them, keeping the results in the BandState. The other functions keep no state of
 * their own: they work on buffers or previous values that the caller passes in. The gate and side
 * weight scale their steps by dt, so their speed does not depend on the frame rate.
 */
#include "engine/target/TargetCurve.h"

#include "engine/analysis/BandGrid.h"
#include "engine/analysis/BandState.h"
#include "engine/core/CurveRamps.h"
#include "engine/EngineSettings.h"
#include "engine/core/VectorKernels.h"

#include <algorithm>
#include <cmath>

namespace ov
{
// The input needs at least two points. The ends of both curves coincide: from 5 to 9 points the
// scale is 0.5, so output 3 sits at 1.5, halfway between inputs 1 and 2.
void resampleCurve (std::span<const float> in, std::span<float> out) noexcept
{
    const auto last = (int) in.size() - 1;
    const auto scale = (float) last / (float) std::max ((int) out.size() - 1, 1);

    for (size_t i = 0; i < out.size(); ++i)
    {
        const auto u = (float) i * scale;
        // The last output has u = last; stopping one point earlier keeps v + 1 in range and the
        // fraction of 1 yields the end value.
        const auto v = std::min ((int) u, last - 1); // u >= 0: truncation is the floor
        out[i] = in[(size_t) v] + (u - (float) v) * (in[(size_t) v + 1] - in[(size_t) v]);
    }
}

namespace
{
    // 10^(dB / 10) as e^(dB ln 10 / 10) through the vector exponential (the same bits on both vector
    // paths): library powers and logarithms per band were a large share of a frame.
    void powersOfDecibels (const float* db, float* out, size_t n) noexcept
    {
        constexpr float tenthOfLn10 = 0.230258509f;
        for (size_t i = 0; i < n; ++i)
            out[i] = tenthOfLn10 * db[i];
        vec::exponentialsAlike (out, out, (int) n);
    }
} // namespace

void powerMeanDb (std::span<const float> a, std::span<const float> b, std::span<float> out) noexcept
{
    // Working in chunks lets small stack buffers serve a curve of whatever length without
    // allocating.
    constexpr size_t chunk = 64;
    float powerA[chunk], powerB[chunk];

    for (size_t start = 0; start < out.size(); start += chunk)
    {
        const auto n = std::min (chunk, out.size() - start);
        powersOfDecibels (a.data() + start, powerA, n);
        powersOfDecibels (b.data() + start, powerB, n);
        // The mean is taken of powers, so the louder side dominates: 0 dB and 10 dB give (1 + 10)
        // / 2 = 5.5, about 7.4 dB, not 5.
        for (size_t i = 0; i < n; ++i)
            powerA[i] = 0.5f * (powerA[i] + powerB[i]);
        vec::decibels (powerA, out.data() + start, (int) n);
    }
}

void computeCorrectionMask (std::span<const float> centreHz,
                            float lowLimitHz,
                            float highLimitHz,
                            float lowCutHz,
                            float highCutHz,
                            std::span<float> mask) noexcept
{
    // A cut frequency of 0 means no cut; without cuts the extra factor per band is skipped.
    const bool anyCut = lowCutHz > 0.0f || highCutHz > 0.0f;

    for (size_t i = 0; i < mask.size(); ++i)
    {
        const auto f = centreHz[i];
        mask[i] = lowLimitFactor (f, lowLimitHz) * (1.0f - highLimitCut (f, highLimitHz));

        if (anyCut)
            mask[i] *= cutNodeFactor (f, lowCutHz, highCutHz);
    }
}

// Two running sums, one in each direction, spread a band's power to its neighbours with a fixed
// loss per band, so the cost grows with the band count and not its square. levelsDb is read again
// at the end and must not share memory with the outputs.
void computeProminence (std::span<const float> levelsDb, float decayUp, float decayDown, const MaskingSpread& out) noexcept
{
    const auto n = levelsDb.size();

    powersOfDecibels (levelsDb.data(), out.linearLevel.data(), n);

    float up = 0.0f;
    // With a decay of 0.5, powers of 1, 0, 0 give 1, 0.5, 0.25.
    for (size_t i = 0; i < n; ++i)
        out.spreadUp[i] = up = up * decayUp + out.linearLevel[i];

    float down = 0.0f;
    for (size_t i = n; i-- > 0;)
        out.spreadDown[i] = down = down * decayDown + out.linearLevel[i];

    // Both sums hold the band itself once; what is left is what its neighbours spread onto it.
    for (size_t i = 0; i < n; ++i)
        out.prominence[i] = std::max ((out.spreadUp[i] - out.linearLevel[i]) + (out.spreadDown[i] - out.linearLevel[i]), 1.0e-12f);
    // prominence holds the masking level in dB for the moment; the floor of 1e-12 set above keeps
    // this logarithm finite for a band without neighbours' power.
    vec::decibels (out.prominence.data(), out.prominence.data(), (int) n);
    // A band at its masking level gets 0, one 6 dB above it 0.5 and one 12 dB above it 1.
    for (size_t i = 0; i < n; ++i)
        out.prominence[i] = smoothstep ((levelsDb[i] - out.prominence[i]) / 12.0f);
}

void alignReference (std::span<const float> reference,
                     std::span<const float> level,
                     std::span<const float> levelWeight,
                     float levelWeightSum,
                     std::span<float> aligned) noexcept
{
    float levelSum = 0.0f, referenceSum = 0.0f;

    for (size_t i = 0; i < aligned.size(); ++i)
    {
        levelSum += levelWeight[i] * level[i];
        referenceSum += levelWeight[i] * reference[i];
    }

    // One offset for the whole curve keeps its shape: means of -30 for the level and 5 for the
    // reference shift it by -35 dB. levelWeightSum must be the sum of these weights and not zero.
    const auto offset = levelSum / levelWeightSum - referenceSum / levelWeightSum;

    for (size_t i = 0; i < aligned.size(); ++i)
        aligned[i] = reference[i] + offset;
}

namespace
{
    void updateMask (BandState& state, const EngineSettings& settings, float lowCutHz, float highCutHz) noexcept
    {
        // Many logarithms: only when a limit moved by half a hertz or a cut frequency changed.
        if (std::abs (settings.lowLimitHz - state.maskLowHz) < 0.5f && std::abs (settings.highLimitHz - state.maskHighHz) < 0.5f
            && lowCutHz == state.maskLowCutHz && highCutHz == state.maskHighCutHz)
            return;

        // Stored only when the mask is rebuilt, so small limit moves add up until they reach half
        // a hertz.
        state.maskLowHz = settings.lowLimitHz;
        state.maskHighHz = settings.highLimitHz;
        state.maskLowCutHz = lowCutHz;
        state.maskHighCutHz = highCutHz;
        computeCorrectionMask (state.grid->centreHz, settings.lowLimitHz, settings.highLimitHz, lowCutHz, highCutHz, state.mask);
    }
} // namespace

// The order matters: the reference must be current before it is aligned, and the smoothed level
// must exist before the envelope, compressor level, context and alignment read it.
void updateTargetCurve (BandState& state,
                        const EngineSettings& settings,
                        const ControlLevels& levels,
                        int kind,
                        float frameDb,
                        float dt) noexcept
{
    state.updateReference (settings.tilt, std::clamp (settings.loudness, 0.0f, 1.0f));

    float lowCutHz = 0.0f, highCutHz = 0.0f;
    settings.nodes.getCutRange (kind, lowCutHz, highCutHz);
    updateMask (state, settings, lowCutHz, highCutHz);

    state.levelKernel.smooth (levels.slow, state.level);
    state.levelKernel.smooth (levels.fast, state.fastLevel);
    state.levelKernel.smooth (levels.shortTerm, state.shortLevel);
    state.envelopeKernel.smooth (state.level, state.smoothedEnvelope);

    // Puts the fast level's distance from the short-term one on top of the slow level: fast -22,
    // short -28 and slow -30 give -24 dB.
    for (size_t i = 0; i < state.level.size(); ++i)
        state.compressLevel[i] = state.fastLevel[i] - state.shortLevel[i] + state.level[i];

    state.contextKernel.smooth (state.level, state.contextLevel);

    // Takes the unsmoothed slow levels, since smoothing would flatten the narrow peaks this is
    // meant to find.
    computeProminence (levels.slow,
                       state.spreadDecayUp,
                       state.spreadDecayDown,
                       { state.linearLevel, state.spreadUp, state.spreadDown, state.prominence });
    alignReference (state.reference, state.level, state.levelWeight, state.levelWeightSum, state.alignedReference);

    // Even at full follow a tenth of the pull towards the reference remains, so the target does
    // not become the music's own envelope.
    const auto follow = 0.9f * std::clamp (settings.follow, 0.0f, 1.0f);

    const auto nodeResponses = state.nodeTable.responsesDb (settings.nodes, kind);
    for (size_t i = 0; i < state.target.size(); ++i)
    {
        state.nodeResponse[i] = nodeResponses[i];
        const auto aligned = state.alignedReference[i];
        // With aligned -40, envelope -30, a follow setting of 0.5 (0.45 here) and a node at +3,
        // the target is -40 + 4.5 + 3 = -32.5 dB.
        state.target[i] = aligned + follow * (state.smoothedEnvelope[i] - aligned) + state.nodeResponse[i];
    }

    state.levelGate = nextLevelGate (state.levelGate, frameDb, dt);
}

// Raising the kept share to the elapsed ticks makes two short frames equal one long one: 0.9 kept
// moves 0.1 in one tick and 1 - 0.81 = 0.19 in two. A dt of zero or less moves nothing.
float frameSmoothingStep (float keptPerTick, float dt) noexcept
{
    // The smoothers were tuned per 512 samples at 48 kHz; dt keeps them rate-independent.
    return 1.0f - std::pow (keptPerTick, std::max (dt, 0.0f) / 0.010666667f);
}

float nextLevelGate (float gate, float frameDb, float dt) noexcept
{
    // A frame at -69 dB aims for 0.5.
    const auto goal = std::clamp ((frameDb + 75.0f) / 12.0f, 0.0f, 1.0f);
    const auto kept = goal > gate ? 0.988f : 0.95f; // opens slowly, closes faster
    return gate + (goal - gate) * frameSmoothingStep (kept, dt);
}

float nextSideWeight (float weight, float sideDb, float midDb, float dt) noexcept
{
    // A side 30 dB below the mid aims for 0.5, and from 24 dB below it the goal is 1.
    const auto goal = std::clamp ((sideDb - midDb + 36.0f) / 12.0f, 0.0f, 1.0f);
    return weight + (goal - weight) * frameSmoothingStep (0.9f, dt);
}
} // namespace ov
