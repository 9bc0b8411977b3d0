#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace host
{
// Stereo pink noise with a resonant bump near 2.5 kHz, about -20 dBFS RMS: a signal whose
// tonal balance has something to correct. The same seed gives the same samples.
juce::AudioBuffer<float> makeTestSignal (double sampleRate, double seconds, int numChannels = 2, juce::int64 seed = 1);

struct Level
{
    float rmsDb;
    float peakDb;
};

// Over all channels; -200 dB for silence.
Level measureLevel (const juce::AudioBuffer<float>& buffer);
} // namespace host
