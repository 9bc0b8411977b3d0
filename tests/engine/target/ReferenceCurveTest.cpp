/*
 * Checks the 83 phon loudness curve against tabulated levels, then the reference curve that a
 * BandState derives from a tilt and a loudness amount. The curve tests build a fixture, most call
 * updateReference, and they read the state's per-band arrays. Expected values come from formulas
 * worked out again here, with the grid supplying the frequency that belongs to a band index.
 */
#include "engine/target/ReferenceCurve.h"
#include "engine/analysis/BandGrid.h"
#include "engine/analysis/BandState.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
struct Anchor
{
    float hz, levelDb;
};

// ISO 226:2003 levels at 83 phon at the standard's third-octave frequencies.
const Anchor iso226At83Phon[] = { { 20.0f, 120.4056f }, { 25.0f, 115.7238f }, { 31.5f, 111.2192f }, { 40.0f, 106.9974f }, { 50.0f, 103.4708f }, { 63.0f, 100.2096f }, { 80.0f, 97.1254f }, { 100.0f, 94.5379f }, { 125.0f, 92.2526f }, { 160.0f, 90.1027f }, { 200.0f, 88.3106f }, { 250.0f, 86.8115f }, { 315.0f, 85.5078f }, { 400.0f, 84.4042f }, { 500.0f, 83.6787f }, { 630.0f, 83.0733f }, { 800.0f, 82.6350f }, { 1000.0f, 83.0121f }, { 1250.0f, 85.5324f }, { 1600.0f, 86.8190f }, { 2000.0f, 83.6768f }, { 2500.0f, 80.9750f }, { 3150.0f, 80.1667f }, { 4000.0f, 81.4175f }, { 5000.0f, 84.7224f }, { 6300.0f, 89.8728f }, { 8000.0f, 94.3631f }, { 10000.0f, 94.5132f }, { 12500.0f, 87.9105f } };

// A bell in log frequency, -2.7 dB deep at 3 kHz with a standard deviation of 0.65 octave. One
// deviation up, near 4707 Hz, x is 1 and the dip is -2.7 x 0.607 = -1.64 dB.
float presenceDip (float hz)
{
    const auto x = std::log2 (hz / 3000.0f) / 0.65f;
    return -2.7f * std::exp (-0.5f * x * x);
}

struct ReferenceFixture
{
    explicit ReferenceFixture (double rate = 48000.0)
    {
        // The state is prepared from the grid, so the grid has to be filled first.
        grid.prepare (rate, 8192, 40);
        state.prepare (grid);
    }

    int nearestBand (float hz) const
    {
        // Distance is taken in Hz, not octaves, and a tie goes to the earlier band. Between
        // centres at 50 and 100 Hz, 72 Hz picks 50 although it lies above their geometric middle.
        const auto& c = grid.centreHz;
        return (int) (std::min_element (c.begin(), c.end(), [hz] (float a, float b)
                                        { return std::abs (a - hz) < std::abs (b - hz); })
                      - c.begin());
    }

    ov::BandGrid grid;
    ov::BandState state;
};
} // namespace

TEST (EqualLoudness, MeetsTheStandardAtItsTableFrequencies)
{
    for (const auto& a : iso226At83Phon)
        EXPECT_NEAR (ov::equalLoudnessLevel83 (a.hz), a.levelDb, 2.0e-4f) << a.hz << " Hz";
}

TEST (EqualLoudness, IsContinuousAndHeldBeyondTheTable)
{
    for (const auto& a : iso226At83Phon)
    {
        // The steepest segment listed, 10 to 12.5 kHz, falls 6.6 dB in a third of an octave, so a
        // step of 0.01 % moves the level by about 0.003 dB. A jump at a table point would exceed
        // the tolerance.
        EXPECT_NEAR (ov::equalLoudnessLevel83 (a.hz * 0.9999f), a.levelDb, 0.01f) << a.hz;
        EXPECT_NEAR (ov::equalLoudnessLevel83 (a.hz * 1.0001f), a.levelDb, 0.01f) << a.hz;
    }

    EXPECT_FLOAT_EQ (ov::equalLoudnessLevel83 (1000.0f), 83.01211f);
    EXPECT_FLOAT_EQ (ov::equalLoudnessLevel83 (5.0f), 120.4056f);
    EXPECT_FLOAT_EQ (ov::equalLoudnessLevel83 (25000.0f), 75.91047f);

    // Linear in log frequency between table points.
    const auto mid = std::sqrt (1000.0f * 1250.0f);
    // The geometric middle is 1118 Hz and expects 84.27 dB. Interpolating linearly in Hz would
    // give about 84.20 and fail.
    EXPECT_NEAR (ov::equalLoudnessLevel83 (mid), 0.5f * (83.0121f + 85.5324f), 1.0e-3f);
}

TEST (ReferenceCurve, TiltAndLoudnessShapeTheRawCurve)
{
    ReferenceFixture f;
    auto& s = f.state;

    // No loudness and the built-in tilt cancelled: the presence dip alone.
    s.updateReference (3.17f, 0.0f);
    for (int b = 0; b < s.numBands; ++b)
        EXPECT_NEAR (s.rawReference[(size_t) b], presenceDip (f.grid.centreHz[(size_t) b]), 1.0e-4f) << b;

    // Tilt 0 falls 3.17 dB per octave through 1 kHz.
    s.updateReference (0.0f, 0.0f);
    for (int b = 0; b < s.numBands; ++b)
    {
        const auto hz = f.grid.centreHz[(size_t) b];
        // At 2 kHz the dip is -1.80 dB and the tilt takes another 3.17, which makes -4.97 dB.
        EXPECT_NEAR (s.rawReference[(size_t) b], presenceDip (hz) - 3.17f * std::log2 (hz / 1000.0f), 1.0e-4f) << b;
    }

    // The loudness amount scales the contour around its value at 1 kHz.
    const auto noLoudness = s.rawReference;
    s.updateReference (0.0f, 1.0f);
    for (int b = 0; b < s.numBands; ++b)
    {
        const auto hz = f.grid.centreHz[(size_t) b];
        EXPECT_NEAR (s.rawReference[(size_t) b] - noLoudness[(size_t) b], ov::equalLoudnessLevel83 (hz) - 83.01211f, 1.0e-3f) << b;
    }
}

TEST (ReferenceCurve, EndsFollowFixedSlopes)
{
    ReferenceFixture f;
    auto& s = f.state;
    s.updateReference (0.0f, 0.5f);

    // The band nearest 55 Hz is the second (about 50 Hz); the 20 Hz band is an octave below 40 Hz.
    ASSERT_EQ (f.nearestBand (55.0f), 1);
    // The loudness contour alone would lift the bottom band above its neighbour; the finished
    // curve has to fall there instead.
    EXPECT_NEAR (s.reference[0], s.reference[1] - 6.0f, 1.0e-4f);

    // Above 10 kHz: 1.5 x amount + tilt - 3.17 = -2.42 dB per octave.
    const auto first = (size_t) f.nearestBand (10000.0f) + 1;
    ASSERT_GT (f.grid.centreHz[first], 10000.0f);
    for (auto b = first + 1; b < (size_t) s.numBands; ++b)
    {
        // Slopes are measured from the first band above 10 kHz, so that band's own level cancels
        // out.
        const auto octaves = std::log2 (f.grid.centreHz[b] / f.grid.centreHz[first]);
        EXPECT_NEAR (s.reference[b] - s.reference[first], -2.42f * octaves, 1.0e-4f) << b;
    }
}

TEST (ReferenceCurve, TinyChangesOfTheSettingsAreIgnored)
{
    ReferenceFixture f;
    auto& s = f.state;
    s.updateReference (1.0f, 0.5f);
    const auto reference = s.reference;

    s.updateReference (1.004f, 0.5f);
    EXPECT_EQ (s.reference, reference);
    // The tilt returns to 1.0 here, so the loudness amount is the one setting that differs from
    // the stored curve.
    s.updateReference (1.0f, 0.501f);
    EXPECT_EQ (s.reference, reference);

    s.updateReference (1.01f, 0.5f);
    EXPECT_NE (s.reference, reference);
}

TEST (ReferenceCurve, SensitivityPeaksAtOneAndSetsTheBoostCap)
{
    ReferenceFixture f;
    const auto& s = f.state;
    // Sensitivity and boost cap are read straight after prepare; they need no updateReference
    // call.
    EXPECT_FLOAT_EQ (*std::max_element (s.sensitivity.begin(), s.sensitivity.end()), 1.0f);

    // The ear is most sensitive around 3 to 4 kHz and least at the bottom.
    const auto best = std::max_element (s.sensitivity.begin(), s.sensitivity.end()) - s.sensitivity.begin();
    EXPECT_GT (f.grid.centreHz[(size_t) best], 2500.0f);
    EXPECT_LT (f.grid.centreHz[(size_t) best], 4500.0f);
    EXPECT_FLOAT_EQ (s.boostCap[(size_t) best], 4.0f);
    EXPECT_FLOAT_EQ (s.sensitivity[0], 0.0f);
    EXPECT_FLOAT_EQ (s.boostCap[0], 10.0f);

    // The cap falls linearly with sensitivity: 10 dB at 0, 7 dB at 0.5, 4 dB at 1.
    for (int b = 0; b < s.numBands; ++b)
        EXPECT_NEAR (s.boostCap[(size_t) b], 10.0f - 6.0f * s.sensitivity[(size_t) b], 1.0e-5f);
}
