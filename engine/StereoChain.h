#pragma once

#include "engine/analysis/BandAnalyser.h"
#include "engine/analysis/BandState.h"

#include <array>
#include <vector>

namespace ov
{
// One analysis and correction chain: slot 0 and 1 are left and right on the L/R chain, mid and
// side on the M/S chain. With one channel only slot 0 carries signal.
struct StereoChain
{
    using SlotCurves = std::array<std::vector<float>, 2>;

    std::array<BandAnalyser, 2> longAnalysers;
    std::array<BandAnalyser, 2> shortAnalysers;
    std::array<BandState, 2> bandStates;
    SlotCurves slowLevels; // dB, from the long analyser in Musical motion, the short one in Linear
    SlotCurves fastLevels; // dB, short analyser
    SlotCurves shortLevels; // dB, slow levels of the short analyser
    SlotCurves transientWeights;
    SlotCurves curve96; // desired correction at the filter bands, dB: the linear-phase gains
    SlotCurves bellGains; // solved bell gains, dB: the bell bank's gains
    float makeupGain = 1.0f; // linear
    float makeupDb = 0.0f;
    float levelHold = -200.0f;
    float clampedMakeupDb = 0.0f;
    float sideWeight = 1.0f;
};
} // namespace ov
