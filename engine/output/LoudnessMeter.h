#pragma once

#include <array>
#include <atomic>

namespace ov
{
// Loudness after ITU-R BS.1770: K-weighting, 100 ms mean-square blocks, momentary (400 ms) and
// short-term (3 s) readouts and a 0.1 LU histogram of the momentary blocks for integrated loudness.
// Channels 0 and 1 are weighted 1 each; further channels are not measured.
struct LoudnessMeter
{
    // Transposed direct form II, in double so that the 38 Hz high-pass stays exact at high rates.
    struct Biquad
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double s1 = 0.0, s2 = 0.0;

        double process (double x) noexcept
        {
            const double y = b0 * x + s1;
            s1 = s2 + b1 * x - a1 * y;
            s2 = b2 * x - a2 * y;
            return y;
        }
    };

    static constexpr int ringLength = 30;
    static constexpr int momentaryBlocks = 4;
    static constexpr int histogramBins = 800;
    static constexpr float floorLufs = -70.0f;

    void prepare (double sampleRate);
    void reset();
    void process (const float* const* channels, int numChannels, int numSamples) noexcept;

    // Reads only atomics, so any thread may ask.
    float getIntegratedLoudness() const noexcept;

    // Per channel: the pre-filter (shelf), then the RLB high-pass.
    std::array<std::array<Biquad, 2>, 2> kWeighting {};
    double blockEnergy = 0.0;
    int blockCount = 0;
    int blockLength = 4410;
    std::array<double, ringLength> blockRing {};
    int ringIndex = 0;
    int ringFilled = 0;
    std::atomic<float> momentaryLufs { floorLufs };
    std::atomic<float> shortTermLufs { floorLufs };
    // Bin b covers [-70 + b/10, -70 + (b+1)/10) LUFS.
    std::array<std::atomic<int>, histogramBins> histogramCounts {};
    std::array<std::atomic<double>, histogramBins> histogramEnergies {};

private:
    double weightStereo (const float* left, const float* right, int numSamples, double energy) noexcept;
    void closeBlock() noexcept;
    double meanOfLastBlocks (int count) const noexcept;
};
} // namespace ov
