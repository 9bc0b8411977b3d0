#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace host
{
// Two bars of a stereo band at 120 beats a minute, about -16 dBFS RMS: kick, snare, hi-hats,
// a bass line and chords under a slowly sweeping filter. Its spectrum moves from beat to beat,
// so the analysers, the correction and the meters all keep changing, as with music. The same
// seed gives the same samples; it loops without a seam.
juce::AudioBuffer<float> makeMusicLikeSignal (double sampleRate, juce::int64 seed = 1);
} // namespace host
