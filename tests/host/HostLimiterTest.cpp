/*
 * Renders several seconds of audio through the loaded plug-in and measures how its limiter and
 * correction behave over time. Each render sets parameters, prepares, runs the whole signal in
 * fixed blocks and releases. Most verdicts compare two renders, such as one variant with another
 * or a disturbed input with an undisturbed one, so they hold no stored output levels. The measured
 * figures are printed too, which shows how close a passing run came to its limit.
 */
#include "../engine/TestSignals.h"
#include "BandLevels.h"
#include "HostFixture.h"
#include "TestSignal.h"

#include <cstdio>
#include <functional>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// Fills the whole of channel 0 before channel 1, so a generator has to compute its value from the
// index and not carry a running phase from call to call.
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
    // The right channel has its own seed. With the same noise on both sides there would be no side
    // signal for the M/S mode to work on.
    const auto left = testsignals::noise (rms, (int) (seconds * rate), seed), right = testsignals::noise (rms, (int) (seconds * rate), seed + 1);
    return stereoFrom ([&] (int ch, int i)
                       { return (ch == 0 ? left : right)[(size_t) i]; },
                       seconds);
}

// Takes the buffer by value, so the caller's signal stays as it was and can be reused at another
// level.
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
    // A period is 48000 / 441 = 108.84 samples, not a whole number, so the edges fall at changing
    // places between samples. Full-scale jumps make the interpolated peak rise above the sample
    // values.
    const auto squareWave = [] (int, int i)
    { return std::fmod (i * 441.0 / rate, 1.0) < 0.5 ? 1.0f : -1.0f; };
    const auto sweep = [seconds] (int, int i)
    {
        // Logarithmic, 20 Hz to 20 kHz.
        const double k = std::log (1000.0) / seconds, t = i / rate;
        // The phase is the integral of 20 x exp (k t), so the frequency starts at 20 Hz and
        // reaches 20 x 1000 Hz at the end. Putting the momentary frequency straight into sin (2 pi
        // f t) would sweep too far.
        return (float) std::sin (2.0 * std::numbers::pi * 20.0 * (std::exp (k * t) - 1.0) / k);
    };
    std::vector<PeakSignal> signals;
    signals.push_back ({ "pink noise -6 dBFS RMS", gained (host::makeTestSignal (rate, seconds), 14.0f) });
    signals.push_back ({ "square 441 Hz 0 dBFS", stereoFrom (squareWave, seconds) });
    signals.push_back ({ "sweep 0 dBFS", stereoFrom (sweep, seconds) });
    signals.push_back ({ "noise +20 dBFS RMS", whiteNoise (10.0f, seconds, 3) });
    return signals;
}

// Peak and level figures of one render; the share is a fraction from 0 to 1 and is turned into per
// cent when printed.
struct TruePeaks
{
    double worstDb; // the loudest 10 ms window
    double shareOverZero; // of the windows above 0 dBTP
    double rmsDb;
};

// Both channels, 4x oversampled by the tests' own interpolator, in 10 ms windows.
TruePeaks measureTruePeaks (const juce::AudioBuffer<float>& audio)
{
    // This is 10 ms at 48 kHz only and has to change along with rate.
    constexpr int window = 480;
    std::vector<double> peaks ((size_t) audio.getNumSamples(), 0.0);
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
    {
        const auto* x = audio.getReadPointer (ch);
        const auto channel = testsignals::truePeaks4x (std::vector<float> (x, x + audio.getNumSamples()));
        // Keeps the louder channel at each position, so a window counts once even if both channels
        // exceed the limit.
        for (size_t i = 0; i < peaks.size(); ++i)
            peaks[i] = std::max (peaks[i], channel[i]);
    }

    int windows = 0, over = 0;
    double worst = 0.0;
    // An incomplete window at the end is left out. Six seconds give 600 windows, so 3 of them over
    // 0 dBTP make a share of 0.005.
    for (size_t start = 0; start + window <= peaks.size(); start += window)
    {
        const auto peak = *std::max_element (peaks.begin() + (long) start, peaks.begin() + (long) start + window);
        worst = std::max (worst, peak);
        ++windows;
        over += peak > 1.0 ? 1 : 0;
    }
    // The lower bound of 1 avoids a division by zero for audio shorter than one window.
    return { testsignals::gainToDb (worst), (double) over / std::max (windows, 1), host::measureLevel (audio).rmsDb };
}

void setUsersSettings (HostTest& test)
{
    // Variant and ceiling are left to the tests, which change them between renders.
    test.set ("shape", "50");
    test.set ("compress", "50");
    test.set ("limiter", "1");
    test.set ("stereomode", "M/S");
}
} // namespace

// With no latency to look ahead, Live still holds the true peak between samples, within half a
// decibel of what Standard's look-ahead achieves, on signals made to overshoot. The look-ahead
// variants keep the output's true peak under 0 dBTP.
TEST_F (HostTest, LiveLimiterHoldsTheTruePeakNearStandards)
{
    setUsersSettings (*this);
    const auto signals = peakSignals (6.0);
    // The order matters below: the first two are held to 0 dBTP, and the third is compared with
    // the first.
    const char* const variants[] { "Standard", "Master", "Live" };

    std::printf ("%-24s %7s | dBTP of the loudest 10 ms (windows over 0 dBTP, RMS dBFS)\n", "signal", "ceiling");
    for (const auto* ceiling : { "0", "-1", "-6", "-20" })
        for (const auto& signal : signals)
        {
            std::printf ("%-24s %7s |", signal.name, ceiling);
            TruePeaks peaks[3];
            for (size_t v = 0; v < 3; ++v)
            {
                set ("variant", variants[v]);
                set ("ceiling", ceiling);
                // Prepared anew for each variant and ceiling, after the parameters are set, so
                // that each measurement covers one playback with one group of settings.
                plugin().prepareToPlay (rate, blockSize);
                peaks[v] = measureTruePeaks (host::render (plugin(), signal.audio, blockSize));
                plugin().releaseResources();
                std::printf (" %s %6.2f (%4.1f %%, %6.2f)", variants[v], peaks[v].worstDb, 100.0 * peaks[v].shareOverZero, peaks[v].rmsDb);
            }
            std::printf ("\n");
            for (size_t v = 0; v < 2; ++v)
                EXPECT_LE (peaks[v].worstDb, 0.0) << variants[v] << ", " << signal.name << ", ceiling " << ceiling;
            // With Standard peaking at -0.8 dBTP, for example, Live may reach -0.3.
            EXPECT_LE (peaks[2].worstDb, peaks[0].worstDb + 0.5) << signal.name << ", ceiling " << ceiling;
        }
}

// A fade or breakdown after a limited chorus: 4 s of noise at 0 dBFS RMS, then the same noise
// 45 dB down. Two seconds after the drop the quiet part sounds as it does without the loud one
// before it; the make-up gives back only what limiting still takes.
TEST_F (HostTest, QuietPassageAfterALimitedOneComesOutAsOnItsOwn)
{
    setUsersSettings (*this);
    set ("variant", "Master");
    constexpr double seconds = 9.0, dropAt = 4.0;
    const auto noise = host::makeTestSignal (rate, seconds);
    const auto drop = (int) (dropAt * rate);

    const auto renderAt = [&] (const char* ceiling, float loudDb)
    {
        // Everything is turned down by 25 dB, then the first four seconds are raised by loudDb +
        // 25. With 20 the opening ends up 20 dB above the source; with -25 the second gain is 0
        // dB. The part after the drop is therefore the same input in both renders.
        auto input = gained (noise, -25.0f);
        for (int ch = 0; ch < 2; ++ch)
            input.applyGain (ch, 0, drop, testsignals::dbToGain (loudDb + 25.0f));
        set ("ceiling", ceiling);
        plugin().prepareToPlay (rate, blockSize);
        auto out = host::render (plugin(), input, blockSize);
        plugin().releaseResources();
        return out;
    };

    for (const auto* ceiling : { "0", "-1", "-6", "-20" })
    {
        const auto afterLoud = renderAt (ceiling, 20.0f), onItsOwn = renderAt (ceiling, -25.0f);
        // The output lags the input by the latency, so the drop is heard that much later.
        const auto heardFrom = drop + plugin().getLatencySamples();
        constexpr int window = 4800;
        double worst = 0.0;
        std::printf ("ceiling %3s dB, quiet part vs on its own (dB), 100 ms windows from the drop:", ceiling);
        for (int start = heardFrom; start + window <= afterLoud.getNumSamples(); start += window)
        {
            // Uses the louder channel and stops at -200 dB, which keeps the difference finite if a
            // window is silent.
            const auto level = [&] (const juce::AudioBuffer<float>& b)
            { return juce::Decibels::gainToDecibels (std::max (b.getRMSLevel (0, start, window), b.getRMSLevel (1, start, window)), -200.0f); };
            const double difference = level (afterLoud) - level (onItsOwn);
            // Prints one window in five, a figure for each half second.
            if ((start - heardFrom) % (5 * window) == 0)
                std::printf (" %+.1f", difference);
            // The first two seconds are printed but not judged, as the plug-in may still be
            // recovering then.
            if (start >= heardFrom + (int) (2.0 * rate))
                worst = std::max (worst, std::abs (difference));
        }
        std::printf ("; worst from 2 s on %.2f\n", worst);
        EXPECT_LE (worst, 1.0) << "ceiling " << ceiling;
    }
}

// One brief burst below or at the bottom of the spectrum (a DC glitch, a sub-bass hit, a
// blast of noise) in pink noise: ten seconds after it the output's tonal balance is back where
// it is without the burst. Ordinary bass moves it even less.
TEST_F (HostTest, CorrectionForgetsABriefBurstWithinTenSeconds)
{
    setUsersSettings (*this);
    set ("variant", "Standard");
    set ("ceiling", "-1");
    // The latest measurement starts at 4 + 2 + 10 = 16 s and lasts two seconds, so it uses the
    // signal to its very end. A later or longer burst needs a longer signal.
    constexpr double seconds = 18.0, burstAt = 4.0;
    const auto program = host::makeTestSignal (rate, seconds);
    const auto from = (int) (burstAt * rate);

    struct Burst
    {
        const char* name;
        double length;
        std::function<float (int, int)> sample; // channel, samples into the burst
        double allowedDb;
    };
    // Has to last as long as the burst that reads it, since samples are fetched by index.
    const auto blast = whiteNoise (10.0f, 2.0, 9);
    // The inner lambda copies hz and amplitude, because it is called long after this one has
    // returned.
    const auto sine = [] (double hz, float amplitude)
    { return [=] (int, int i)
      { return amplitude * (float) std::sin (2.0 * std::numbers::pi * hz * i / rate); }; };
    const Burst bursts[] {
        { "DC at 1e4, 20 ms", 0.02, [] (int, int)
          { return 1.0e4f; },
          1.0 },
        { "30 Hz sine at +20 dBFS, 2 s", 2.0, sine (30.0, 10.0f), 1.0 },
        { "noise at +20 dBFS RMS, 2 s", 2.0, [&] (int ch, int i)
          { return blast.getSample (ch, i); },
          1.0 },
        { "50 Hz sine at -6 dBFS, 2 s", 2.0, sine (50.0, 0.5f), 0.3 },
        { "30 Hz sine at 0 dBFS, 2 s", 2.0, sine (30.0, 1.0f), 0.3 },
    };

    const auto balanceAt = [&] (const juce::AudioBuffer<float>& input, double at)
    {
        plugin().prepareToPlay (rate, blockSize);
        const auto out = host::render (plugin(), input, blockSize);
        plugin().releaseResources();
        // Two seconds from the given time; the band filters settle on half a second before.
        const auto start = (int) ((at - 0.5) * rate);
        // Both renders are cut at the same place, so the plug-in's latency does not affect their
        // difference.
        juce::AudioBuffer<float> slice (2, (int) (2.5 * rate));
        for (int ch = 0; ch < 2; ++ch)
            slice.copyFrom (ch, 0, out, ch, start, slice.getNumSamples());
        return host::octaveLevelsDb (slice, rate, (int) (0.5 * rate));
    };

    for (const auto& burst : bursts)
    {
        auto input = program;
        const auto length = (int) (burst.length * rate);
        // The burst is added on top of the programme, which goes on underneath; 20 ms come to 960
        // samples.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                input.addSample (ch, from + i, burst.sample (ch, i));
        const double at = burstAt + burst.length + 10.0;
        // The undisturbed programme is measured again for each burst because the time depends on
        // the burst's length: 14.02 s after the short one, 16 s after the others.
        const auto with = balanceAt (input, at), without = balanceAt (program, at);

        double moved = 0.0;
        std::printf ("%-28s octave bands 63 Hz..16 kHz, 10 s after (dB):", burst.name);
        for (size_t b = 0; b < with.size(); ++b)
        {
            std::printf (" %+.2f", with[b] - without[b]);
            moved = std::max (moved, std::abs (with[b] - without[b]));
        }
        std::printf ("\n");
        EXPECT_LT (moved, burst.allowedDb) << burst.name;
    }
}
