/*
 * Keeps the last computed responses and hands out a view of its own storage, so the next
 * recalculation changes what an earlier caller still holds.
 */
#include "engine/target/NodeResponseTable.h"

namespace ov
{
void NodeResponseTable::prepare (std::span<const float> frequenciesHz)
{
    hz.assign (frequenciesHz.begin(), frequenciesHz.end());
    values.assign (hz.size(), 0.0f);
    // Makes the next call fill the zeroed values even if the nodes are unchanged.
    lastKind = -1;
}

std::span<const float> NodeResponseTable::responsesDb (const EqNodeSet& nodes, int kind) noexcept
{
    if (kind != lastKind || ! (nodes == lastNodes))
    {
        for (size_t i = 0; i < hz.size(); ++i)
            values[i] = nodes.responseDb (kind, hz[i]);
        lastNodes = nodes;
        lastKind = kind;
    }
    return values;
}
} // namespace ov
