/*
 * Measures loudness, RMS, peaks and stereo correlation on the blocks handed in before and after
 * processing. prepare passes on the sample rate, designs the interpolation taps and resets;
 * measureInput and measureOutput then update the state block by block. Peaks and correlation are
 * published through relaxed atomics, while the tap table, the sample histories and the correlation
 * sums are plain members used without a lock. A peak only rises through raisePeak until takePeak
 * fetches it and starts it again from zero.
 */
#include "plugin/MeterSet.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

namespace
{
using Phases = float __attribute__ ((vector_size (16)));
// One register must hold exactly one value per phase, because the tail loop below loads all the
// phases of a tap at once.
static_assert (sizeof (Phases) == MeterSet::truePeakPhases * sizeof (float));
constexpr int tapsPerPhase = MeterSet::truePeakTapsPerPhase;

using Bits = int32_t __attribute__ ((vector_size (16)));

// The largest |y_p| over count samples, y_p = sum over k of taps[4k + p] * newest[i - k] in
// the order k = 0..11. Eight samples at once, four to a register and a register per phase:
// their sums are independent, so they hide each other's latency, and each tap is one load.
// Lane by lane the arithmetic of one sample alone. A NaN is passed over.
float largestInterSample (const float* taps, const float* newest, int count) noexcept
{
    constexpr int phases = MeterSet::truePeakPhases;
    Phases tap[tapsPerPhase * phases];
    // Adding a scalar to a zero vector copies the tap into all four lanes.
    for (int j = 0; j < tapsPerPhase * phases; ++j)
        tap[j] = Phases {} + taps[j];

    Phases largest = {};
    const auto raise = [&largest] (Phases y) noexcept
    {
        // Clearing the sign bit gives the absolute value in each lane.
        const Phases magnitude = (Phases) ((Bits) y & 0x7fffffff);
        // A comparison with NaN is false, so that lane keeps its earlier maximum.
        largest = magnitude > largest ? magnitude : largest;
    };

    int i = 0;
    for (; i + 8 <= count; i += 8)
    {
        Phases y[2][phases] = {};
        for (int k = 0; k < tapsPerPhase; ++k)
            for (int half = 0; half < 2; ++half)
            {
                Phases x;
                // memcpy allows an unaligned load. With k up to 11 it reaches eleven samples
                // before newest, which the caller must provide.
                std::memcpy (&x, newest + i + 4 * half - k, sizeof (x));
                for (int p = 0; p < phases; ++p)
                    y[half][p] += tap[phases * k + p] * x;
            }
        for (const auto& half : y)
            for (const auto& v : half)
                raise (v);
    }

    float peak = 0.0f;
    for (int p = 0; p < phases; ++p)
        peak = std::max (peak, largest[p]);
    // The samples left over from the groups of eight: a count of 36 takes four groups and leaves 4
    // for this loop.
    for (; i < count; ++i)
    {
        Phases y = {};
        for (int k = 0; k < tapsPerPhase; ++k)
        {
            Phases h; // the four phases of tap k
            std::memcpy (&h, taps + phases * k, sizeof (h));
            y += h * newest[i - k];
        }
        for (int p = 0; p < phases; ++p)
            peak = std::max (peak, std::abs (y[p]));
    }
    return peak;
}
} // namespace

void MeterSet::prepare (double sampleRate)
{
    meterRate = sampleRate;
    inLoudness.prepare (sampleRate);
    outLoudness.prepare (sampleRate);
    inRms.prepare (sampleRate);
    outRms.prepare (sampleRate);
    designTruePeakTaps();
    reset();
}

void MeterSet::designTruePeakTaps()
{
    // A Hann-windowed sinc; the interpolated points lie at 1/8, 3/8, 5/8 and 7/8 of a sample.
    constexpr int numTaps = truePeakPhases * truePeakTapsPerPhase;

    for (int i = 0; i < numTaps; ++i)
    {
        // The centre lies between taps 23 and 24, and neighbouring taps are a quarter of a sample
        // apart.
        const double v = (i - 23.5) / 4.0;
        const double sinc = std::abs (v) < 1.0e-9 ? 1.0 : std::sin (std::numbers::pi * v) / (std::numbers::pi * v);
        const double window = 0.5 * (1.0 - std::cos (2.0 * std::numbers::pi * (i + 0.5) / numTaps));
        truePeakTaps[(size_t) i] = (float) (window * sinc);
    }

    // Each phase passes DC at unity, so a constant signal reads its own level.
    for (int p = 0; p < truePeakPhases; ++p)
    {
        // The sum is taken per phase, not over the whole table: phase 1 owns taps 1, 5, 9 and so
        // on up to 45.
        double sum = 0.0;

        for (int i = p; i < numTaps; i += truePeakPhases)
            sum += truePeakTaps[(size_t) i];

        for (int i = p; i < numTaps; i += truePeakPhases)
            truePeakTaps[(size_t) i] = (float) (truePeakTaps[(size_t) i] / sum);
    }
}

void MeterSet::reset()
{
    inLoudness.reset();
    outLoudness.reset();
    inRms.reset();
    outRms.reset();

    for (auto& history : truePeakHistory)
        history.fill (0.0f);

    truePeakWriteIndex.fill (0);
    inPeak.store (0.0f, std::memory_order_relaxed);
    outPeak.store (0.0f, std::memory_order_relaxed);
    truePeak.store (0.0f, std::memory_order_relaxed);
    corrLR = corrLL = corrRR = 0.0;
    correlation.store (0.0f, std::memory_order_relaxed);
}

bool MeterSet::raiseFloat (std::atomic<float>& peak, float& expected, float candidate) noexcept
{
    // The weak form may fail even when the value matches, so a caller that must succeed has to
    // loop, as raisePeak does.
    return peak.compare_exchange_weak (expected, candidate, std::memory_order_relaxed);
}

void MeterSet::raisePeak (std::atomic<float>& peak, float candidate) noexcept
{
    auto held = peak.load (std::memory_order_relaxed);

    // A failed attempt reloads held, and the test runs again. If 0.5 is held, the candidate is 0.8
    // and the reader takes the peak in between, held becomes 0 and 0.8 is stored on the next try.
    while (candidate > held && ! raiseFloat (peak, held, candidate))
    {
    }
}

float MeterSet::takePeak (std::atomic<float>& peak) noexcept
{
    // Reading and clearing are one atomic step, so a peak raised at the same moment is either
    // returned now or kept for the next take.
    return peak.exchange (0.0f, std::memory_order_relaxed);
}

void MeterSet::measureInput (const float* const* channels, int numChannels, int numSamples, bool isClear) noexcept
{
    inLoudness.process (channels, numChannels, numSamples);
    inRms.process (channels, numChannels, numSamples);

    // The loudness and RMS meters above still receive a clear block; only the peak is skipped,
    // since zeros cannot raise it.
    if (numChannels < 1 || isClear)
        return;

    float peak = 0.0f;

    for (int c = 0; c < std::min (numChannels, 2); ++c)
        for (int i = 0; i < numSamples; ++i)
            peak = std::max (peak, std::abs (channels[c][i]));

    raisePeak (inPeak, peak);
}

void MeterSet::measureOutput (const float* const* channels, int numChannels, int numSamples) noexcept
{
    outLoudness.process (channels, numChannels, numSamples);
    outRms.process (channels, numChannels, numSamples);

    if (numChannels >= 1 && numSamples >= 1)
    {
        float samplePeak = 0.0f;
        float interSamplePeak = 0.0f;

        for (int c = 0; c < std::min (numChannels, 2); ++c)
        {
            auto& history = truePeakHistory[(size_t) c];
            int& w = truePeakWriteIndex[(size_t) c];

            // The eleven samples before the block, oldest first, then the block in pieces.
            constexpr int piece = 64;
            float line[tapsPerPhase - 1 + piece];
            // w is the slot to be written next and so holds the oldest of the twelve samples.
            // Starting at w + 1 leaves that one out, as the first new sample needs only eleven
            // before it.
            for (int k = 0; k < tapsPerPhase - 1; ++k)
                line[k] = history[(size_t) ((w + 1 + k) % tapsPerPhase)];

            for (int start = 0; start < numSamples; start += piece)
            {
                const int count = std::min (piece, numSamples - start);
                std::copy_n (channels[c] + start, count, line + tapsPerPhase - 1);
                for (int i = 0; i < count; ++i)
                    samplePeak = std::max (samplePeak, std::abs (channels[c][start + i]));
                interSamplePeak = std::max (interSamplePeak, largestInterSample (truePeakTaps.data(), line + tapsPerPhase - 1, count));
                // Moves the last eleven samples to the front as the past of the next piece. The
                // target lies before the source, so the forward copy is right even where they
                // overlap after a short piece.
                std::copy_n (line + count, tapsPerPhase - 1, line);
            }

            // The history keeps the last twelve samples, as if each had been written in turn.
            const int kept = std::min (numSamples, tapsPerPhase);
            // Skips the slots that would be overwritten anyway. With w = 3 and 100 samples, w
            // becomes (3 + 88) % 12 = 7, and twelve writes bring it round to 7 again, the same as
            // (3 + 100) % 12.
            w = (w + numSamples - kept) % tapsPerPhase;
            for (int i = numSamples - kept; i < numSamples; ++i)
            {
                history[(size_t) w] = channels[c][i];
                w = w + 1 == tapsPerPhase ? 0 : w + 1;
            }
        }

        raisePeak (outPeak, samplePeak);
        // The interpolated points never fall on the samples themselves, so the sample peak is
        // included to keep the true peak from reading below it.
        raisePeak (truePeak, std::max (samplePeak, interSamplePeak));
    }

    measureCorrelation (channels, numChannels, numSamples);
}

void MeterSet::measureCorrelation (const float* const* channels, int numChannels, int numSamples) noexcept
{
    if (numChannels < 2)
    {
        // A single channel reads as fully correlated; the running sums stay as they are.
        correlation.store (1.0f, std::memory_order_relaxed);
        return;
    }

    double lr = 0.0, ll = 0.0, rr = 0.0;

    for (int i = 0; i < numSamples; ++i)
    {
        const double l = channels[0][i];
        const double r = channels[1][i];
        lr += l * r;
        ll += l * l;
        rr += r * r;
    }

    // Smoothed over 300 ms, applied once per block.
    const double a = std::exp (-numSamples / (0.3 * meterRate));
    // Each sum moves towards the block's own by 1 - a. For 480 samples at 48 kHz, a = exp (-480 /
    // 14400) = 0.967, so about 3 % of the new block enters. An empty block gives a = 1 and changes
    // nothing.
    corrLR = lr + a * (corrLR - lr);
    corrLL = ll + a * (corrLL - ll);
    corrRR = rr + a * (corrRR - rr);

    const double d = std::sqrt (corrLL * corrRR);
    // Near silence the quotient would be a division by almost zero, so the readout is 0 instead.
    correlation.store (d > 1.0e-12 ? (float) (corrLR / d) : 0.0f, std::memory_order_relaxed);
}
