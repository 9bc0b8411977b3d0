#pragma once

#include "engine/analysis/BandAnalyser.h"
#include "engine/analysis/BandGrid.h"
#include "engine/correction/BandInteractionSolver.h"
#include "engine/output/BloomFilter.h"
#include "engine/correction/CutRegionFix.h"
#include "engine/core/DelayLine.h"
#include "engine/EngineSettings.h"
#include "engine/filters/FilterSet.h"
#include "engine/output/LevelMatchFilter.h"
#include "engine/target/NodeResponseTable.h"
#include "engine/StereoChain.h"
#include "engine/output/TruePeakLimiter.h"
#include "engine/output/WidthStage.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <vector>

namespace ov
{
// The tonal-balance engine: one plain record that owns every grid, analyser, correction filter,
// delay line, smoother and display curve of the signal path. Everything that needs memory is
// sized by prepare, so the audio thread never allocates.
struct BalanceEngine
{
    static constexpr int controlBlockLength = 32;

    void prepare (double rate, int maxBlock, int channels);
    void setSettings (const EngineSettings& newSettings);
    void reset();
    void process (float* const* channels, int numChannels, int numSamples) noexcept;
    // After a pause: the bypass crossfade starts again from fully dry.
    void restartBypassFromDry() noexcept;
    // After a pause: forgets every sample the signal path still holds (delay lines, filter
    // states, the limiter's look-ahead and gains) but keeps what the analysis has learned, so
    // the output starts again as a fresh engine's with the same correction would.
    void clearSignalMemory() noexcept;

    void updateBallistics();
    void syncFilterSet (FilterSet& set, int channelCount) noexcept;
    void applyCorrection (FilterSet& set, float* const* channels, int channelCount, int numSamples) noexcept;

    int variantLatency (int variant) const noexcept;
    // The set being heard: the incoming one once its crossfade runs.
    const FilterSet& heardFilterSet() const noexcept;

    // A new analysis frame of one chain: its band levels become correction curves, filter-band
    // gains, display curves and a make-up gain.
    void onAnalysisFrame (int32_t chainIndex, uint32_t slots);
    void processFrame (int32_t chainIndex, float dt);

    double sampleRate = 48000.0;
    int32_t numChannels = 2;
    bool prepared = false;
    EngineSettings settings;
    float lastSpeed = -1.0f;
    bool lastMusical = false;

    BandGrid longGrid; // 128 bands on the long FFT; the centres the editor shows
    BandGrid shortGrid; // 128 bands on the short FFT
    BandGrid controlGrid; // 40 control bands on the long FFT
    BandGrid filterGrid; // 96 correction-filter bands on the short FFT

    std::array<StereoChain, 2> chains; // 0 L/R, 1 M/S
    std::array<FilterSet, 2> filterSets;
    int32_t activeSet = 0;
    int32_t switchState = 0; // 0 idle, 1 preparing the incoming set, 2 crossfading to it
    int32_t switchCounter = 0;
    int32_t prepareLength = 0;
    int32_t crossfadeLength = 0;
    bool sinCosCrossfade = false;
    bool applyDirectly = true;

    std::array<BandAnalyser, 2> outputAnalysers; // (L + R) / 2 and (L - R) / 2 of the output
    BandInteractionSolver bandInteraction;
    std::array<CutCache, 3> cutCaches; // per channel kind: Stereo, Mid, Side
    std::array<SlotCache, 2> slotCaches;
    std::array<NodeResponseTable, 3> filterNodeTables, displayNodeTables; // per channel kind
    std::vector<float> filterHouseDb; // the house curve on the filter bands
    std::vector<float> displayHouseDb; // and on the display points

    TruePeakLimiter limiter;
    WidthStage width;
    BloomFilter bloom;

    std::array<DelayLine, 2> dryRing; // the dry input, for the latency-aligned dry signal
    juce::AudioBuffer<float> delayedDry, delayedDryIncoming, incomingWork, msWork;
    std::vector<float> crossfadeWeights;
    int32_t shortDelay = 0;
    int32_t firHalfLength = 0;
    float shortDelayMs = 4.0f;
    juce::SmoothedValue<float> bypassMix { 0.0f }; // 1 = dry, 0 = processed

    std::vector<float> curveSideDisplay, outputSideDisplay, targetSideDisplay;
    std::vector<float> linkedSlow, linkedFast, linkedShort;
    std::vector<float> controlSlow, controlFast, controlShort, controlTransient;
    std::vector<float> outputDisplay, inputDisplay, targetDisplay, curveDisplay, referenceDisplay;
    std::vector<float> outputRunBuffer;

    LevelMatchFilter lmInFilter, lmOutFilter;
    float lmSmoothedIn = 0.0f, lmSmoothedOut = 0.0f;
    int32_t controlPhase = 0;
    double lmEnergyIn = 0.0, lmEnergyOut = 0.0;
    std::array<bool, 2> frameFlags {};
    std::array<int64_t, 2> samplesSinceFrame {}; // 64-bit: an unheard or unused chain counts for as long as the session lasts
    float analysisPhase = 0.0f;
    int32_t longHop = 0;
    float levelMatchGain = 1.0f;
    juce::SmoothedValue<float> levelMatchRamp { 1.0f };
    juce::SmoothedValue<float> outputGain { 0.0f };

private:
    void startControlBlock (int c) noexcept;
    void spreadUnheardWork (int c) noexcept;
    void stepFilterSetSwitch (int c) noexcept;
    void endControlBlock (int c) noexcept;
    void processRun (float* const* channels, int c, int v) noexcept;
    void delayDry (const float* const* channels, int c, int v) noexcept;
    void pushAnalysis (const float* const* channels, int c, int v) noexcept;
    void applyGainsAndBypass (float* const* channels, int c, int v) noexcept;
    void feedOutputAnalysers (const float* const* channels, int c, int v) noexcept;
    bool isHeard (int chainIndex) const noexcept;
    bool analysisReady() const noexcept;

    void startFilterSet (FilterSet& set, int channelCount) noexcept;
    float makeupTarget (const FilterSet& set) const noexcept;
    bool midSideWanted() const noexcept;

    struct SlotWeights
    {
        float mid = 1.0f; // M/S chain: how much of the mid correction applies
        float sideLink = 1.0f; // and of the side's, before the side weight
    };

    SlotWeights slotWeights (int32_t chainIndex) const noexcept;
    void linkSlot (StereoChain& chain, size_t slot, float link) noexcept;
    void finishSlot (int32_t chainIndex, size_t slot, int kind) noexcept;
    void writeSlotDisplays (int32_t chainIndex, size_t slot, int kind, float weight, float lowCutHz, float highCutHz) noexcept;
    void updateMakeup (int32_t chainIndex, size_t processedSlots, float dt) noexcept;

    // The reference difference of the slot being finished, on the control, filter and display bands.
    struct FrameScratch
    {
        std::array<float, 40> referenceDifference {};
        std::array<float, 96> filterReferenceDifference {};
        std::array<float, 128> displayReferenceDifference {};
    } frameScratch;
};
} // namespace ov
