#pragma once

#include <array>

namespace ov
{
// The realised correction drawn on the page: 256 points from 20 Hz to 20 kHz,
// in hundredths of a dB, computed from the 96 filter-band gains.
namespace fineCurve
{
    constexpr int numPoints = 256;
    constexpr int numBands = 96;

    // 20 x 1000^(i / 255) Hz.
    double frequency (int point);

    struct Bands
    {
        std::array<float, numBands> gainDb {};
        std::array<float, numBands> centreHz {};
        std::array<float, numBands> q {};
    };

    // Master's linear-phase filter: the band gains interpolated on the ERB-rate scale.
    std::array<int, numPoints> linearPhaseHundredths (const Bands&);

    // The bell banks: the summed magnitude of 96 peaking filters at the sample rate.
    std::array<int, numPoints> bellBankHundredths (const Bands&, double sampleRate);
} // namespace fineCurve
} // namespace ov
