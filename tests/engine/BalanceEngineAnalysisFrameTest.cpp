/*
 * Feeds the engine's frame stage with chosen band levels and reads the correction back from its
 * internal state. FrameRig prepares an engine and writes a chain's level curves; run then calls
 * processFrame with a fixed time step, and the tests compare the 40 control bands, the 96 filter
 * bands, the bell gains and the 128 display points. Settings are changed in place between frames,
 * and smoothed values carry over from one frame to the next, so cases to be compared start from
 * separate rigs. Some tests enter further out, through onAnalysisFrame, the analysers'
 * pushSamples, or setSettings and process.
 */
#include "engine/BalanceEngine.h"
#include "support/AllocationCounter.h"
#include "support/Sine.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
// Time step in seconds for the direct processFrame calls. It sets how far the smoothing gets: 200
// frames stand for 200 * 0.0213 = 4.26 s, 50 frames for about 1.07 s.
constexpr float frameDt = 0.0213f;

// A prepared engine whose frames are fed with synthetic band levels instead of analysed audio.
struct FrameRig
{
    std::unique_ptr<ov::BalanceEngine> engine = std::make_unique<ov::BalanceEngine>();

    explicit FrameRig (int channels = 2)
    {
        auto& e = *engine;
        e.prepare (48000.0, 512, channels);

        // The frames below arrive at a healthy level unless a test says otherwise.
        for (auto& chain : e.chains)
            for (size_t s = 0; s < 2; ++s)
                chain.longAnalysers[s].frameDb = chain.shortAnalysers[s].frameDb = -20.0f;

        // Written straight into the engine's settings, without setSettings, so a later change
        // through rig->settings is what the next processFrame works with. The nodes are switched
        // off here so that a curve holds only what a test adds itself.
        auto& s = e.settings;
        s.recover = 0.59f;
        s.tame = 0.684f;
        s.musical = true;
        s.link = 0.0f;
        for (auto& node : s.nodes)
            node.on = false;
    }

    // Both operators reach through to the engine: rig->chains is the engine's member, while
    // rig.run and rig.setLevels are the rig's own.
    ov::BalanceEngine& operator*() { return *engine; }
    ov::BalanceEngine* operator->() { return engine.get(); }

    // Switches a node on and returns a reference into the engine's settings, so a test can ask the
    // very node in use for its responseDb. The reference follows later changes of that slot.
    // Channel 0 acts on the left/right chain; 1 and 2 act on slot 0 and slot 1 of the mid/side
    // chain. The index is not checked and must stay below ov::numEqNodes.
    ov::EqNode& setNode (size_t index, int type, float hz, float gainDb, float q, int channel = 0)
    {
        auto& node = engine->settings.nodes[index];
        node = { true, type, hz, gainDb, q, channel };
        return node;
    }

    // The same levels on every view of every slot of a chain.
    void setLevels (int chainIndex, const std::vector<float>& levels)
    {
        // Chain 0 is the left/right chain and chain 1 the mid/side chain; the two slots are left
        // and right, or mid and side.
        auto& chain = engine->chains[(size_t) chainIndex];
        for (size_t s = 0; s < 2; ++s)
            for (auto* curve : { &chain.slowLevels[s], &chain.fastLevels[s], &chain.shortLevels[s] })
                *curve = levels;
    }

    // Writes the levels again before every frame, so each frame starts from the same input
    // whatever the one before did to the curves. The analysers are passed by, except for their
    // frameDb, which the level gate still reads.
    void run (int chainIndex, int frames, const std::vector<float>& levels)
    {
        for (int i = 0; i < frames; ++i)
        {
            setLevels (chainIndex, levels);
            engine->processFrame (chainIndex, frameDt);
        }
    }

    // A flat spectrum with a bump of `bumpDb` around bumpHz (on the analysis grid).
    std::vector<float> flatWithBump (float bumpDb, float bumpHz = 1000.0f) const
    {
        std::vector<float> levels (128, -30.0f);
        for (size_t i = 0; i < 128; ++i)
        {
            const auto octaves = std::log2 (engine->longGrid.centreHz[i] / bumpHz);
            // A Gaussian over octaves with a width of 0.2. With bumpDb 12 the centre stands at -30
            // + 12 = -18 dB, a band 0.2 octaves away gets 0.61 * 12 = 7.3 dB, and one octave away
            // nothing noticeable is left. A negative bumpDb makes a dip.
            levels[i] += bumpDb * std::exp (-0.5f * octaves * octaves / (0.2f * 0.2f));
        }
        return levels;
    }

    // Index of the control band whose centre is closest to hz, measured in Hz and not in octaves;
    // on a tie the lower index wins.
    size_t controlBandNear (float hz) const
    {
        const auto& c = engine->controlGrid.centreHz;
        return (size_t) (std::min_element (c.begin(), c.end(), [hz] (float a, float b)
                                           { return std::abs (a - hz) < std::abs (b - hz); })
                         - c.begin());
    }
};

// Exact comparison, so even a tiny remainder of smoothing fails, and so does a NaN. An empty curve
// counts as all zero.
bool allZero (const std::vector<float>& curve)
{
    return std::all_of (curve.begin(), curve.end(), [] (float v)
                        { return v == 0.0f; });
}
} // namespace

TEST (AnalysisFrame, NoShapeAndNoCompressGiveExactlyNoCorrection)
{
    for (bool musical : { true, false })
    {
        FrameRig rig;
        rig->settings.musical = musical;
        // Tilt moves the target away from the reference, and the bump moves the input away from
        // the target, so there is a difference to correct. With neither shape nor compress acting
        // on it, the result must be exactly zero and the make-up exactly 1, not merely small.
        rig->settings.tilt = 2.0f;
        rig.run (0, 30, rig.flatWithBump (12.0f));

        for (size_t s = 0; s < 2; ++s)
        {
            EXPECT_TRUE (allZero (rig->chains[0].bandStates[s].smoothedCorrection));
            EXPECT_TRUE (allZero (rig->chains[0].curve96[s]));
            EXPECT_TRUE (allZero (rig->chains[0].bellGains[s]));
        }
        EXPECT_EQ (rig->chains[0].makeupGain, 1.0f);
        EXPECT_TRUE (allZero (rig->curveDisplay));
    }
}

TEST (AnalysisFrame, InputBelowTheLevelGateIsNotCorrected)
{
    FrameRig rig;
    rig->settings.shape = 1.0f;
    rig->settings.compress = 1.0f;
    // Only the long analysers are turned down; the short ones stay at the rig's -20 dB. The gate
    // must still be shut, so in Musical mode a healthy short level alone may not open it.
    for (auto& chain : rig->chains)
        for (auto& analyser : chain.longAnalysers)
            analyser.frameDb = -80.0f;

    rig.run (0, 50, rig.flatWithBump (12.0f));
    EXPECT_EQ (rig->chains[0].bandStates[0].levelGate, 0.0f);
    EXPECT_TRUE (allZero (rig->chains[0].curve96[0]));

    // Once the input comes up the gate opens and the correction fades in.
    for (auto& analyser : rig->chains[0].longAnalysers)
        analyser.frameDb = -30.0f;
    // The gate and the correction are both smoothed, so opening is checked after 4.26 s and not on
    // the next frame.
    rig.run (0, 200, rig.flatWithBump (12.0f));
    EXPECT_GT (rig->chains[0].bandStates[0].levelGate, 0.99f);
    EXPECT_FALSE (allZero (rig->chains[0].curve96[0]));
}

TEST (AnalysisFrame, BumpIsCutAndTheCutGrowsWithShape)
{
    // Starting at 0 makes the first pass demand a real cut; after that, each larger shape has to
    // cut deeper than the one before.
    float previous = 0.0f;
    for (float shape : { 0.2f, 0.5f, 1.0f })
    {
        FrameRig rig;
        rig->settings.shape = shape;
        rig->settings.autoGain = false;
        rig.run (0, 200, rig.flatWithBump (10.0f));

        const auto bump = rig.controlBandNear (1000.0f);
        const auto cut = rig->chains[0].bandStates[0].smoothedCorrection[bump];
        EXPECT_LT (cut, previous) << "shape " << shape;
        // 150 Hz lies 2.7 octaves below the bump, where the input is flat. Requiring a deeper cut
        // at 1 kHz rules out a correction that merely lowers the whole spectrum.
        EXPECT_LT (cut, rig->chains[0].bandStates[0].smoothedCorrection[rig.controlBandNear (150.0f)]);
        previous = cut;
    }
    EXPECT_LT (previous, -3.0f);
}

TEST (AnalysisFrame, CompressCutsABuildUpThatOnlyTheFastLevelShows)
{
    // How much a burst that the tracked level already shows, and the slow levels do not yet,
    // changes the correction at the burst.
    const auto burstEffect = [] (float shape, float compress)
    {
        // Index 0 holds the run without the burst and index 1 the run with it. Their difference
        // leaves out whatever the settings do to a flat spectrum anyway.
        float result[2] {};
        for (int withBurst : { 0, 1 })
        {
            FrameRig rig;
            rig->settings.shape = shape;
            rig->settings.compress = compress;
            rig->settings.autoGain = false;
            const auto flat = rig.flatWithBump (0.0f);
            const auto fast = rig.flatWithBump (withBurst != 0 ? 10.0f : 0.0f);
            for (int i = 0; i < 100; ++i)
            {
                // The order matters: setLevels fills the slow, fast and short curves alike, and
                // the fast ones are then replaced. The other way round the burst would be
                // overwritten with the flat levels.
                rig.setLevels (0, flat);
                rig->chains[0].fastLevels[0] = fast;
                rig->chains[0].fastLevels[1] = fast;
                rig->processFrame (0, frameDt);
            }
            result[withBurst] = rig->chains[0].bandStates[0].smoothedCorrection[rig.controlBandNear (1000.0f)];
        }
        return result[1] - result[0];
    };

    // Exactly zero means both runs gave the same float: with compress at 0, the fast level may not
    // reach the correction by any path.
    EXPECT_EQ (burstEffect (1.0f, 0.0f), 0.0f);
    EXPECT_LT (burstEffect (0.0f, 1.0f), -2.0f);
}

TEST (AnalysisFrame, NoCorrectionOutsideTheLimits)
{
    FrameRig rig;
    rig->settings.shape = 1.0f;
    rig->settings.compress = 1.0f;
    rig->settings.lowLimitHz = 200.0f;
    rig->settings.highLimitHz = 4000.0f;
    auto levels = rig.flatWithBump (12.0f, 60.0f);
    const auto high = rig.flatWithBump (12.0f, 12000.0f);
    // Takes the louder of the two spectra in each band, which gives one input with a bump at 60 Hz
    // and one at 12 kHz, both outside the limits of 200 Hz and 4 kHz.
    for (size_t i = 0; i < levels.size(); ++i)
        levels[i] = std::max (levels[i], high[i]);

    rig.run (0, 200, levels);

    const auto& state = rig->chains[0].bandStates[0];
    for (size_t i = 0; i < 40; ++i)
    {
        const auto f = rig->controlGrid.centreHz[i];
        // The correction must be gone one octave beyond each limit: 200 / 2 = 100 Hz and 4000 * 2
        // = 8000 Hz. Bands between a limit and that point are left unchecked, so a gradual fade is
        // allowed there.
        if (f <= 100.0f || f >= 8000.0f)
        {
            EXPECT_EQ (state.smoothedCorrection[i], 0.0f) << f;
        }
    }

    for (size_t i = 0; i < 96; ++i)
    {
        const auto f = rig->filterGrid.centreHz[i];
        // The filter bands get a little more room than the control bands, down to 80 Hz and up to
        // 9 kHz, before exact zero is required.
        if (f <= 80.0f || f >= 9000.0f)
        {
            EXPECT_EQ (rig->chains[0].curve96[0][i], 0.0f) << f;
        }
    }
    EXPECT_FALSE (allZero (rig->chains[0].curve96[0])); // inside the limits it does work
}

TEST (AnalysisFrame, NodesShapeTheTargetAndActOnTheFiltersInFull)
{
    FrameRig rig;
    rig.run (0, 5, rig.flatWithBump (0.0f));
    // A copy, because the next frame writes the target anew.
    const auto before = rig->chains[0].bandStates[0].target;

    const auto& node = rig.setNode (3, ov::EqNode::bell, 700.0f, 6.0f, 1.0f);
    // A single frame is enough: the node has to show in the target and in the filter curve at
    // once, without the smoothing that the correction goes through. Shape and compress are left
    // alone, so the filter curve holds the node's response and nothing else.
    rig.run (0, 1, rig.flatWithBump (0.0f));

    const auto& state = rig->chains[0].bandStates[0];
    for (size_t i = 0; i < 40; ++i)
        EXPECT_NEAR (state.target[i] - before[i], node.responseDb (rig->controlGrid.centreHz[i]), 1.0e-4f);

    for (size_t i = 0; i < 96; ++i)
        EXPECT_NEAR (rig->chains[0].curve96[0][i], node.responseDb (rig->filterGrid.centreHz[i]), 1.0e-4f);
}

TEST (AnalysisFrame, MidAndSideNodesActOnlyOnTheirSlotOfTheMidSideChain)
{
    for (int channel : { 1, 2 })
    {
        FrameRig rig;
        rig->settings.link = 0.5f; // full mid and side weights
        const auto& node = rig.setNode (0, ov::EqNode::bell, 2000.0f, -5.0f, 2.0f, channel);

        rig.run (0, 2, rig.flatWithBump (0.0f));
        rig.run (1, 2, rig.flatWithBump (0.0f));

        const auto& centres = rig->filterGrid.centreHz;
        // First filter band at or above 2 kHz. The expected value is taken at that band's own
        // centre, since the band need not sit exactly on the node's frequency.
        const auto band = (size_t) (std::lower_bound (centres.begin(), centres.end(), 2000.0f) - centres.begin());
        const auto expected = node.responseDb (rig->filterGrid.centreHz[band]);
        // Guards the checks below: were the response near 0 dB here, an acting node and an idle
        // one would look the same.
        ASSERT_LT (expected, -1.0f);
        for (size_t s = 0; s < 2; ++s)
        {
            EXPECT_TRUE (allZero (rig->chains[0].bandStates[s].nodeResponse));
            EXPECT_EQ (rig->chains[0].curve96[s][band], 0.0f);
        }
        // Channel 1 acts on slot 0 and channel 2 on slot 1; 1 - acting is then the slot that has
        // to stay untouched.
        const auto acting = (size_t) channel - 1;
        EXPECT_NEAR (rig->chains[1].curve96[acting][band], expected, 1.0e-4f);
        EXPECT_EQ (rig->chains[1].curve96[1 - acting][band], 0.0f);
    }
}

TEST (AnalysisFrame, FullLinkComputesOneSlotFromThePowerMean)
{
    FrameRig linked, meaned;
    linked->settings.link = 1.0f;
    linked->settings.shape = meaned->settings.shape = 0.6f;
    const auto left = linked.flatWithBump (8.0f, 500.0f), right = linked.flatWithBump (8.0f, 3000.0f);
    std::vector<float> mean (128);
    // Averages power, not decibels. Around 500 Hz left is at -22 dB and right at -30 dB: 0.5 *
    // (0.00631 + 0.001) = 0.00365, which is -24.4 dB, where the mean of the decibels would be -26
    // dB.
    for (size_t i = 0; i < 128; ++i)
        mean[i] = 10.0f * std::log10 (0.5f * (std::pow (10.0f, 0.1f * left[i]) + std::pow (10.0f, 0.1f * right[i])));

    for (int i = 0; i < 100; ++i)
    {
        // Fills both slots with the left levels, then gives slot 1 the right ones; the meaned rig
        // gets the power mean in both slots and keeps link at 0.
        linked.setLevels (0, left);
        for (auto* curve : { &linked->chains[0].slowLevels[1], &linked->chains[0].fastLevels[1], &linked->chains[0].shortLevels[1] })
            *curve = right;
        linked->processFrame (0, frameDt);
        meaned.run (0, 1, mean);
    }

    // Equal to the last bit, as one computed slot serves both. The comparison with the meaned rig
    // below leaves room for rounding, because its mean was taken in a separate calculation.
    EXPECT_EQ (linked->chains[0].curve96[0], linked->chains[0].curve96[1]);
    EXPECT_EQ (linked->chains[0].bellGains[0], linked->chains[0].bellGains[1]);
    for (size_t i = 0; i < 96; ++i)
        EXPECT_NEAR (linked->chains[0].curve96[0][i], meaned->chains[0].curve96[0][i], 1.0e-3f);
}

TEST (AnalysisFrame, StackedNodesDoNotSilenceTheMusicalMakeup)
{
    FrameRig rig;
    for (size_t i = 0; i < ov::numEqNodes; ++i)
        rig.setNode (i, ov::EqNode::bell, 1000.0f, 18.0f, 0.2f);
    rig.run (0, 3, rig.flatWithBump (0.0f));

    // 108 dB of stacked bells would ask for a make-up of zero; the filters realise at most 28.8 dB.
    EXPECT_GT (rig->chains[0].bandStates[0].loudnessIncrease, 10.0f);
    EXPECT_LE (rig->chains[0].bandStates[0].loudnessIncrease, 28.8f);
    // 28.8 dB as a gain is 10^(-28.8 / 20) = 0.036, so the make-up may turn the output down to
    // that factor but not to silence.
    EXPECT_GE (rig->chains[0].makeupGain, std::pow (10.0f, -28.8f / 20.0f));
}

TEST (AnalysisFrame, DisplayCurvesMatchTheValuesTheyComeFrom)
{
    FrameRig rig;
    rig->settings.shape = 0.8f;
    rig->settings.tilt = -1.5f;
    const auto& node = rig.setNode (5, ov::EqNode::highShelf, 5000.0f, 3.0f, 0.7f);

    const auto levels = rig.flatWithBump (6.0f, 2000.0f);
    rig.run (0, 50, levels);
    const auto& state = rig->chains[0].bandStates[0];

    EXPECT_EQ (rig->inputDisplay, levels);
    for (size_t i = 0; i < 128; ++i)
    {
        // Spreads the 128 display points over the 40 control bands: point 64 falls at 64 * 39 /
        // 127 = 19.65, so it is 35 % band 19 and 65 % band 20. The last point falls on 39; holding
        // v at 38 keeps v + 1 inside the curve and still yields band 39.
        const auto u = (float) i * 39.0f / 127.0f;
        const auto v = std::min ((size_t) u, (size_t) 38);
        const auto at = [&] (const std::vector<float>& c)
        { return c[v] + (u - (float) v) * (c[v + 1] - c[v]); };
        EXPECT_NEAR (rig->targetDisplay[i], at (state.target), 1.0e-4f);
        EXPECT_NEAR (rig->referenceDisplay[i], at (state.neutralReference), 1.0e-4f);

        const auto f = rig->longGrid.centreHz[i];
        if (f > 300.0f && f < 12000.0f) // away from the treated low end
        {
            // The correction is interpolated from the control bands, but the node's response is
            // evaluated at the display frequency itself, so a narrow node is not flattened in the
            // display.
            EXPECT_NEAR (rig->curveDisplay[i], at (state.smoothedCorrection) + node.responseDb (f), 1.0e-3f) << f;
        }
    }

    // Tilt and loudness move the target, never the reference shown behind it.
    const auto shownReference = rig->referenceDisplay;
    const auto targetBefore = rig->targetDisplay;
    rig->settings.tilt = 1.5f;
    rig->settings.loudness = 0.9f;
    rig.run (0, 1, levels);
    EXPECT_EQ (rig->referenceDisplay, shownReference);
    EXPECT_NE (rig->targetDisplay, targetBefore);

    // The L/R chain is heard: the M/S chain's frames leave the main curves and the side curves alone.
    const auto shownTarget = rig->targetDisplay;
    const auto sideTarget = rig->targetSideDisplay;
    rig.run (1, 3, rig.flatWithBump (-6.0f));
    EXPECT_EQ (rig->targetDisplay, shownTarget);
    EXPECT_EQ (rig->targetSideDisplay, sideTarget);

    // Heard in M/S: slot 1 fills the side curves.
    rig->filterSets[(size_t) rig->activeSet].midSide = 1;
    rig.run (1, 3, rig.flatWithBump (-6.0f));
    EXPECT_NE (rig->targetSideDisplay, sideTarget);
    EXPECT_NE (rig->targetDisplay, shownTarget);
}

TEST (AnalysisFrame, FrameIntakeTakesTheLevelsOfTheMotionsAnalysers)
{
    FrameRig rig;
    auto& e = *rig;
    ov::BandAnalyser* analysers[] = { &e.chains[0].longAnalysers[0], &e.chains[0].shortAnalysers[0] };
    float base = -40.0f;
    // Gives the four sources four different levels, so each check can tell which one was read:
    // long slow -40 dB, long tracked -39 dB, short slow -30 dB, short tracked -29 dB.
    for (auto* a : analysers)
    {
        a->slowDb.assign (128, base);
        a->trackedDb.assign (128, base + 1.0f);
        a->transientWeight.assign (128, 0.0f);
        base += 10.0f;
    }

    e.samplesSinceFrame[0] = 1024;
    e.frameFlags[0] = true;
    e.settings.musical = true;
    // With 1 as the second argument slot 0 is the source and slot 1 receives a copy. The call also
    // consumes the frame: it clears the flag and starts the sample count again from zero.
    e.onAnalysisFrame (0, 1);
    EXPECT_FALSE (e.frameFlags[0]);
    EXPECT_EQ (e.samplesSinceFrame[0], 0);
    EXPECT_EQ (e.chains[0].slowLevels[1][5], -40.0f); // long, copied into slot 1
    EXPECT_EQ (e.chains[0].fastLevels[0][5], -29.0f); // short's tracked level
    EXPECT_EQ (e.chains[0].shortLevels[0][5], -30.0f);

    e.settings.musical = false;
    e.onAnalysisFrame (0, 1);
    // Outside Musical mode the slow levels come from the short analyser too, hence -30 dB instead
    // of -40 dB.
    EXPECT_EQ (e.chains[0].slowLevels[0][5], -30.0f);
}

TEST (AnalysisFrame, FramesAllocateNothing)
{
    FrameRig rig;
    rig->settings.shape = 0.7f;
    rig->settings.compress = 0.5f;
    rig->settings.link = 0.4f;
    rig.setNode (0, ov::EqNode::lowCut, 120.0f, 0.0f, 0.7071f);
    rig.setNode (1, ov::EqNode::highCut, 9000.0f, 0.0f, 0.7071f, 2);
    rig.setNode (2, ov::EqNode::bell, 800.0f, -4.0f, 1.0f, 1);
    rig->filterSets[(size_t) rig->activeSet].midSide = 1;
    rig.setLevels (0, rig.flatWithBump (9.0f));
    rig.setLevels (1, rig.flatWithBump (-9.0f, 300.0f));
    for (auto& analyser : rig->chains[0].longAnalysers)
        analyser.slowDb = analyser.trackedDb = rig.flatWithBump (9.0f);
    for (auto& analyser : rig->chains[0].shortAnalysers)
        analyser.slowDb = analyser.trackedDb = rig.flatWithBump (9.0f);

    // Starts counting after the levels, nodes and analyser curves are filled, as that set-up may
    // allocate. There is no warm-up frame, so the very first frame has to do without the heap as
    // well.
    const testsupport::AllocationCounter scope;
    for (bool musical : { true, false })
    {
        rig->settings.musical = musical;
        for (int i = 0; i < 4; ++i)
        {
            rig->onAnalysisFrame (0, 2);
            rig->onAnalysisFrame (0, 1);
            rig->processFrame (1, frameDt);
        }
    }
    EXPECT_EQ (scope.count(), 0);
}

TEST (AnalysisFrame, CompressReactsFasterThanShape)
{
    // Steady noise, then a resonance at 1 kHz appears: the time until the correction there has
    // made half of its move, with the analysers' own ballistics in between.
    const auto halfwaySeconds = [] (float shape, float compress)
    {
        auto engine = std::make_unique<ov::BalanceEngine>();
        engine->prepare (48000.0, 512, 1);
        auto s = engine->settings;
        s.shape = shape;
        s.compress = compress;
        s.musical = true;
        s.autoGain = false;
        s.recover = 0.59f;
        s.tame = 0.684f;
        for (auto& node : s.nodes)
            node.on = false;
        engine->setSettings (s);

        auto& chain = engine->chains[0];
        const auto band = (size_t) (std::lower_bound (engine->controlGrid.centreHz.begin(), engine->controlGrid.centreHz.end(), 1000.0f)
                                    - engine->controlGrid.centreHz.begin());
        std::minstd_rand generator (3);
        std::uniform_real_distribution<float> noise (-0.2f, 0.2f);
        testsupport::Sine resonance { 1000.0, 48000.0, 0.03 }; // some 8 dB above the noise in its band
        std::vector<float> block (256), tone (256);
        std::vector<float> history;

        // Integer division gives 562 blocks of plain noise, about 3 s, and 1125 blocks in all,
        // which leaves 563 entries in the history.
        constexpr int onsetBlocks = 3 * 48000 / 256, totalBlocks = 6 * 48000 / 256;
        for (int b = 0; b < totalBlocks; ++b)
        {
            for (auto& x : block)
                x = noise (generator);
            if (b >= onsetBlocks)
            {
                resonance.fill (tone.data(), (int) tone.size());
                for (size_t i = 0; i < block.size(); ++i)
                    block[i] += tone[i];
            }

            // Two separate statements on purpose: written as one expression with ||, a finished
            // long frame would skip the second call and the short analyser would miss that block.
            const bool longFrame = chain.longAnalysers[0].pushSamples (block.data(), (int) block.size());
            const bool shortFrame = chain.shortAnalysers[0].pushSamples (block.data(), (int) block.size());
            // Must be counted before onAnalysisFrame, which uses up the count and resets it.
            engine->samplesSinceFrame[0] += (int) block.size();
            if ((longFrame || shortFrame) && chain.longAnalysers[0].primed && chain.shortAnalysers[0].primed)
                engine->onAnalysisFrame (0, 1);
            if (b >= onsetBlocks)
                history.push_back (chain.bandStates[0].smoothedCorrection[band]);
        }

        const auto start = history.front(), end = history.back();
        EXPECT_LT (end, start - 1.0f) << "shape " << shape << " compress " << compress; // the resonance is cut
        // The correction moves downwards, so halfway is the first value at or below the middle:
        // from 0 to -6 dB that is -3 dB. The index times 256 / 48000 gives seconds in steps of 5.3
        // ms.
        const auto halfway = std::find_if (history.begin(), history.end(), [&] (float v)
                                           { return v <= 0.5f * (start + end); });
        return (float) (halfway - history.begin()) * 256.0f / 48000.0f;
    };

    const auto compressTime = halfwaySeconds (0.0f, 1.0f);
    const auto shapeTime = halfwaySeconds (1.0f, 0.0f);
    EXPECT_LT (compressTime, 0.5f * shapeTime) << compressTime << " s against " << shapeTime << " s";
}

TEST (AnalysisFrame, CutNodesReachTheFiltersWithinTheirLimits)
{
    struct Case
    {
        float cutHz, probeHz, expectedDb;
    };
    // Two octaves below the cut, a fall of 12 dB an octave gives -24.1 dB, which is still inside
    // the limit. At the same slope 20 Hz against 200 Hz would be at -40 dB and 37 Hz at about
    // -29.3 dB, so both end at the limit of -28.8 dB.
    const Case cases[] = {
        { 100.0f, 25.0f, -24.1f },
        { 200.0f, 20.0f, -28.8f },
        { 200.0f, 37.0f, -28.8f },
    };

    for (const auto& c : cases)
    {
        for (bool largeBell : { false, true })
        {
            FrameRig rig;
            rig->settings.shape = 1.0f;
            rig->settings.compress = 1.0f;
            // A copy of the node, which stays valid as the expected response whatever happens to
            // the settings afterwards.
            const auto cut = rig.setNode (0, ov::EqNode::lowCut, c.cutHz, 0.0f, 0.7071f);
            if (largeBell) // large bell gains right next to the cut region
                rig.setNode (1, ov::EqNode::bell, 2.0f * c.cutHz, 18.0f, 0.5f);
            rig.run (0, 20, rig.flatWithBump (-10.0f, 300.0f));

            const auto& curve = rig->chains[0].curve96[0];
            const auto& gains = rig->chains[0].bellGains[0];
            for (size_t i = 0; i < 96; ++i)
            {
                EXPECT_LE (std::abs (curve[i]), 28.8f);
                EXPECT_LE (std::abs (gains[i]), 36.0f);
            }
            EXPECT_TRUE (rig->slotCaches[0].valid);

            if (! largeBell)
            {
                // Where the cut node rules, the curve is its response, clamped like the filters.
                const auto& centres = rig->filterGrid.centreHz;
                const auto i = (size_t) (std::lower_bound (centres.begin(), centres.end(), c.probeHz) - centres.begin());
                // Compared at the band's centre, which may lie above the probe; the next check
                // uses the probe frequency itself. Shape and compress are at full here, so this
                // also shows that the correction adds nothing in the region the cut has taken out.
                EXPECT_NEAR (curve[i], std::max (cut.responseDb (centres[i]), -28.8f), 1.0e-3f);
                EXPECT_NEAR (std::max (cut.responseDb (c.probeHz), -28.8f), c.expectedDb, 0.05f);
            }
        }
    }
}

TEST (AnalysisFrame, TheRunningEngineCutsAResonanceOfItsInput)
{
    const auto correctionAfter = [] (float shape)
    {
        auto engine = std::make_unique<ov::BalanceEngine>();
        engine->prepare (48000.0, 512, 2);
        ov::EngineSettings s;
        s.shape = shape;
        s.recover = 0.59f;
        s.tame = 0.684f;
        s.musical = true;
        for (auto& node : s.nodes)
            node.on = false;
        engine->setSettings (s);

        std::minstd_rand generator (11);
        std::uniform_real_distribution<float> noise (-0.1f, 0.1f);
        testsupport::Sine resonance { 1000.0, 48000.0, 0.05 };
        std::vector<float> left (512), right (512), tone (512);
        float* channels[] = { left.data(), right.data() };

        for (int b = 0; b < 3 * 48000 / 512; ++b)
        {
            resonance.fill (tone.data(), 512);
            for (size_t i = 0; i < 512; ++i)
            {
                // Each channel draws its own noise but gets the same tone, so the resonance is
                // what left and right have in common.
                left[i] = noise (generator) + tone[i];
                right[i] = noise (generator) + tone[i];
            }
            engine->setSettings (s);
            engine->process (channels, 2, 512);
        }

        const auto& centres = engine->filterGrid.centreHz;
        const auto band = (size_t) (std::lower_bound (centres.begin(), centres.end(), 1000.0f) - centres.begin());
        return engine->chains[0].curve96[0][band];
    };

    EXPECT_EQ (correctionAfter (0.0f), 0.0f);
    EXPECT_LT (correctionAfter (1.0f), -2.0f);
}
