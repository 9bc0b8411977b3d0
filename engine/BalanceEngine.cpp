#include "engine/BalanceEngine.h"

#include <algorithm>
#include <cmath>

namespace ov
{
void BalanceEngine::prepare (double rate, int, int channels)
{
    sampleRate = rate;
    numChannels = channels <= 1 ? 1 : 2;
    shortDelay = (int32_t) std::lround (rate * 4.0 * 0.001);
    firHalfLength = (int32_t) std::lround (rate * 100.0 * 0.001);
    limiter.prepare (rate, 32 * std::max (1, (int) std::lround (0.03 * rate / 32.0)), settings.variant, settings.ceilingDb);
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
    limiter.setStateDirectly (settings.limiter, settings.variant);
}

void BalanceEngine::reset()
{
    switchState = 0;
    limiter.switchRunning = false;
}

void BalanceEngine::process (float* const*, int, int) {}
} // namespace ov
