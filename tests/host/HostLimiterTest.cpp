#include "../engine/TestSignals.h"
#include "HostFixture.h"
#include "TestSignal.h"

#include <cstdio>
#include <functional>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

juce::AudioBuffer<float> stereoFrom (const std::function<float (int, int)>& sample, double seconds)
{
    juce::AudioBuffer<float> buffer (2, (int) (seconds * rate));
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, sample (ch, i));
    return buffer;
}

juce::AudioBuffer<float> whiteNoise (float rms, double seconds, unsigned seed)
{
    const auto left = testsignals::noise (rms, (int) (seconds * rate), seed), right = testsignals::noise (rms, (int) (seconds * rate), seed + 1);
    return stereoFrom ([&] (int ch, int i)
                       { return (ch == 0 ? left : right)[(size_t) i]; },
                       seconds);
}

juce::AudioBuffer<float> gained (juce::AudioBuffer<float> buffer, float db)
{
    buffer.applyGain (testsignals::dbToGain (db));
    return buffer;
}

struct PeakSignal
{
    const char* name;
    juce::AudioBuffer<float> audio;
};

std::vector<PeakSignal> peakSignals (double seconds)
{
    const auto squareWave = [] (int, int i)
    { return std::fmod (i * 441.0 / rate, 1.0) < 0.5 ? 1.0f : -1.0f; };
    const auto sweep = [seconds] (int, int i)
    {
        // Logarithmic, 20 Hz to 20 kHz.
        const double k = std::log (1000.0) / seconds, t = i / rate;
        return (float) std::sin (2.0 * std::numbers::pi * 20.0 * (std::exp (k * t) - 1.0) / k);
    };
    std::vector<PeakSignal> signals;
    signals.push_back ({ "pink noise -6 dBFS RMS", gained (host::makeTestSignal (rate, seconds), 14.0f) });
    signals.push_back ({ "square 441 Hz 0 dBFS", stereoFrom (squareWave, seconds) });
    signals.push_back ({ "sweep 0 dBFS", stereoFrom (sweep, seconds) });
    signals.push_back ({ "noise +20 dBFS RMS", whiteNoise (10.0f, seconds, 3) });
    return signals;
}

struct TruePeaks
{
    double worstDb; // the loudest 10 ms window
    double shareOverZero; // of the windows above 0 dBTP
    double rmsDb;
};

// Both channels, 4x oversampled by the tests' own interpolator, in 10 ms windows.
TruePeaks measureTruePeaks (const juce::AudioBuffer<float>& audio)
{
    constexpr int window = 480;
    std::vector<double> peaks ((size_t) audio.getNumSamples(), 0.0);
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
    {
        const auto* x = audio.getReadPointer (ch);
        const auto channel = testsignals::truePeaks4x (std::vector<float> (x, x + audio.getNumSamples()));
        for (size_t i = 0; i < peaks.size(); ++i)
            peaks[i] = std::max (peaks[i], channel[i]);
    }

    int windows = 0, over = 0;
    double worst = 0.0;
    for (size_t start = 0; start + window <= peaks.size(); start += window)
    {
        const auto peak = *std::max_element (peaks.begin() + (long) start, peaks.begin() + (long) start + window);
        worst = std::max (worst, peak);
        ++windows;
        over += peak > 1.0 ? 1 : 0;
    }
    return { testsignals::gainToDb (worst), (double) over / std::max (windows, 1), host::measureLevel (audio).rmsDb };
}

void setUsersSettings (HostTest& test)
{
    test.set ("shape", "50");
    test.set ("compress", "50");
    test.set ("limiter", "1");
    test.set ("stereomode", "M/S");
}
} // namespace

// With no latency to look ahead, Live still holds the true peak between samples, within half a
// decibel of what Standard's look-ahead achieves, on signals made to overshoot.
TEST_F (HostTest, LiveLimiterHoldsTheTruePeakNearStandards)
{
    setUsersSettings (*this);
    const auto signals = peakSignals (6.0);

    std::printf ("%-24s %8s | %28s | %28s\n", "signal", "ceiling", "Standard dBTP (over 0, RMS)", "Live dBTP (over 0, RMS)");
    for (const auto* ceiling : { "0", "-1", "-6" })
        for (const auto& signal : signals)
        {
            TruePeaks peaks[2];
            for (int v = 0; v < 2; ++v)
            {
                set ("variant", v == 0 ? "Standard" : "Live");
                set ("ceiling", ceiling);
                plugin().prepareToPlay (rate, blockSize);
                peaks[v] = measureTruePeaks (host::render (plugin(), signal.audio, blockSize));
                plugin().releaseResources();
            }
            std::printf ("%-24s %8s | %7.2f (%4.1f %%, %6.2f dB) | %7.2f (%4.1f %%, %6.2f dB)\n", signal.name, ceiling, peaks[0].worstDb, 100.0 * peaks[0].shareOverZero, peaks[0].rmsDb, peaks[1].worstDb, 100.0 * peaks[1].shareOverZero, peaks[1].rmsDb);
            EXPECT_LE (peaks[1].worstDb, peaks[0].worstDb + 0.5) << signal.name << ", ceiling " << ceiling;
        }
}
