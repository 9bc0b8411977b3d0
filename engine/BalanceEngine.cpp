#include "engine/BalanceEngine.h"

namespace ov
{
void BalanceEngine::prepare (double rate, int, int)
{
    sampleRate = rate;
}

void BalanceEngine::reset() {}

void BalanceEngine::process (float* const*, int, int) {}
} // namespace ov
