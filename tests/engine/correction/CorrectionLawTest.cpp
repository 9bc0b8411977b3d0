/*
 * Checks the rules that turn a band's level and its deviation from the envelope into a correction
 * in decibels. Settings become amounts through makeCorrectionAmounts, correctionTerms derives
 * static, shape and compress terms from a band, and limitCorrection joins them under caps, fades
 * and boost guards. The trend and previous values carry state from frame to frame and belong to
 * the caller. The last tests cover the later steps: blending spreads, removing the mean and
 * estimating the loudness increase.
 */
#include "engine/correction/CorrectionLaw.h"
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr float frameDt = 0.0213f;

// The linear mode gets three quarters of the given shape, so a test can pass one value for both
// modes: 0.8 stays 0.8 in the musical mode and becomes 0.6 in the linear one.
ov::EngineSettings settingsWith (float shape, float compress, bool musical)
{
    ov::EngineSettings s;
    s.shape = musical ? shape : shape * 0.75f;
    s.compress = compress;
    s.recover = 0.59f;
    s.tame = 0.684f;
    s.musical = musical;
    return s;
}

// A band whose level lies `deviation` dB off its envelope (positive: the band is too quiet).
ov::CorrectionBand bandWithDeviation (float deviation)
{
    // Envelope and reference agree at -30 dB, and the fast level equals the slow one, so the
    // deviation is the only thing to correct. A deviation of -8 puts the level at -22 dB, a bump
    // of 8 dB.
    ov::CorrectionBand b;
    b.envelope = -30.0f;
    b.alignedReference = -30.0f;
    b.context = -30.0f - deviation;
    b.level = -30.0f - deviation;
    b.compressLevel = b.level;
    b.prominence = 1.0f;
    b.sensitivity = 0.5f;
    return b;
}

// The correction of one band over several frames with a steady deviation.
float settledCorrection (const ov::EngineSettings& settings, const ov::CorrectionBand& band)
{
    const auto amounts = ov::makeCorrectionAmounts (settings, 1.0f, frameDt);
    float trend = 1.0f, previous = 0.0f;
    ov::CorrectionTerms terms;
    // Trend and previous are updated by the call, so repeating the same band lets them settle;
    // only the terms of the last frame are used.
    for (int i = 0; i < 20; ++i)
        terms = ov::correctionTerms (amounts, band, trend, previous);

    // The guard names the band's usual -30 dB as the loudest level and leaves its other two values
    // at zero, so with a cap of 10 dB the boost guards do not hide the law itself.
    return ov::limitCorrection (amounts, terms, band, 10.0f, { -30.0f, 0.0f, 0.0f }, 1.0f);
}
} // namespace

TEST (CorrectionLaw, NoAmountOrAClosedGateGivesExactlyNoCorrection)
{
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> db (-60.0f, 0.0f), unit (0.0f, 1.0f);

    for (bool musical : { true, false })
    {
        for (int trial = 0; trial < 200; ++trial)
        {
            ov::CorrectionBand band;
            band.envelope = db (rng);
            band.level = db (rng);
            band.alignedReference = db (rng);
            band.compressLevel = db (rng);
            band.context = db (rng);
            band.prominence = unit (rng);
            band.sensitivity = unit (rng);

            // Odd trials close the gate with random amounts, even ones open it with zero amounts.
            // Either alone must give exact zeros whatever the band and the carried state hold.
            const bool gateClosed = trial % 2 == 1;
            const auto settings = gateClosed ? settingsWith (unit (rng), unit (rng), musical) : settingsWith (0.0f, 0.0f, musical);
            const auto amounts = ov::makeCorrectionAmounts (settings, gateClosed ? 0.0f : 1.0f, frameDt);
            float trend = unit (rng), previous = db (rng);
            const auto terms = ov::correctionTerms (amounts, band, trend, previous);

            EXPECT_EQ (terms.staticTerm, 0.0f);
            EXPECT_EQ (terms.shapeTerm, 0.0f);
            EXPECT_EQ (terms.compressTerm, 0.0f);
            EXPECT_EQ (ov::limitCorrection (amounts, terms, band, 10.0f, { -200.0f, 1.0f, 0.0f }, 1.0f), 0.0f);
        }
    }
}

TEST (CorrectionLaw, ABumpIsCutAndTheCutGrowsWithShape)
{
    for (bool musical : { true, false })
    {
        float previousCut = 0.0f;
        for (float shape : { 0.1f, 0.25f, 0.5f, 0.75f, 1.0f })
        {
            const auto cut = settledCorrection (settingsWith (shape, 0.0f, musical), bandWithDeviation (-8.0f));
            // Cuts are negative, so a stronger one is smaller. The comparison starts from 0, which
            // means that even shape 0.1 has to cut.
            EXPECT_LT (cut, previousCut) << "shape " << shape << (musical ? " musical" : " linear");
            previousCut = cut;
        }
        EXPECT_LT (previousCut, -4.0f);

        const auto boost = settledCorrection (settingsWith (0.5f, 0.0f, musical), bandWithDeviation (8.0f));
        EXPECT_GT (boost, 0.0f);
    }
}

TEST (CorrectionLaw, CompressActsOnTheFastLevelAlone)
{
    // A build-up that only the fast level shows yet: Compress cuts it, Shape does not see it.
    auto band = bandWithDeviation (0.0f);
    // Only the fast level rises, by 6 dB. The slow level stays on the envelope, so the shape term
    // has nothing to work on and must be exactly zero.
    band.compressLevel = band.level + 6.0f;

    const auto shapeOnly = settledCorrection (settingsWith (1.0f, 0.0f, true), band);
    const auto compressOnly = settledCorrection (settingsWith (0.0f, 1.0f, true), band);
    EXPECT_EQ (shapeOnly, 0.0f);
    EXPECT_LT (compressOnly, -2.0f);
}

TEST (CorrectionLaw, AmountsFollowTheSettings)
{
    const auto musical = ov::makeCorrectionAmounts (settingsWith (0.8f, 0.4f, true), 1.0f, frameDt);
    const auto linear = ov::makeCorrectionAmounts (settingsWith (0.8f, 0.4f, false), 1.0f, frameDt);
    // With the gate fully open, shape is doubled and compress multiplied by 1.5: 0.8 gives 1.6 and
    // 0.4 gives 0.6. The linear mode starts from 0.6 and reaches 1.2.
    EXPECT_FLOAT_EQ (musical.shape, 1.6f);
    EXPECT_FLOAT_EQ (linear.shape, 1.2f); // 0.75 of the Musical amount
    EXPECT_FLOAT_EQ (musical.compress, 0.6f);
    EXPECT_FLOAT_EQ (musical.strongest, 1.6f);
    EXPECT_EQ (musical.recover, 0.59f);
    EXPECT_EQ (musical.tame, 0.684f);

    const auto gated = ov::makeCorrectionAmounts (settingsWith (1.0f, 1.0f, true), 0.5f, frameDt);
    // The gate scales both amounts: 1 * 2 * 0.5 = 1 for shape and 1 * 1.5 * 0.5 = 0.75 for
    // compress.
    EXPECT_FLOAT_EQ (gated.shape, 1.0f);
    EXPECT_FLOAT_EQ (gated.compress, 0.75f);
}

TEST (CorrectionLaw, LinearMotionLiftsWeakBoostsUpToItsCap)
{
    // Shape 25 % in Linear: amount 0.375, boost multiplier min(1 / (0.59 x 0.375), 1.5) = 1.5.
    const auto settings = settingsWith (0.25f, 0.0f, false);
    const auto amounts = ov::makeCorrectionAmounts (settings, 1.0f, frameDt);
    ASSERT_FLOAT_EQ (amounts.shape, 0.375f);

    const auto band = bandWithDeviation (5.0f);
    // A full trend and a previous deviation of the same sign keep sign changes out of the result.
    float trend = 1.0f, previous = 5.0f;
    const auto terms = ov::correctionTerms (amounts, band, trend, previous);

    // The deviation is soft-limited towards 9 dB, so 5 becomes about 4.54. The factor d * d / (1 +
    // d * d), here about 0.95, makes small deviations count for less. With recover 0.59, the boost
    // multiplier 1.5 and the amount 0.375, the term is about 1.44 dB.
    const auto d = 9.0f * std::tanh (5.0f / 9.0f);
    EXPECT_NEAR (terms.shapeTerm, d * d / (1.0f + d * d) * d * 0.59f * 1.5f * 0.375f, 1.0e-5f);
}

TEST (CorrectionLaw, SignChangesLowerTheMusicalShapeTerm)
{
    const auto amounts = ov::makeCorrectionAmounts (settingsWith (0.5f, 0.0f, true), 1.0f, frameDt);
    auto band = bandWithDeviation (-6.0f);

    float trend = 1.0f, previous = -6.0f;
    const auto steady = ov::correctionTerms (amounts, band, trend, previous).shapeTerm;
    for (int i = 0; i < 400; ++i)
    {
        // The sign flips on every frame, which wears the trend down almost to zero. The returned
        // terms are not needed; the calls are made for their effect on trend and previous.
        band = bandWithDeviation (i % 2 == 0 ? 6.0f : -6.0f);
        ov::correctionTerms (amounts, band, trend, previous);
    }
    EXPECT_LT (trend, 0.01f);
    band = bandWithDeviation (-6.0f);
    previous = 0.0f; // a fresh sign
    const auto wavering = ov::correctionTerms (amounts, band, trend, previous).shapeTerm;
    // Even with the trend almost gone, the term keeps about 65 % of its steady value, so a
    // wavering band is corrected less but not ignored.
    EXPECT_NEAR (wavering / steady, 0.65f, 0.01f);
}

TEST (CorrectionLaw, LimitsFadesAndGuards)
{
    const auto musical = ov::makeCorrectionAmounts (settingsWith (1.0f, 1.0f, true), 1.0f, frameDt);
    const auto linear = ov::makeCorrectionAmounts (settingsWith (1.0f, 1.0f, false), 1.0f, frameDt);
    const auto band = bandWithDeviation (0.0f); // level -30
    const ov::BoostGuard loudest30Up { 30.0f, 0.0f, 0.0f };

    // Shape plus Compress within [-18, cap]; the static term sits outside that limit.
    EXPECT_FLOAT_EQ (ov::limitCorrection (musical, { 0.0f, 9.0f, 6.0f }, band, 7.0f, { -30.0f, 0, 0 }, 1.0f), 7.0f);
    EXPECT_FLOAT_EQ (ov::limitCorrection (musical, { -3.0f, -20.0f, -5.0f }, band, 7.0f, { -30.0f, 0, 0 }, 1.0f), -18.0f);
    // The last argument scales the joined terms: (2 + 1) * 0.5 = 1.5, and 0 removes the correction
    // entirely.
    EXPECT_FLOAT_EQ (ov::limitCorrection (musical, { 2.0f, 1.0f, 0.0f }, band, 7.0f, { -30.0f, 0, 0 }, 0.5f), 1.5f);
    EXPECT_EQ (ov::limitCorrection (musical, { 2.0f, 1.0f, 0.0f }, band, 7.0f, { -30.0f, 0, 0 }, 0.0f), 0.0f);

    // 60 dB below the loudest band: no boost in Musical, two thirds in Linear; cuts never fade.
    EXPECT_EQ (ov::limitCorrection (musical, { 0.0f, 3.0f, 0.0f }, band, 10.0f, loudest30Up, 1.0f), 0.0f);
    // The band at -30 dB is 60 dB below the guard's 30 dB, and the linear mode keeps 3 * 2 / 3 = 2
    // dB of the boost.
    EXPECT_NEAR (ov::limitCorrection (linear, { 0.0f, 3.0f, 0.0f }, band, 10.0f, loudest30Up, 1.0f), 2.0f, 1.0e-5f);
    EXPECT_FLOAT_EQ (ov::limitCorrection (musical, { 0.0f, -3.0f, 0.0f }, band, 10.0f, loudest30Up, 1.0f), -3.0f);

    // Low bands with transients, or far below the reference, lose their boost.
    EXPECT_EQ (ov::limitCorrection (musical, { 0.0f, 3.0f, 0.0f }, band, 10.0f, { -30.0f, 1.0f, 1.0f }, 1.0f), 0.0f);
    auto deep = band;
    // The reference now lies 36 dB above the level. The boost vanishes when the guard's second
    // value is 1, but the same band keeps its whole 3 dB when that value is 0.
    deep.alignedReference = deep.level + 36.0f;
    EXPECT_EQ (ov::limitCorrection (musical, { 0.0f, 3.0f, 0.0f }, deep, 10.0f, { -30.0f, 1.0f, 0.0f }, 1.0f), 0.0f);
    EXPECT_FLOAT_EQ (ov::limitCorrection (musical, { 0.0f, 3.0f, 0.0f }, deep, 10.0f, { -30.0f, 0.0f, 0.0f }, 1.0f), 3.0f);
}

TEST (CorrectionLaw, BlendTakesTheWideSpreadForLargeCorrections)
{
    EXPECT_FLOAT_EQ (ov::blendSpreads (false, 0.0f, 3.0f, 5.0f), 0.0f);
    // A positive correction of 10 goes half of the way to the second spread, giving 7.
    EXPECT_FLOAT_EQ (ov::blendSpreads (false, 10.0f, 4.0f, 0.0f), 10.0f + (4.0f - 10.0f) * 0.5f);
    // A negative one goes only a tenth of the way, from -10 to -9.4, so cuts stay closer to the
    // first spread.
    EXPECT_FLOAT_EQ (ov::blendSpreads (false, -10.0f, -4.0f, 0.0f), -10.0f + 6.0f * 0.1f);
    // With the flag set, the result is the second spread plus a quarter of the third: 4 + 0.5 =
    // 4.5.
    EXPECT_FLOAT_EQ (ov::blendSpreads (true, 10.0f, 4.0f, 2.0f), 4.0f + 0.25f * 2.0f);
}

TEST (CorrectionLaw, AutoGainRemovesTheWeightedMeanInsideTheMask)
{
    std::vector<float> correction { 3.0f, -1.0f, 4.0f, 2.0f, 6.0f }, mask { 1.0f, 1.0f, 1.0f, 1.0f, 0.0f },
        weight { 0.2f, 1.0f, 1.0f, 0.6f, 1.0f };
    // The mean counts weight times mask: (0.6 - 1 + 4 + 1.2) / 2.8 is about 1.71, which is taken
    // from the first four values. The fifth has full weight but no mask, so it neither counts nor
    // moves.
    ov::removeMaskedMean (correction, mask, weight);

    float mean = 0.0f;
    // This adds up the weighted values without dividing, which is enough because a zero sum means
    // a zero mean.
    for (size_t i = 0; i < correction.size(); ++i)
        mean += weight[i] * mask[i] * correction[i];
    EXPECT_NEAR (mean, 0.0f, 1.0e-5f);
    EXPECT_EQ (correction[4], 6.0f); // outside the mask nothing moves
}

TEST (CorrectionLaw, LoudnessIncreaseCountsNodesOnlyAsFarAsTheFiltersGo)
{
    constexpr size_t n = 40;
    std::vector<float> level (n, -30.0f), correction (n, 0.0f), nodes (n, 0.0f), erb (n, 100.0f);
    EXPECT_FLOAT_EQ (ov::loudnessIncreaseDb (level, correction, nodes, erb), 0.0f);

    std::fill (correction.begin(), correction.end(), 3.0f);
    // The same 3 dB on all bands raises the loudness by 3 dB, whatever the weighting between them.
    EXPECT_NEAR (ov::loudnessIncreaseDb (level, correction, nodes, erb), 3.0f, 1.0e-4f);

    // Six stacked +18 dB bells ask for +108 dB; the filters stop at +28.8 dB.
    std::fill (correction.begin(), correction.end(), 0.0f);
    std::fill (nodes.begin(), nodes.end(), 108.0f);
    EXPECT_NEAR (ov::loudnessIncreaseDb (level, correction, nodes, erb), ov::maxCorrectionDb, 1.0e-3f);

    // The nodes still ask for 108 dB here, but a level of -400 dB is practically silence, and the
    // increase must be exactly 0 rather than a ratio of vanishing energies.
    std::fill (level.begin(), level.end(), -400.0f);
    EXPECT_EQ (ov::loudnessIncreaseDb (level, correction, nodes, erb), 0.0f);
}
