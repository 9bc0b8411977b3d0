#pragma once

#include "engine/EngineSettings.h"

#include <span>
#include <vector>

namespace ov
{
// The summed response of the nodes acting on one channel kind at a fixed list of frequencies.
// Frames nearly always see the nodes of the frame before, so it is worked out again only when
// the nodes or the kind changed.
struct NodeResponseTable
{
    void prepare (std::span<const float> frequenciesHz);

    std::span<const float> responsesDb (const EqNodeSet& nodes, int kind) noexcept;

    std::vector<float> hz, values;
    EqNodeSet lastNodes {};
    int lastKind = -1; // none yet
};
} // namespace ov
