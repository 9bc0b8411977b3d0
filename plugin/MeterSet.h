#pragma once

#include <array>
#include <atomic>

#include "engine/output/LoudnessMeter.h"
#include "plugin/RmsMeter.h"

// The processor's level meters. Only the audio thread writes; the editor loads the readouts
// and takes the three peaks, which are running maxima since the previous take.
struct MeterSet
{
    static constexpr int truePeakPhases = 4;
    static constexpr int truePeakTapsPerPhase = 12;

    void prepare (double sampleRate);
    void reset();
    void measureInput (const float* const* channels, int numChannels, int numSamples, bool isClear) noexcept;
    void measureOutput (const float* const* channels, int numChannels, int numSamples) noexcept;

    // One compare-exchange attempt; on failure `expected` holds the value that won.
    static bool raiseFloat (std::atomic<float>& peak, float& expected, float candidate) noexcept;
    static void raisePeak (std::atomic<float>& peak, float candidate) noexcept;
    static float takePeak (std::atomic<float>& peak) noexcept;

    RmsMeter inRms;
    RmsMeter outRms;
    ov::LoudnessMeter inLoudness;
    ov::LoudnessMeter outLoudness;
    // Tap 4k + p belongs to phase p, so the four phases of one history sample sit side by side.
    std::array<float, truePeakPhases * truePeakTapsPerPhase> truePeakTaps {};
    std::array<std::array<float, truePeakTapsPerPhase>, 2> truePeakHistory {};
    std::array<int, 2> truePeakWriteIndex {};
    std::atomic<float> inPeak { 0.0f };
    std::atomic<float> outPeak { 0.0f };
    std::atomic<float> truePeak { 0.0f };
    double corrLR = 0.0;
    double corrLL = 0.0;
    double corrRR = 0.0;
    std::atomic<float> correlation { 0.0f };
    double meterRate = 48000.0;

private:
    void designTruePeakTaps();
    void measureCorrelation (const float* const* channels, int numChannels, int numSamples) noexcept;
};
