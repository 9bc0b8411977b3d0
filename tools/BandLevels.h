#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace host
{
// Octave-band centres from 63 Hz to 16 kHz.
const std::vector<double>& octaveCentres();

// The level of each octave band (dB, channels summed) from a sample on: a coarse picture of
// the tonal balance, to show what the correction changed.
std::vector<double> octaveLevelsDb (const juce::AudioBuffer<float>& audio, double sampleRate, int fromSample);
} // namespace host
