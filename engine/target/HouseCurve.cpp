/*
 * Adds smooth ramps in log frequency to a high shelf read from a table, all in dB. The table is
 * filled during static initialisation, so a curve call interpolates instead of working out a
 * filter response.
 */
#include "engine/target/HouseCurve.h"

#include "engine/core/CurveRamps.h"
#include "engine/EngineSettings.h"

#include <algorithm>
#include <cmath>

namespace ov
{
namespace
{
    std::array<float, houseShelfPoints> initHouseShelfTable()
    {
        std::array<float, houseShelfPoints> table {};

        EqNode shelf;
        shelf.type = EqNode::highShelf;
        shelf.freqHz = 6250.0f;
        shelf.gainDb = -3.5f;
        shelf.q = 0.75f;

        for (int i = 0; i < houseShelfPoints; ++i)
            table[(size_t) i] = shelf.responseDb (10.0f * std::pow (3000.0f, (float) i / (float) (houseShelfPoints - 1)));

        return table;
    }

    const std::array<float, houseShelfPoints> houseShelfValues = initHouseShelfTable();

    float shelfDb (float hz) noexcept
    {
        constexpr float log2Of3000 = 11.55074691772461f;
        const auto x = hz > 30000.0f ? 3000.0f : std::max (10.0f, hz) / 10.0f;
        const auto pos = std::log2 (x) / log2Of3000 * (float) (houseShelfPoints - 1);
        // Stopping at the last point but one keeps k + 1 in the table: at 30 kHz pos is 1023, k is
        // 1022 and the fraction of 1 picks the last value.
        const auto k = std::clamp ((int) std::floor (pos), 0, houseShelfPoints - 2);
        const auto& t = houseShelfValues;
        return t[(size_t) k] + (pos - (float) k) * (t[(size_t) k + 1] - t[(size_t) k]);
    }
} // namespace

const std::array<float, houseShelfPoints>& houseShelfTable = houseShelfValues;

float houseCurveDb (float hz) noexcept
{
    // The ramps run from 800 to 2000 Hz (a), 4000 to 7000 (b), 8000 to 12000 (c) and 800 to 2500
    // (d). b takes a's lift away again, while c and d stay and offset 2 dB of the shelf.
    const auto a = std::log2 (hz / 800.0f) / std::log2 (2.5f);
    const auto b = std::log2 (hz / 4000.0f) / std::log2 (1.75f);
    const auto c = std::log2 (hz / 8000.0f) / std::log2 (1.5f);
    const auto d = std::log2 (hz / 800.0f) / std::log2 (3.125f);
    return 0.8f * (smoothstep (a) - smoothstep (b)) + smoothstep (c) + smoothstep (d) + shelfDb (hz);
}

float houseAmount (bool musical, float shape, float compress) noexcept
{
    return musical ? 0.0f : std::clamp (4.0f * std::max (compress, shape), 0.0f, 1.0f);
}
} // namespace ov
