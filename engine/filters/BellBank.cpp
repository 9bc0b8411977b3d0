#include "engine/filters/BellBank.h"

#include "engine/filters/BandGlide.h"
#include "engine/analysis/BandGrid.h"
#include "engine/core/ErbScale.h"
#include "engine/core/VectorDispatch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace ov
{
namespace
{
    // x becomes e^x, as e^(x / 16) by its Taylor series squared four times: plain arithmetic, for
    // one value or four in a vector (by reference, as a vector may not pass by value here),
    // within a few parts in 1e15 for centre gains of up to 36 dB. The bell coefficients are
    // double, so the float series of VectorKernels.cpp (a few parts in 1e8) would not do.
    template <typename Value>
    [[gnu::always_inline]] inline void toExponential (Value& x) noexcept
    {
        const Value r = x * 0.0625;
        Value p = r * (1.0 / 362880.0) + 1.0 / 40320.0;
        p = p * r + 1.0 / 5040.0;
        p = p * r + 1.0 / 720.0;
        p = p * r + 1.0 / 120.0;
        p = p * r + 1.0 / 24.0;
        p = p * r + 1.0 / 6.0;
        p = p * r + 0.5;
        p = p * r + 1.0;
        p = p * r + 1.0;
        p *= p;
        p *= p;
        p *= p;
        x = p * p;
    }

    constexpr double gainToExponent = std::numbers::ln10 / 40.0;

    // A = 10^(G / 40), so the centre gain A^2 is G dB; below 0.002 dB the band is exactly neutral (m1 = 0).
    void writeBandTargets (BellCoefficients& t, double g, double q, float gainDb, size_t b) noexcept
    {
        const double gain = gainDb;
        double e = gain * gainToExponent;
        toExponential (e);
        const double a = std::abs (gain) < 0.002 ? 1.0 : e;
        const double k = 1.0 / (q * a);
        const double a1 = 1.0 / (g * (g + k) + 1.0);
        t.a1[b] = a1;
        t.a2[b] = g * a1;
        t.a3[b] = g * (g * a1);
        t.m1[b] = k * (a * a - 1.0);
    }

    void writeTargetsPortable (BellCoefficients& t, const double* g, const double* q, const float* gainDb, size_t n) noexcept
    {
        for (size_t b = 0; b < n; ++b)
            writeBandTargets (t, g[b], q[b], gainDb[b], b);
    }

#if OV_X86
    // Four bands at once, lane by lane the arithmetic of writeBandTargets, without fused multiply-adds.
    __attribute__ ((target ("avx2"))) void writeTargetsAvx2 (BellCoefficients& t, const double* g, const double* q, const float* gainDb, size_t n) noexcept
    {
        using Doubles = double __attribute__ ((vector_size (32)));
        using Floats = float __attribute__ ((vector_size (16)));
        size_t b = 0;
        for (; b + 4 <= n; b += 4)
        {
            Floats gains;
            Doubles warp, bandQ;
            std::memcpy (&gains, gainDb + b, sizeof (gains));
            std::memcpy (&warp, g + b, sizeof (warp));
            std::memcpy (&bandQ, q + b, sizeof (bandQ));
            const Doubles gain = __builtin_convertvector(gains, Doubles);
            Doubles e = gain * gainToExponent;
            toExponential (e);
            const Doubles magnitude = gain < 0.0 ? -gain : gain;
            const Doubles one = { 1.0, 1.0, 1.0, 1.0 };
            const Doubles a = magnitude < 0.002 ? one : e;
            const Doubles k = 1.0 / (bandQ * a);
            const Doubles a1 = 1.0 / (warp * (warp + k) + 1.0);
            const Doubles a2 = warp * a1, a3 = warp * a2, m1 = k * (a * a - 1.0);
            std::memcpy (t.a1.data() + b, &a1, sizeof (a1));
            std::memcpy (t.a2.data() + b, &a2, sizeof (a2));
            std::memcpy (t.a3.data() + b, &a3, sizeof (a3));
            std::memcpy (t.m1.data() + b, &m1, sizeof (m1));
        }
        for (; b < n; ++b)
            writeBandTargets (t, g[b], q[b], gainDb[b], b);
    }
#endif
} // namespace

void BellCoefficients::resize (size_t numBands)
{
    a1.resize (numBands);
    a2.resize (numBands);
    a3.resize (numBands);
    m1.resize (numBands);
}

namespace
{
    // Lanes of packed doubles: one channel, or two channels side by side in one SSE register.
    // Each lane runs exactly the arithmetic of a single channel, so the results do not depend on the pairing.
    template <int lanes>
    struct LaneTypes
    {
        using Double = double;
        using Float = float;
    };

    template <>
    struct LaneTypes<2>
    {
        using Double = double __attribute__ ((vector_size (16)));
        using Float = float __attribute__ ((vector_size (8)));
    };
} // namespace

// The per-sample work for one bank (one lane) or a pair of banks (two lanes).
template <int lanes>
struct BellLanes
{
    using Banks = BellBank* const (&)[lanes];
    using Lane = typename LaneTypes<lanes>::Double;
    using FloatLane = typename LaneTypes<lanes>::Float;
    static constexpr int block = BellBank::controlBlockLength;

    static void process (Banks banks, float* const (&channels)[lanes], int numSamples) noexcept
    {
        const BellBank& lead = *banks[0];

        for (int done = 0; done < numSamples;)
        {
            const int run = std::min (numSamples - done, block - (int) lead.blockPhase);

            if (lead.blockPhase == 0)
                for (auto* bank : banks)
                    bank->startControlBlock();

            // Samples interleaved lane by lane, so each band reads one lane vector per sample.
            alignas (16) float interleaved[block * lanes];
            float* x = interleaved;

            if constexpr (lanes == 1)
                x = channels[0] + done;
            else
                for (int i = 0; i < run; ++i)
                    for (int j = 0; j < lanes; ++j)
                        interleaved[i * lanes + j] = channels[j][done + i];

            filterBands (banks, x, run);

            if constexpr (lanes > 1)
                for (int i = 0; i < run; ++i)
                    for (int j = 0; j < lanes; ++j)
                        channels[j][done + i] = interleaved[i * lanes + j];

            for (auto* bank : banks)
                bank->blockPhase = (bank->blockPhase + (uint32_t) run) % (uint32_t) block;

            done += run;
        }
    }

    // One band of every lane: coefficients, their per-sample increments and the two states.
    struct Band
    {
        void load (Banks banks, size_t band) noexcept
        {
            index = band;
            a1 = gather (banks, [band] (const BellBank& k)
                         { return k.inUse.a1[band]; });
            a2 = gather (banks, [band] (const BellBank& k)
                         { return k.inUse.a2[band]; });
            a3 = gather (banks, [band] (const BellBank& k)
                         { return k.inUse.a3[band]; });
            m1 = gather (banks, [band] (const BellBank& k)
                         { return k.inUse.m1[band]; });
            da1 = gather (banks, [band] (const BellBank& k)
                          { return k.increments.a1[band]; });
            da2 = gather (banks, [band] (const BellBank& k)
                          { return k.increments.a2[band]; });
            da3 = gather (banks, [band] (const BellBank& k)
                          { return k.increments.a3[band]; });
            dm1 = gather (banks, [band] (const BellBank& k)
                          { return k.increments.m1[band]; });
            s1 = gather (banks, [band] (const BellBank& k)
                         { return k.s1[band]; });
            s2 = gather (banks, [band] (const BellBank& k)
                         { return k.s2[band]; });
        }

        // A neutral lane ran beside an active one: its output was its input (m1 stayed 0),
        // and its states end cleared as if it had been skipped.
        void store (Banks banks) const noexcept
        {
            for (int j = 0; j < lanes; ++j)
            {
                BellBank& bank = *banks[j];
                const bool neutral = isNeutral (bank, index);
                bank.inUse.a1[index] = laneValue (a1, j);
                bank.inUse.a2[index] = laneValue (a2, j);
                bank.inUse.a3[index] = laneValue (a3, j);
                bank.inUse.m1[index] = laneValue (m1, j);
                bank.s1[index] = neutral ? 0.0 : laneValue (s1, j);
                bank.s2[index] = neutral ? 0.0 : laneValue (s2, j);
            }
        }

        // One sample in place: ramp the coefficients, then the trapezoidal state-variable bell.
        void tick (float* sample) noexcept
        {
            a1 += da1;
            a2 += da2;
            a3 += da3;
            m1 += dm1;

            FloatLane value;
            std::memcpy (&value, sample, sizeof (value));
            const Lane in = toDouble (value);
            const Lane d = in - s2;
            const Lane bp = a1 * s1 + a2 * d;
            const Lane lp = s2 + a2 * s1 + a3 * d;
            s1 = 2.0 * bp - s1;
            s2 = 2.0 * lp - s2;
            value = toFloat (in + m1 * bp);
            std::memcpy (sample, &value, sizeof (value));
        }

        size_t index;
        Lane a1, a2, a3, m1, da1, da2, da3, dm1, s1, s2;
    };

    static bool isNeutral (const BellBank& bank, size_t band) noexcept
    {
        return bank.inUse.m1[band] == 0.0 && bank.targets.m1[band] == 0.0;
    }

    template <typename Value>
    static Lane gather (Banks banks, Value value) noexcept
    {
        double values[lanes];
        for (int j = 0; j < lanes; ++j)
            values[j] = value (*banks[j]);
        Lane lane;
        std::memcpy (&lane, values, sizeof (lane));
        return lane;
    }

    static double laneValue (Lane lane, int j) noexcept
    {
        double values[lanes];
        std::memcpy (values, &lane, sizeof (lane));
        return values[j];
    }

    static constexpr int groupSize = 2;

    // Bands neutral in every lane cost nothing; the others run in groups, in cascade order.
    static void filterBands (Banks banks, float* x, int numSamples) noexcept
    {
        size_t group[groupSize];
        int grouped = 0;

        for (size_t b = 0; b < (size_t) banks[0]->numBands; ++b)
        {
            bool allNeutral = true;
            for (auto* bank : banks)
                allNeutral = allNeutral && isNeutral (*bank, b);

            if (allNeutral)
            {
                for (auto* bank : banks)
                    bank->s1[b] = bank->s2[b] = 0.0;
                continue;
            }

            group[grouped++] = b;
            if (grouped == groupSize)
            {
                runBands (banks, group, grouped, x, numSamples);
                grouped = 0;
            }
        }

        runBands (banks, group, grouped, x, numSamples);
    }

    static void runBands (Banks banks, const size_t* bands, int count, float* x, int numSamples) noexcept
    {
        if (count == 2)
            runGroup<2> (banks, bands, x, numSamples);
        else if (count == 1)
            runGroup<1> (banks, bands, x, numSamples);
    }

    // Within a band the recursion is serial in time, so consecutive bands run skewed by one
    // sample: band k works on sample t - k, which band k - 1 finished one step earlier. The
    // independent recursions overlap in the pipeline; each band still sees its samples in order.
    template <int count>
    static void runGroup (Banks banks, const size_t* bands, float* x, int numSamples) noexcept
    {
        Band band[count];
        for (int k = 0; k < count; ++k)
            band[k].load (banks, bands[k]);

        const auto edgeStep = [&] (int t)
        {
            for (int k = 0; k < count; ++k)
                if (t - k >= 0 && t - k < numSamples)
                    band[k].tick (x + (t - k) * lanes);
        };

        const int steps = numSamples + count - 1;
        int t = 0;
        for (; t < std::min (count - 1, steps); ++t)
            edgeStep (t);
        for (; t < numSamples; ++t)
            for (int k = 0; k < count; ++k)
                band[k].tick (x + (t - k) * lanes);
        for (; t < steps; ++t)
            edgeStep (t);

        for (int k = 0; k < count; ++k)
            band[k].store (banks);
    }

    static Lane toDouble (FloatLane v) noexcept
    {
        if constexpr (lanes == 1)
            return (double) v;
        else
            return __builtin_convertvector(v, Lane);
    }

    static FloatLane toFloat (Lane v) noexcept
    {
        if constexpr (lanes == 1)
            return (float) v;
        else
            return __builtin_convertvector(v, FloatLane);
    }
};

void BellBank::prepare (double rate, const BandGrid& grid)
{
    sampleRate = rate;
    numBands = grid.numBands;
    const auto n = (size_t) numBands;

    g.resize (n);
    bandQ.resize (n);
    s1.resize (n);
    s2.resize (n);
    inUse.resize (n);
    increments.resize (n);
    targets.resize (n);
    centreHz.assign (grid.centreHz.begin(), grid.centreHz.begin() + (std::ptrdiff_t) n);
    currentDb.assign (n, 0.0f);
    targetDb.assign (n, 0.0f);
    attackCoef.assign (n, 0.5f);
    releaseCoef.assign (n, 0.5f);
    pairBands.resize (n);
    pairRuns.resize ((n + BellPairLanes::maxBands - 1) / BellPairLanes::maxBands);

    for (size_t b = 0; b < n; ++b)
    {
        g[b] = std::tan ((double) centreHz[b] * 3.14159265358979 / sampleRate);
        bandQ[b] = std::max (grid.q[b], 0.05f);
    }

    setTimes (attackMs, releaseMs, 1.0f);
    writeSettledCoefficients();
}

void BellBank::setTimes (float attack, float release, float timeScale)
{
    attackMs = std::max (attack, 1.0f);
    releaseMs = std::max (release, 1.0f);

    for (size_t b = 0; b < (size_t) numBands; ++b)
    {
        attackCoef[b] = bandGlideCoefficient (centreHz[b], attackMs, timeScale, sampleRate);
        releaseCoef[b] = bandGlideCoefficient (centreHz[b], releaseMs, timeScale, sampleRate);
    }
}

void BellBank::process (float* samples, int numSamples) noexcept
{
    BellBank* const banks[] { this };
    float* const channels[] { samples };
    BellLanes<1>::process (banks, channels, numSamples);
}

void BellBank::processPairInLanes (BellBank& first, BellBank& second, float* firstSamples, float* secondSamples, int numSamples) noexcept
{
    BellBank* const banks[] { &first, &second };
    float* const channels[] { firstSamples, secondSamples };
    BellLanes<2>::process (banks, channels, numSamples);
}

void BellBank::processPair (BellBank& first, BellBank& second, float* firstSamples, float* secondSamples, int numSamples) noexcept
{
    OV_DISPATCH (processPairInLanes, processPairInWavefronts, first, second, firstSamples, secondSamples, numSamples);
}

void BellBank::snapToTargets() noexcept
{
    std::copy (targetDb.begin(), targetDb.end(), currentDb.begin());
    writeSettledCoefficients();
}

void BellBank::clear() noexcept
{
    currentDb.assign (currentDb.size(), 0.0f);
    targetDb.assign (targetDb.size(), 0.0f);
    writeSettledCoefficients();
}

void BellBank::clearStates() noexcept
{
    std::fill (s1.begin(), s1.end(), 0.0);
    std::fill (s2.begin(), s2.end(), 0.0);
}

// Every band in plain passes, so each vectorises; an unchanged gain gives the same targets again.
void BellBank::startControlBlock() noexcept
{
    const auto n = (size_t) numBands;
    for (size_t b = 0; b < n; ++b)
    {
        const float before = currentDb[b];
        const float goal = targetDb[b];
        const float attack = attackCoef[b], release = releaseCoef[b];
        currentDb[b] = goal + (before - goal) * (before > goal ? attack : release);
    }

    // The coefficients in use jump to where the last ramp ended.
    std::copy_n (targets.a1.begin(), n, inUse.a1.begin());
    std::copy_n (targets.a2.begin(), n, inUse.a2.begin());
    std::copy_n (targets.a3.begin(), n, inUse.a3.begin());
    std::copy_n (targets.m1.begin(), n, inUse.m1.begin());
    writeTargets();

    for (size_t b = 0; b < n; ++b)
    {
        increments.a1[b] = (targets.a1[b] - inUse.a1[b]) * 0.03125;
        increments.a2[b] = (targets.a2[b] - inUse.a2[b]) * 0.03125;
        increments.a3[b] = (targets.a3[b] - inUse.a3[b]) * 0.03125;
        increments.m1[b] = (targets.m1[b] - inUse.m1[b]) * 0.03125;
    }
}

// The coefficients of currentDb.
void BellBank::writeTargets() noexcept
{
    const auto n = (size_t) numBands;
    OV_DISPATCH (writeTargetsPortable, writeTargetsAvx2, targets, g.data(), bandQ.data(), currentDb.data(), n);
}

void BellBank::writeSettledCoefficients() noexcept
{
    writeTargets();
    inUse = targets;
    for (auto* v : { &increments.a1, &increments.a2, &increments.a3, &increments.m1, &s1, &s2 })
        std::fill (v->begin(), v->end(), 0.0);
    blockPhase = 0;
}
} // namespace ov
