#include "../TestSignals.h"
#include "engine/analysis/BandAnalyser.h"
#include "engine/analysis/BandGrid.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

// Slow level per band of a long-window analyser after the signal.
std::vector<float> slowLevelsAfter (const std::vector<float>& x)
{
    ov::BandGrid grid;
    grid.prepare (rate, 1 << 13, 128);
    ov::BandAnalyser analyser;
    analyser.prepare (rate, 13, 1024, grid);
    for (size_t pos = 0; pos < x.size(); pos += 512)
        analyser.pushSamples (x.data() + pos, (int) std::min<size_t> (512, x.size() - pos));
    return analyser.slowDb;
}

double largestRise (const std::vector<float>& with, const std::vector<float>& without)
{
    double rise = 0.0;
    for (size_t b = 0; b < with.size(); ++b)
        rise = std::max (rise, (double) (with[b] - without[b]));
    return rise;
}
} // namespace

// Noise at -30 dBFS RMS with something added from 3 s on; the slow levels one second after it
// ended. A lone burst of up to two seconds leaves them as if it had not been there (but for the
// share of bands beside it that it raised by less than the floor); a longer one, a change of
// level or a recurring hit is music and stays in them.
TEST (BurstMemory, ForgetsALoneBurstButKeepsMusic)
{
    const auto at = (int) (3.0 * rate);
    const auto sine = [] (double hz, float amplitude)
    { return [=] (int i)
      { return amplitude * (float) std::sin (2.0 * std::numbers::pi * hz * i / rate); }; };
    const auto hits = [] (int i)
    { return i % (int) (1.5 * rate) < (int) (0.1 * rate) ? 0.3f * (float) std::sin (2.0 * std::numbers::pi * 60.0 * i / rate) : 0.0f; };
    const auto loud = testsignals::noise (0.3f, (int) (12.0 * rate), 7);

    struct Case
    {
        const char* name;
        double seconds;
        std::function<float (int)> sample;
        bool forgotten;
    };
    const Case cases[] {
        { "DC at 1e4, 20 ms", 0.02, [] (int)
          { return 1.0e4f; },
          true },
        { "30 Hz sine at +20 dBFS, 2 s", 2.0, sine (30.0, 10.0f), true },
        { "noise 20 dB up, 2 s", 2.0, [&] (int i)
          { return loud[(size_t) i]; },
          true },
        { "30 Hz sine at +20 dBFS, 4 s", 4.0, sine (30.0, 10.0f), false },
        { "noise 20 dB up from then on", 12.0, [&] (int i)
          { return loud[(size_t) i]; },
          false },
        { "a 60 Hz hit every 1.5 s", 12.0, hits, false },
    };

    for (const auto& c : cases)
    {
        const auto length = (int) (c.seconds * rate);
        const auto program = testsignals::noise (0.0316f, at + length + (int) rate, 3);
        auto x = program;
        for (int i = 0; i < length; ++i)
            x[(size_t) (at + i)] += c.sample (i);

        const auto rise = largestRise (slowLevelsAfter (x), slowLevelsAfter (program));
        std::printf ("%-30s largest rise %5.1f dB\n", c.name, rise);
        if (c.forgotten)
            EXPECT_LT (rise, 3.0) << c.name;
        else
            EXPECT_GT (rise, 10.0) << c.name;
    }
}
