/*
 * Filters two channels through two bell banks at once, with a band's left and right state in
 * neighbouring lanes. Each slice first picks the bands that do any work, then records the
 * coefficients of every control-block run, and only then sends the interleaved samples through the
 * bands group by group. The first bank supplies the band count, the scratch lists and the block
 * phase for both, so the banks must match in size and stand at the same phase.
 */
#include "engine/BellBank.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ov
{
namespace
{
    constexpr int groupBands = BellPairLanes::maxBands;

    bool isNeutral (const BellBank& bank, size_t band) noexcept
    {
        // With m1 at zero a bell adds nothing to its input. Both the value in use and its target
        // must be zero, or the band would still be gliding.
        return bank.inUse.m1[band] == 0.0 && bank.targets.m1[band] == 0.0;
    }

    // Neutral now, and both gains so far inside the neutral range (0.002 dB) that the glide between
    // them cannot leave it: neutral in every run of the slice.
    bool staysNeutral (const BellBank& bank, size_t band) noexcept
    {
        return isNeutral (bank, band) && std::abs (bank.currentDb[band]) < 0.0019f && std::abs (bank.targetDb[band]) < 0.0019f;
    }

    // A padding lane holds (a1 = 1, the others 0): it passes its input on and its states stay 0.
    void takeRun (BellPairRun& run, BellBank* const (&banks)[2], const size_t* bands, int count) noexcept
    {
        for (int k = 0; k < groupBands; ++k)
            for (int ch = 0; ch < 2; ++ch)
            {
                // Lanes pair the channels band by band: band 1 of the group has lanes 2 and 3 for
                // the first and second bank.
                const int lane = 2 * k + ch;
                if (k < count)
                {
                    const BellBank& bank = *banks[ch];
                    const size_t b = bands[k];
                    // Only the first run of a slice can begin inside a control block; inUse then
                    // holds the end values stored by the slice before. Later runs begin right
                    // after startControlBlock.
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

// The samples go in slices of up to maxSamples. In each, the control blocks are worked out first,
// run by run, and every group of bands then filters the whole slice in one wavefront, so its
// pipeline fills and drains once a slice rather than once a control block.
void BellBank::processPairInWavefronts (BellBank& first, BellBank& second, float* firstSamples, float* secondSamples, int numSamples) noexcept
{
    BellBank* const banks[] { &first, &second };
    const auto numBands = (size_t) first.numBands;
    constexpr int maxRuns = BellPairLanes::maxRuns;

    for (int done = 0; done < numSamples;)
    {
        size_t* const members = first.pairBands.data();
        int count = 0;
        for (size_t b = 0; b < numBands; ++b)
        {
            // A band left out of the slice gets its states cleared, so it starts from rest when it
            // is needed again. The test covers both banks, because a band is filtered for both
            // channels or for neither.
            if (staysNeutral (first, b) && staysNeutral (second, b))
                first.s1[b] = first.s2[b] = second.s1[b] = second.s2[b] = 0.0;
            else
                members[count++] = b;
        }
        // Rounds up: if a group held 8 bands, 11 members would make two groups, the second with 3
        // bands.
        const int groups = (count + groupBands - 1) / groupBands;

        int runStarts[maxRuns];
        int numRuns = 0, length = 0;
        while (done + length < numSamples && numRuns < maxRuns)
        {
            const int run = std::min (numSamples - done - length, controlBlockLength - (int) first.blockPhase);
            // A run that does not fit is left whole for the next slice. The first run can be 32
            // samples long, so maxSamples must be at least that, or the slice would stay empty and
            // the outer loop would never advance.
            if (length + run > BellPairLanes::maxSamples)
                break;

            if (first.blockPhase == 0)
                for (auto* bank : banks)
                    bank->startControlBlock();

            for (int g = 0; g < groups; ++g)
                takeRun (first.pairRuns[(size_t) (g * maxRuns + numRuns)], banks, members + g * groupBands, std::min (groupBands, count - g * groupBands));

            runStarts[numRuns++] = length;
            length += run;
            for (auto* bank : banks)
                bank->blockPhase = (bank->blockPhase + (uint32_t) run) % (uint32_t) controlBlockLength;
        }

        // With every band neutral the samples stay untouched.
        if (groups > 0)
        {
            alignas (16) float interleaved[2 * BellPairLanes::maxSamples];
            for (int i = 0; i < length; ++i)
            {
                interleaved[2 * i] = firstSamples[done + i];
                interleaved[2 * i + 1] = secondSamples[done + i];
            }

            for (int g = 0; g < groups; ++g)
            {
                const size_t* bands = members + g * groupBands;
                const int inGroup = std::min (groupBands, count - g * groupBands);
                BellPairGroupState state;
                for (int k = 0; k < groupBands; ++k)
                    for (int ch = 0; ch < 2; ++ch)
                    {
                        state.s1[2 * k + ch] = k < inGroup ? banks[ch]->s1[bands[k]] : 0.0;
                        state.s2[2 * k + ch] = k < inGroup ? banks[ch]->s2[bands[k]] : 0.0;
                    }

                // The band count is rounded up to even, 3 to 4 and 4 to 4; the extra band is a
                // padding lane pair. Groups filter the same buffer in turn, so each takes the
                // output of the one before.
                runBellPairWavefrontAvx2 ((inGroup + 1) & ~1, first.pairRuns.data() + g * maxRuns, runStarts, numRuns, state, interleaved, length);

                // Only real bands are stored back, since bands has no valid entry for padding. The
                // end coefficients let the next slice continue a glide in the middle of a control
                // block.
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
