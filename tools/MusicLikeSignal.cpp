/*
 * Synthesises a four-second stereo loop one sample at a time: oscillators and a shared noise
 * source are shaped by decays timed from the start of the beat, filtered, and mixed straight into
 * the buffer. Phases and filter states carry over from sample to sample, so the samples must be
 * computed in order. The noise comes from a generator seeded by the caller.
 */
#include "MusicLikeSignal.h"

#include <array>
#include <cmath>

namespace host
{
namespace
{
    constexpr double twoPi = 6.283185307179586;
    constexpr double beatSeconds = 0.5;
    constexpr int beatsPerLoop = 8;

    // A naive saw is bright enough here; its aliasing is far below the mix.
    double saw (double phase) { return 2.0 * (phase - std::floor (phase)) - 1.0; }

    // A one-pole low-pass: the state moves towards the input by the given fraction, so at 0.02 a
    // step from 0 to 1 yields 0.02, then 0.0396. The fraction is per sample, so the cut-off rises
    // with the sample rate.
    struct OnePole
    {
        double process (double x, double coefficient) { return state += coefficient * (x - state); }
        double state = 0;
    };

    double midiHz (int note) { return 440.0 * std::pow (2.0, (note - 69) / 12.0); }
} // namespace

juce::AudioBuffer<float> makeMusicLikeSignal (double sampleRate, juce::int64 seed)
{
    // The loop is a whole number of rounded beats, so beat stays within 0 to 7 and change within 0
    // to 3, the range of the note tables.
    const int beatLength = (int) std::lround (beatSeconds * sampleRate);
    const int numSamples = beatLength * beatsPerLoop;
    juce::AudioBuffer<float> buffer (2, numSamples);
    juce::Random random (seed);

    // One bass note and one chord per bar half: A minor, F, C, G.
    const std::array<int, 4> bassNotes { 45, 41, 48, 43 };
    const std::array<std::array<int, 3>, 4> chords { { { 69, 72, 76 }, { 65, 69, 72 }, { 67, 72, 76 }, { 67, 71, 74 } } };

    OnePole bassTone, chordTone, hatHigh, snareBody;
    double kickPhase = 0, bassPhase = 0;
    std::array<double, 3> chordPhases {};

    for (int i = 0; i < numSamples; ++i)
    {
        const int beat = i / beatLength;
        const double inBeat = (i % beatLength) / sampleRate;
        const double inEighth = std::fmod (inBeat, beatSeconds / 2.0);
        const int change = beat / 2;
        const double loopPosition = (double) i / numSamples;

        // The pitch falls from 155 Hz towards 45 Hz within the beat. Summing the phase keeps the
        // sine continuous while its frequency moves.
        kickPhase += (45.0 + 110.0 * std::exp (-inBeat * 35.0)) / sampleRate;
        const double kick = 0.9 * std::sin (twoPi * kickPhase) * std::exp (-inBeat * 9.0);

        const double noise = random.nextDouble() * 2.0 - 1.0;
        const double snare = (beat % 2 == 1) ? (0.5 * snareBody.process (noise, 0.35) + 0.25 * std::sin (twoPi * 190.0 * inBeat)) * std::exp (-inBeat * 14.0) : 0.0;
        // Noise minus its low-passed copy leaves the highs. The decay restarts every 0.25 s, twice
        // a beat.
        const double hat = 0.22 * (noise - hatHigh.process (noise, 0.6)) * std::exp (-inEighth * 70.0);

        bassPhase += midiHz (bassNotes[(size_t) change]) / sampleRate;
        const double bass = 0.35 * bassTone.process (saw (bassPhase), 0.02) * (0.6 + 0.4 * std::exp (-std::fmod (inBeat, beatSeconds / 2.0) * 6.0));

        double chord = 0;
        for (size_t v = 0; v < chordPhases.size(); ++v)
        {
            // The voices are detuned by 0, 0.2 and 0.4 %.
            chordPhases[v] += midiHz (chords[(size_t) change][v]) * (1.0 + 0.002 * (double) v) / sampleRate;
            chord += saw (chordPhases[v]);
        }
        // The sweep runs once a loop, so the loop joins without a jump.
        const double sweep = 0.03 + 0.25 * (0.5 - 0.5 * std::cos (twoPi * loopPosition));
        chord = 0.12 * chordTone.process (chord, sweep);

        const double centre = kick + snare + bass;
        // Hats lean right and chords left, so the channels differ; the rest is equal in both.
        buffer.setSample (0, i, (float) (centre + 0.8 * hat + 1.1 * chord));
        buffer.setSample (1, i, (float) (centre + 1.1 * hat + 0.8 * chord));
    }

    // The loop's end meets the next kick's attack without a click.
    const int fade = juce::jmin (256, numSamples / 4);
    for (int ch = 0; ch < 2; ++ch)
        buffer.applyGainRamp (ch, 0, fade, 0.0f, 1.0f);
    return buffer;
}
} // namespace host
