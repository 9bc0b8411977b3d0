/*
 * Filters two channels through the same cascade of bells, up to eight bands at a time, as lanes of
 * one vector kernel. For each run it picks the bands that can change the signal, copies their
 * coefficients, loads their states, lets the kernel filter the samples in place and writes states
 * and coefficients back to both banks. The first bank lends the scratch lists, and its band count
 * and block position stand for both. Bands keep their ascending order, since each one feeds the
 * next.
 */
#include "engine/filters/BellBank.h"
#include "engine/core/VectorDispatch.h"

#if OV_X86
#include <algorithm>
#include <cmath>
#include <cstring>
#include <immintrin.h>

namespace ov
{
namespace
{
    constexpr int groupBands = BellPairLanes::maxBands;
    // A run never crosses the end of a control block, so this equality lets the fixed interleaved
    // buffer below hold any run.
    static_assert (BellPairLanes::maxSamples == BellBank::controlBlockLength);

    bool isNeutral (const BellBank& bank, size_t band) noexcept
    {
        // m1 scales all that a band adds to its input, so at 0 the output equals the input. The
        // target is checked too, because a band at 0 now may be about to ramp away from it.
        return bank.inUse.m1[band] == 0.0 && bank.targets.m1[band] == 0.0;
    }

    // Neutral now, and both gains so far inside the neutral range (0.002 dB) that the glide between
    // them cannot leave it: neutral throughout the coming run.
    bool staysNeutral (const BellBank& bank, size_t band) noexcept
    {
        return isNeutral (bank, band) && std::abs (bank.currentDb[band]) < 0.0019f && std::abs (bank.targetDb[band]) < 0.0019f;
    }

    // Eight consecutive bands of both channels, into lanes [2 x band + channel], and back.
    __attribute__ ((target ("avx2"))) void interleave (double* lanes, const double* first, const double* second) noexcept
    {
        for (int k = 0; k < groupBands; k += 4)
        {
            // With k = 0 the unpacks give f0 s0 f2 s2 and f1 s1 f3 s3; joining their lower halves
            // yields f0 s0 f1 s1, their upper halves f2 s2 f3 s3. Loads are unaligned as a group
            // may begin at any band, but lanes must be 32-byte aligned.
            const __m256d a = _mm256_loadu_pd (first + k), b = _mm256_loadu_pd (second + k);
            const __m256d low = _mm256_unpacklo_pd (a, b), high = _mm256_unpackhi_pd (a, b);
            _mm256_store_pd (lanes + 2 * k, _mm256_permute2f128_pd (low, high, 0x20));
            _mm256_store_pd (lanes + 2 * k + 4, _mm256_permute2f128_pd (low, high, 0x31));
        }
    }

    __attribute__ ((target ("avx2"))) void deinterleave (const double* lanes, double* first, double* second) noexcept
    {
        for (int k = 0; k < groupBands; k += 4)
        {
            // The inverse order of interleave: regrouping the halves first gives f0 s0 f2 s2 and
            // f1 s1 f3 s3, which the unpacks split by channel.
            const __m256d a = _mm256_load_pd (lanes + 2 * k), b = _mm256_load_pd (lanes + 2 * k + 4);
            const __m256d low = _mm256_permute2f128_pd (a, b, 0x20), high = _mm256_permute2f128_pd (a, b, 0x31);
            _mm256_storeu_pd (first + k, _mm256_unpacklo_pd (low, high));
            _mm256_storeu_pd (second + k, _mm256_unpackhi_pd (low, high));
        }
    }

    bool isWholeRange (const size_t* bands, int count) noexcept
    {
        // The list ascends without repeats, so eight entries spanning seven must be consecutive: 3
        // to 10 qualify, 3 to 9 plus 11 do not. A shorter group fails on the count, so
        // whole-vector moves never touch bands outside the group.
        return count == groupBands && bands[count - 1] - bands[0] == (size_t) (count - 1);
    }

    // A group of eight neighbouring bands, the usual case, moves in whole vectors.
    __attribute__ ((target ("avx2"))) void takeWholeRun (BellPairRun& run, BellBank* const (&banks)[2], size_t b) noexcept
    {
        const BellBank& l = *banks[0];
        const BellBank& r = *banks[1];
        const BellCoefficients* sets[] { &l.inUse, &l.increments, &r.inUse, &r.increments };
        const auto column = [] (const BellCoefficients& set, int c)
        { return (c == 0 ? set.a1 : c == 1 ? set.a2
                                : c == 2   ? set.a3
                                           : set.m1)
              .data(); };
        // Index c runs a1, a2, a3, m1, the order that start, increment and state.end share.
        for (int c = 0; c < 4; ++c)
        {
            interleave (run.start[c], column (*sets[0], c) + b, column (*sets[2], c) + b);
            interleave (run.increment[c], column (*sets[1], c) + b, column (*sets[3], c) + b);
        }

        alignas (32) double targetM1[BellPairLanes::size];
        interleave (targetM1, l.targets.m1.data() + b, r.targets.m1.data() + b);
        const __m256d zero = _mm256_setzero_pd();
        for (int k = 0; k < BellPairLanes::size; k += 4)
        {
            const __m256d neutral = _mm256_and_pd (_mm256_cmp_pd (_mm256_load_pd (run.start[3] + k), zero, _CMP_EQ_OQ),
                                                   _mm256_cmp_pd (_mm256_load_pd (targetM1 + k), zero, _CMP_EQ_OQ));
            // The mask is all ones where a lane works and 0 where it is neutral, as isNeutral
            // decides below; the kernel ANDs it with the final states.
            _mm256_store_pd (reinterpret_cast<double*> (run.keep + k), _mm256_andnot_pd (neutral, _mm256_castsi256_pd (_mm256_set1_epi64x (-1))));
        }
    }

    // A padding lane holds (a1 = 1, the others 0): it passes its input on and its states stay 0.
    void takeRun (BellPairRun& run, BellBank* const (&banks)[2], const size_t* bands, int count) noexcept
    {
        if (isWholeRange (bands, count))
            return takeWholeRun (run, banks, bands[0]);

        for (int k = 0; k < groupBands; ++k)
            for (int ch = 0; ch < 2; ++ch)
            {
                const int lane = 2 * k + ch;
                if (k < count)
                {
                    const BellBank& bank = *banks[ch];
                    const size_t b = bands[k];
                    run.start[0][lane] = bank.inUse.a1[b];
                    run.start[1][lane] = bank.inUse.a2[b];
                    run.start[2][lane] = bank.inUse.a3[b];
                    run.start[3][lane] = bank.inUse.m1[b];
                    run.increment[0][lane] = bank.increments.a1[b];
                    run.increment[1][lane] = bank.increments.a2[b];
                    run.increment[2][lane] = bank.increments.a3[b];
                    run.increment[3][lane] = bank.increments.m1[b];
                    run.keep[lane] = isNeutral (bank, b) ? 0 : ~uint64_t { 0 };
                }
                else
                {
                    for (int c = 0; c < 4; ++c)
                        run.start[c][lane] = run.increment[c][lane] = 0.0;
                    run.start[0][lane] = 1.0;
                    run.keep[lane] = ~uint64_t { 0 };
                }
            }
    }
} // namespace

// Run by run (the part of a control block inside the call): the bands that may work in it go in
// groups of eight, and each group filters the run in one wavefront.
void BellBank::processPairInWavefronts (BellBank& first, BellBank& second, float* firstSamples, float* secondSamples, int numSamples) noexcept
{
    BellBank* const banks[] { &first, &second };
    const auto numBands = (size_t) first.numBands;

    for (int done = 0; done < numSamples;)
    {
        size_t* const members = first.pairBands.data();
        int count = 0;
        for (size_t b = 0; b < numBands; ++b)
        {
            // A band is skipped only if both channels stay neutral, since they are filtered
            // together. Its states are zeroed so that it starts from rest when it next works.
            if (staysNeutral (first, b) && staysNeutral (second, b))
                first.s1[b] = first.s2[b] = second.s1[b] = second.s2[b] = 0.0;
            else
                members[count++] = b;
        }
        // Rounds up: 17 bands make groups of 8, 8 and 1, and no bands make none.
        const int groups = (count + groupBands - 1) / groupBands;

        // Stops at the block boundary: 100 samples from phase 20 split into 12, 32, 32 and 24.
        const int length = std::min (numSamples - done, controlBlockLength - (int) first.blockPhase);
        // This comes before takeRun, so that the runs copy the coefficients and increments of the
        // new block.
        if (first.blockPhase == 0)
            for (auto* bank : banks)
                bank->startControlBlock();

        for (int g = 0; g < groups; ++g)
            takeRun (first.pairRuns[(size_t) g], banks, members + g * groupBands, std::min (groupBands, count - g * groupBands));

        for (auto* bank : banks)
            bank->blockPhase = (bank->blockPhase + (uint32_t) length) % (uint32_t) controlBlockLength;

        // With no working band the samples stay untouched, yet the phase above has still advanced.
        if (groups > 0)
        {
            alignas (16) float interleaved[2 * BellPairLanes::maxSamples];
            for (int i = 0; i < length; ++i)
            {
                interleaved[2 * i] = firstSamples[done + i];
                interleaved[2 * i + 1] = secondSamples[done + i];
            }

            // The groups filter the same buffer in turn, so each takes the output of the one
            // before.
            for (int g = 0; g < groups; ++g)
            {
                const size_t* bands = members + g * groupBands;
                const int inGroup = std::min (groupBands, count - g * groupBands);
                BellPairGroupState state;
                const bool whole = isWholeRange (bands, inGroup);
                if (whole)
                {
                    interleave (state.s1, first.s1.data() + bands[0], second.s1.data() + bands[0]);
                    interleave (state.s2, first.s2.data() + bands[0], second.s2.data() + bands[0]);
                }
                else
                {
                    for (int k = 0; k < groupBands; ++k)
                        for (int ch = 0; ch < 2; ++ch)
                        {
                            state.s1[2 * k + ch] = k < inGroup ? banks[ch]->s1[bands[k]] : 0.0;
                            state.s2[2 * k + ch] = k < inGroup ? banks[ch]->s2[bands[k]] : 0.0;
                        }
                }

                // A register holds two bands, so an odd group is widened: 5 becomes 6, and the
                // padding band passes the signal through.
                runBellPairWavefrontAvx2 ((inGroup + 1) & ~1, first.pairRuns[(size_t) g], state, interleaved, length);

                if (whole)
                {
                    const size_t b = bands[0];
                    deinterleave (state.s1, first.s1.data() + b, second.s1.data() + b);
                    deinterleave (state.s2, first.s2.data() + b, second.s2.data() + b);
                    // The ramped coefficients go back as well, so that after a call ending
                    // mid-block, say at 20 of 32 samples, the next one ramps on from there.
                    deinterleave (state.end[0], first.inUse.a1.data() + b, second.inUse.a1.data() + b);
                    deinterleave (state.end[1], first.inUse.a2.data() + b, second.inUse.a2.data() + b);
                    deinterleave (state.end[2], first.inUse.a3.data() + b, second.inUse.a3.data() + b);
                    deinterleave (state.end[3], first.inUse.m1.data() + b, second.inUse.m1.data() + b);
                    continue;
                }

                for (int k = 0; k < inGroup; ++k)
                    for (int ch = 0; ch < 2; ++ch)
                    {
                        BellBank& bank = *banks[ch];
                        const size_t b = bands[k];
                        const int lane = 2 * k + ch;
                        bank.s1[b] = state.s1[lane];
                        bank.s2[b] = state.s2[lane];
                        bank.inUse.a1[b] = state.end[0][lane];
                        bank.inUse.a2[b] = state.end[1][lane];
                        bank.inUse.a3[b] = state.end[2][lane];
                        bank.inUse.m1[b] = state.end[3][lane];
                    }
            }

            for (int i = 0; i < length; ++i)
            {
                firstSamples[done + i] = interleaved[2 * i];
                secondSamples[done + i] = interleaved[2 * i + 1];
            }
        }

        done += length;
    }
}
} // namespace ov
#endif
