#include "engine/analysis/BandState.h"
#include "engine/analysis/BandGrid.h"
#include "engine/core/CurveRamps.h"
#include "engine/core/ErbScale.h"

#include <algorithm>
#include <cmath>

namespace ov
{
void BandState::prepare (const BandGrid& controlGrid)
{
    grid = &controlGrid;
    numBands = controlGrid.numBands;
    const auto n = (size_t) numBands;

    for (auto* curve : { &smoothedEnvelope, &alignedReference, &target, &smoothedCorrection, &correction, &nodeResponse, &level, &fastLevel, &shortLevel, &compressLevel, &linearLevel, &spreadUp, &spreadDown, &narrowSpread, &wideSpread, &broadSpread, &rawReference, &contextLevel, &previousDifference, &staticCorrection, &shapeCorrection, &compressCorrection, &sensitivity, &reference, &neutralReference, &lowBoostGuard })
        curve->assign (n, 0.0f);
    for (auto* curve : { &trend, &prominence, &mask, &levelWeight, &erbWidthHz, &staticBoostLimit, &staticCutLimit, &cutEmphasis })
        curve->assign (n, 1.0f);
    boostCap.assign (n, 10.0f);
    nodeTable.prepare ({ controlGrid.centreHz.data(), n });

    prepareLimits();

    auto erbStep = numBands >= 2 ? (controlGrid.erbPos.back() - controlGrid.erbPos.front()) / (float) (numBands - 1) : 1.0f;
    if (erbStep <= 0.05f)
        erbStep = 0.05f;
    prepareKernels (erbStep);

    // Masking falls by 15 dB per ERB towards higher bands and by 27 dB per ERB towards lower ones.
    spreadDecayUp = std::pow (10.0f, -15.0f * erbStep / 10.0f);
    spreadDecayDown = std::pow (10.0f, -27.0f * erbStep / 10.0f);

    prepareWeights();

    referencePhon = -1.0f;
    maskLowHz = maskHighHz = -1.0f;
    levelGate = 0.0f;
    updateReference (0.0f, 0.5f);
    neutralReference = reference;

    // The mask for the full range with no cuts.
    maskLowHz = 20.0f;
    maskHighHz = 20000.0f;
    maskLowCutHz = maskHighCutHz = 0.0f;
    std::fill (mask.begin(), mask.end(), 1.0f);
}

void BandState::prepareLimits()
{
    for (size_t i = 0; i < (size_t) numBands; ++i)
    {
        const auto f = std::max (grid->centreHz[i], 1.0f);
        const auto a = std::log2 (f / 3000.0f);
        const auto b = std::log2 (f / 11000.0f) / 0.5405684f; // log2 (16000 / 11000)
        const auto d = std::log2 (f / 600.0f) / 1.3219281f; // log2 (2.5)

        // Static boosts may reach twice as far up to 11 kHz; cuts are held back at the bottom and
        // allowed more at the top.
        staticBoostLimit[i] = 2.0f - std::clamp (b, 0.0f, 1.0f);
        const auto top = std::clamp (a, 0.0f, 1.0f);
        const auto bottom = 1.0f - std::clamp (d, 0.0f, 1.0f);
        staticCutLimit[i] = (1.0f + 3.0f * top) * (1.0f - 0.5f * bottom);
        cutEmphasis[i] = (1.0f + 0.5f * top) * (1.0f - 0.25f * bottom);
    }
}

void BandState::prepareKernels (float erbStep)
{
    // Widths in ERB; the narrow ones scale with the band count, relative to 48 bands.
    const auto c = std::pow (48.0f / (float) numBands, 0.4f);
    const struct
    {
        GaussianKernel& kernel;
        float widthErb;
    } kernels[] = {
        { levelKernel, 0.8f * c },
        { envelopeKernel, 3.5f },
        { musicalSpreadKernel, 0.55f * c },
        { wideSpreadKernel, 2.2f },
        { broadSpreadKernel, 4.0f },
        { referenceKernel, 2.5f },
        { linearSpreadKernel, 0.22f * c },
        { contextKernel, 9.0f },
        { compressKernel, 1.6f },
    };

    for (const auto& k : kernels)
    {
        k.kernel.prepare (numBands);
        k.kernel.setWidth (k.widthErb / erbStep);
    }
}

void BandState::prepareWeights()
{
    levelWeightSum = 0.0f;
    for (size_t i = 0; i < (size_t) numBands; ++i)
    {
        // The extremes count less in level means.
        const auto f = grid->centreHz[i];
        levelWeight[i] = f < 50.0f ? 0.2f : f < 100.0f  ? 0.6f
                                        : f <= 12000.0f ? 1.0f
                                        : f <= 15000.0f ? 0.6f
                                                        : 0.2f;
        levelWeightSum += levelWeight[i];

        erbWidthHz[i] = erbBandwidthHz (f);
        lowBoostGuard[i] = 1.0f - smoothstep (std::log2 (std::max (f, 1.0f) / 200.0f));
    }
}
} // namespace ov
