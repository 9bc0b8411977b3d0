/*
 * Evaluates the equal-loudness contour and builds a slot's reference curve from it.
 * updateReference adds the scaled contour, the tilt and a presence term per band, smooths the sum,
 * derives sensitivity and boost cap straight from the contour, and last replaces both ends of the
 * smoothed curve with fixed slopes. It returns early while the settings stay close to those of the
 * last build.
 */
#include "engine/target/ReferenceCurve.h"
#include "engine/analysis/BandGrid.h"
#include "engine/analysis/BandState.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace ov
{
namespace
{
    struct ContourPoint
    {
        double hz, alpha, transferDb, thresholdDb;
    };

    // ISO 226:2003 Table 1: frequency, exponent alpha_f, transfer magnitude L_U, threshold T_f.
    constexpr std::array<ContourPoint, 29> iso226 { {
        { 20.0, 0.532, -31.6, 78.5 },
        { 25.0, 0.506, -27.2, 68.7 },
        { 31.5, 0.480, -23.0, 59.5 },
        { 40.0, 0.455, -19.1, 51.1 },
        { 50.0, 0.432, -15.9, 44.0 },
        { 63.0, 0.409, -13.0, 37.5 },
        { 80.0, 0.387, -10.3, 31.5 },
        { 100.0, 0.367, -8.1, 26.5 },
        { 125.0, 0.349, -6.2, 22.1 },
        { 160.0, 0.330, -4.5, 17.9 },
        { 200.0, 0.315, -3.1, 14.4 },
        { 250.0, 0.301, -2.0, 11.4 },
        { 315.0, 0.288, -1.1, 8.6 },
        { 400.0, 0.276, -0.4, 6.2 },
        { 500.0, 0.267, 0.0, 4.4 },
        { 630.0, 0.259, 0.3, 3.0 },
        { 800.0, 0.253, 0.5, 2.2 },
        { 1000.0, 0.250, 0.0, 2.4 },
        { 1250.0, 0.246, -2.7, 3.5 },
        { 1600.0, 0.244, -4.1, 1.7 },
        { 2000.0, 0.243, -1.0, -1.3 },
        { 2500.0, 0.243, 1.7, -4.2 },
        { 3150.0, 0.243, 2.5, -6.0 },
        { 4000.0, 0.242, 1.2, -5.4 },
        { 5000.0, 0.242, -2.1, -1.5 },
        { 6300.0, 0.245, -7.1, 6.0 },
        { 8000.0, 0.254, -11.2, 12.6 },
        { 10000.0, 0.271, -10.7, 13.9 },
        { 12500.0, 0.301, -3.1, 12.3 },
    } };

    // The standard's level for a loudness of 83 phon at one table point.
    double contourLevel (const ContourPoint& p)
    {
        // At 1 kHz af comes to about 0.5313, so the level is 40 x log10 (0.5313) + 94 = 83.01.
        // That is why the curve's zero is 83.01 and not 83.
        constexpr double loudnessTerm = 0.5261199956643474; // 4.47e-3 x (10^(0.025 x 83) - 1.15)
        const auto af = std::pow (0.4 * std::pow (10.0, (p.thresholdDb + p.transferDb) / 10.0 - 9.0), p.alpha) + loudnessTerm;
        return 10.0 / p.alpha * std::log10 (af) - p.transferDb + 94.0;
    }

    // These are contourLevel's results at the table's ends and the slope between its last two
    // points. They are written out, so a change to the table or the loudness term must be carried
    // over here and to equalLoudnessAt1kHz.
    constexpr float levelAt20Hz = 120.4056f;
    constexpr float levelAt12k5Hz = 87.91047f;
    constexpr float slopeAbove12k5DbPerOctave = -20.509857f;

    constexpr float builtInTiltDbPerOctave = 3.17f;

    int nearestBand (const BandGrid& grid, float hz)
    {
        // Needs at least one band; on a tie the lower band wins.
        auto best = 0;
        for (int b = 1; b < grid.numBands; ++b)
            if (std::abs (grid.centreHz[(size_t) b] - hz) < std::abs (grid.centreHz[(size_t) best] - hz))
                best = b;
        return best;
    }
} // namespace

float equalLoudnessLevel83 (float hz) noexcept
{
    if (hz <= 20.0f)
        return levelAt20Hz;

    // Beyond the table the last segment's slope goes on, falling at most 12 dB.
    if (hz >= 12500.0f)
        return levelAt12k5Hz + std::clamp (slopeAbove12k5DbPerOctave * std::log2 (hz / 12500.0f), -12.0f, 12.0f);

    // hz lies between 20 and 12500 here, so the search ends at the last entry at the latest and
    // needs no bounds check.
    auto upper = (size_t) 1;
    while (iso226[upper].hz < hz)
        ++upper;

    const auto& lo = iso226[upper - 1];
    const auto& hi = iso226[upper];
    const auto x = std::clamp (std::log2 (hz / lo.hz) / std::log2 (hi.hz / lo.hz), 0.0, 1.0);
    const auto low = contourLevel (lo);
    return (float) (low + x * (contourLevel (hi) - low));
}

void BandState::updateReference (float tilt, float amount)
{
    // Compared with the values of the last build, not the last call, so slow drift still adds up:
    // two tilt moves of 0.003 rebuild on the second.
    if (std::abs (83.0f - referencePhon) < 0.25f && std::abs (tilt - referenceTilt) < 0.005f
        && std::abs (amount - referenceAmount) < 0.002f)
        return;

    referencePhon = 83.0f;
    referenceTilt = tilt;
    referenceAmount = amount;

    const auto n = (size_t) numBands;
    const auto tiltDb = tilt - builtInTiltDbPerOctave;

    for (size_t b = 0; b < n; ++b)
    {
        const auto f = grid->centreHz[b];
        const auto f1 = std::max (f, 1.0f);
        // A broad presence dip around 3 kHz, about 0.65 octave wide.
        const auto presence = std::log2 (f1 / 3000.0f) / 0.65f;
        // The contour and tilt terms are both zero at 1 kHz, so there they do not move the curve
        // whatever the settings.
        rawReference[b] = amount * (equalLoudnessLevel83 (f) - equalLoudnessAt1kHz)
                          + tiltDb * std::log2 (f1 / 1000.0f)
                          + 1.35f * presenceBumpDb * std::exp (-0.5f * presence * presence);
    }
    referenceKernel.smooth (rawReference, reference);

    // Sensitivity: how far below the contour at 1 kHz the ear is most sensitive, 1 at the best band.
    auto most = 1.0e-6f;
    for (size_t b = 0; b < n; ++b)
    {
        // Above 10 kHz the bands reuse the contour's value there, about 94.5 dB, and get 0.
        // Without this cap the falling extrapolation would drop below 83 dB near 14.8 kHz and make
        // the top bands look sensitive.
        sensitivity[b] = std::max (0.0f, equalLoudnessAt1kHz - equalLoudnessLevel83 (std::min (grid->centreHz[b], 10000.0f)));
        most = std::max (most, sensitivity[b]);
    }
    for (size_t b = 0; b < n; ++b)
    {
        // most starts just above zero, so this cannot divide by zero.
        sensitivity[b] /= most;
        // The cap runs from 10 where sensitivity is 0 to 4 at the best band; 0.5 gives 7.
        boostCap[b] = sensitivity[b] > 1.0f ? 4.0f : 10.0f - 6.0f * std::max (sensitivity[b], 0.0f);
    }

    // Fixed slopes at the ends: flat from 55 down to 40 Hz, then falling 6 dB per octave; above
    // 10 kHz the loudness amount and tilt decide.
    const auto r55 = reference[(size_t) nearestBand (*grid, 55.0f)];
    const auto r10k = reference[(size_t) nearestBand (*grid, 10000.0f)];
    for (size_t b = 0; b < n; ++b)
    {
        // Done after the smoothing so that the kernel cannot bend these slopes. The logarithm is 0
        // at 40 Hz, so the fall joins the flat part without a step; 20 Hz ends up 6 dB below it.
        const auto f = grid->centreHz[b];
        if (f < 40.0f)
            reference[b] = r55 - 6.0f * std::log2 (40.0f / std::max (f, 1.0f));
        else if (f < 55.0f)
            reference[b] = r55;
        else if (f > 10000.0f)
            reference[b] = r10k + (1.5f * amount + tiltDb) * std::log2 (f / 10000.0f);
    }
}
} // namespace ov
