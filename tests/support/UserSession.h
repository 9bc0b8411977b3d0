#pragma once

#include <functional>

class OrvaneProcessor;

namespace testsupport
{
// Runs one piece of audio-thread work; a test wraps it in its own checks.
using RealtimeWrap = std::function<void (const std::function<void()>& work)>;

// Plays a prepared processor the way users run it and switch it while it plays: Shape and
// Compress 50 %, the limiter at -1 dB, M/S, Master; then every variant with the limiter on and
// off, L/R and M/S, Bloom, Width and Motion, a Variant change and a limiter toggle every few
// blocks, random values of every other parameter in every block, bypassed calls, pauses in
// playback, a new prepareToPlay, block sizes from 0 to the largest, and all along state restores
// from another thread. Every processBlock call goes through wrap; nothing else does.
void playUserSession (OrvaneProcessor& processor, const RealtimeWrap& wrap);

// The engine on its own, with random settings in every block and the same switches and pauses;
// each setSettings and process call goes through wrap.
void playEngineSession (const RealtimeWrap& wrap);
} // namespace testsupport
