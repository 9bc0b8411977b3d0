#include "engine/BalanceEngine.h"

#include <algorithm>
#include <cmath>

namespace ov
{
void TruePeakLimiter::prepare (double rate)
{
    lookAheadDelay = std::max (8, (int32_t) std::lround (0.001 * rate)) + 49;
}

void BalanceEngine::prepare (double rate, int, int channels)
{
    sampleRate = rate;
    numChannels = channels <= 1 ? 1 : 2;
    shortDelay = (int32_t) std::lround (rate * 4.0 * 0.001);
    firHalfLength = (int32_t) std::lround (rate * 100.0 * 0.001);
    limiter.prepare (rate);
    prepared = true;
    reset();
}

void BalanceEngine::setSettings (const EngineSettings& newSettings)
{
    settings = newSettings;
    settings.variant = std::clamp (settings.variant, 0, 2);

    auto& active = filterSets[(size_t) activeSet];
    active.variant = settings.variant;
    active.midSide = numChannels >= 2 && settings.midSide ? 1 : 0;
    limiter.on = settings.limiter;
}

void BalanceEngine::reset()
{
    switchState = 0;
    limiter.switchRunning = false;
}

void BalanceEngine::process (float* const*, int, int) {}
} // namespace ov
