#include "engine/output/TruePeakLimiter.h"

#include "engine/core/KaiserWindow.h"
#include "engine/output/PeakInterpolator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ov
{
namespace
{
    constexpr float peakSafety = 1.0351f; // about 0.3 dB above the estimate
    // Without the samples to come, the causal estimate misses some of what lies between samples.
    // Chosen by measurement: Live then stays within 0.5 dB of the look-ahead's true peak on noise,
    // square waves and sweeps.
    constexpr float causalSafety = 1.10f;
    constexpr float boundMargin = 1.001f; // far above the float rounding of a bound or an estimate
    constexpr float halfPi = 1.5707963f;
    constexpr int live = 0;

    float ceilingTargetDb (float ceilingDb) noexcept { return ceilingDb > 0.0f ? 0.0f : std::max (ceilingDb, -40.0f); }

    float dbToGainFloored (float db) noexcept { return db <= -100.0f ? 0.0f : std::pow (10.0f, 0.05f * db); }

    // Instant attack, exponential release, snapping to exactly 1. Near its target a release step
    // can round to nothing in float (at 48 kHz from about 0.99991 on, short of the snap): then
    // the gain has arrived.
    float followGain (float env, float target, float release) noexcept
    {
        if (env == 1.0f && target == 1.0f) // at rest: what the steps below give, off the chain of dependent steps
            return 1.0f;
        if (target < env)
            return target;
        const float next = target + (env - target) * release;
        env = next == env ? target : next;
        return env > 0.99999f ? 1.0f : env;
    }
} // namespace

void TruePeakLimiter::prepare (double rate, int crossfadeSamples, int heardVariant, float ceilingDb)
{
    sampleRate = rate;
    crossfadeLength = crossfadeSamples;
    averageLength = std::max (8, (int) std::lround (0.001 * rate));

    // Phase p estimates the signal 47 + p/8 samples back.
    for (int p = 0; p < interpolatorPhases; ++p)
    {
        double c[interpolatorTaps];
        double sum = 0.0;
        for (int t = 0; t < interpolatorTaps; ++t)
        {
            const double u = 47.0 - t + p / 8.0;
            const double s = std::abs (u) < 1e-9 ? 1.0 : std::sin (std::numbers::pi * u) / (std::numbers::pi * u);
            const double y = 2.0 * std::clamp ((u + 48.0) / 96.0, 0.0, 1.0) - 1.0;
            c[t] = s * kaiserWindow (5.0, y);
            sum += c[t];
        }
        for (int t = 0; t < interpolatorTaps; ++t)
            interpTaps[(size_t) (t * interpolatorPhases + p)] = (float) (c[t] / sum);
    }

    for (int t = 0; t < interpolatorTaps; ++t)
    {
        tapMagnitudes[(size_t) t] = 0.0f;
        for (int p = 0; p < interpolatorPhases; ++p)
            tapMagnitudes[(size_t) t] = std::max (tapMagnitudes[(size_t) t], std::abs (interpTaps[(size_t) (t * interpolatorPhases + p)]));
    }

    interpolatorGain = 0.0f;
    for (int p = 0; p < interpolatorPhases; ++p)
    {
        float magnitudes = 0.0f;
        for (int t = 0; t < interpolatorTaps; ++t)
            magnitudes += std::abs (interpTaps[(size_t) (t * interpolatorPhases + p)]);
        interpolatorGain = std::max (interpolatorGain, magnitudes * 1.001f);
    }

    // Lagrange weights of the cubic through the newest sample (age 0) and the three before it.
    constexpr double positions[causalPositions] { -0.75, -0.5, -0.25, 0.25 };
    causalGain = 0.0f;
    for (size_t q = 0; q < causalPositions; ++q)
    {
        float magnitudes = 0.0f;
        for (int age = 0; age < causalNodes; ++age)
        {
            double w = 1.0;
            for (int other = 0; other < causalNodes; ++other)
                if (other != age)
                    w *= (positions[q] + other) / (double) (other - age);
            causalTaps[q][(size_t) age] = (float) w;
            magnitudes += std::abs ((float) w);
        }
        causalGain = std::max (causalGain, magnitudes * 1.001f);
    }

    lookAheadDelay = averageLength + 49;
    windowLength = averageLength + 5;
    releaseCoeff = (float) std::exp (-1.0 / (0.06 * rate));
    makeupRate = 1.0f - std::exp (-1.0f / ((float) rate * 0.3f));

    for (auto& ring : delayRing)
        ring.assign ((size_t) lookAheadDelay + 1, 0.0f);
    minValues.assign ((size_t) windowLength, 1.0f);
    minStamps.assign ((size_t) windowLength, 0);
    boxRing.assign ((size_t) averageLength, 1.0f);

    reset (heardVariant, ceilingDb);
}

void TruePeakLimiter::reset (int heardVariant, float ceilingDb)
{
    for (auto& r : recentInput)
        r.fill (0.0f);
    recentEnd = interpolatorTaps - 1;
    interpolatedShare = 0.0f;
    boundsCountdown = 0;
    recentPeaks = {};
    recentSlot = 0;
    for (auto& ring : delayRing)
        std::fill (ring.begin(), ring.end(), 0.0f);
    delayIndex = 0;
    envA = 1.0f;
    minHead = minSize = 0;
    sampleCounter = 0;
    std::fill (boxRing.begin(), boxRing.end(), 1.0f);
    boxIndex = 0;
    nonUnityCount = 0;
    boxSum = averageLength * boxUnit;
    energiesA = {};
    gainA = 1.0f;
    envB = 1.0f;
    energiesB = {};
    switchRunning = false;
    onOffCounter = 0;
    setCeiling (ceilingDb);
    makeupEnergy = {};
    makeupTransmission = 1.0;
    makeupGain = 1.0f;
    pathBlend = heardVariant == live ? 1.0f : 0.0f;
    controlPhase = 0;
}

void TruePeakLimiter::setCeiling (float ceilingDb) noexcept
{
    smoothedCeilingDb = ceilingTargetDb (ceilingDb);
    previousCeilingGain = std::pow (10.0f, smoothedCeilingDb / 20.0f);
    ceilingGain = std::pow (10.0f, std::clamp (smoothedCeilingDb, -40.0f, 0.0f) / 20.0f);
}

void TruePeakLimiter::setStateDirectly (bool limiterOn, int heardVariant) noexcept
{
    on = switchTarget = limiterOn;
    switchRunning = false;
    onOffCounter = 0;
    pathBlend = heardVariant == live ? 1.0f : 0.0f;
}

void TruePeakLimiter::updateSwitch (bool limiterSetting) noexcept
{
    if (switchRunning)
    {
        if (onOffCounter < crossfadeLength)
            return;
        on = switchTarget;
        switchRunning = false;
    }
    if (on != limiterSetting)
    {
        switchTarget = limiterSetting;
        switchRunning = true;
        onOffCounter = 0;
    }
}

int TruePeakLimiter::latencyFor (int variant) const noexcept
{
    const bool willBeOn = switchRunning ? switchTarget : on;
    return willBeOn && variant != live ? lookAheadDelay : 0;
}

float TruePeakLimiter::gainReductionDb() const noexcept
{
    if (! (on || switchRunning))
        return 0.0f;
    const float g = pathBlend >= 0.5f ? envB : gainA;
    return g > 0.0f ? std::max (20.0f * std::log10 (g), -60.0f) : -60.0f;
}

// Once per control block, so a host's block split cannot change the result.
void TruePeakLimiter::smoothCeiling (float ceilingDb, int numSamples) noexcept
{
    const float target = ceilingTargetDb (ceilingDb);
    if (smoothedCeilingDb != target)
    {
        const float a = std::exp ((float) numSamples / ((float) sampleRate * -0.05f));
        smoothedCeilingDb += (target - smoothedCeilingDb) * (1.0f - a);
        if (std::abs (target - smoothedCeilingDb) < 0.01f)
            smoothedCeilingDb = target;
    }
    ceilingGain = dbToGainFloored (std::clamp (smoothedCeilingDb, -40.0f, 0.0f));

    // The make-up may restore at most what the ceiling took away.
    const float cg = dbToGainFloored (smoothedCeilingDb);
    makeupCap = std::max (1.0f, 1.0f / std::max (previousCeilingGain, cg));
    previousCeilingGain = cg;
}

// The input's peak over the interpolator's span: the three control blocks before this one and
// this one so far. Times interpolatorGain (or causalGain) it bounds every interpolated value of
// this run; while that stays under the ceiling no estimate can make either gain target fall
// below 1, so the interpolation is left out and the result is the same.
float TruePeakLimiter::recentInputPeak (int numChannels, int numSamples) noexcept
{
    if (controlPhase == 0)
    {
        recentSlot = (recentSlot + 1) % (int) recentPeaks.size();
        recentPeaks[(size_t) recentSlot] = 0.0f;
    }

    float peak = recentPeaks[(size_t) recentSlot];
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            peak = std::max (peak, std::abs (workA[(size_t) ch][(size_t) i]));
    recentPeaks[(size_t) recentSlot] = peak;

    for (float p : recentPeaks)
        peak = std::max (peak, p);
    return peak;
}

// peaks[i]: the largest causal estimate around sample i over the channels, with its margin, or
// truePeaks[i] where that is larger. The run is already in recentInput, before recentEnd.
void TruePeakLimiter::estimateCausalPeaks (int numChannels, int numSamples, const float* truePeaks, float* peaks) const noexcept
{
    std::fill_n (peaks, numSamples, 0.0f);
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float* newest = recentInput[(size_t) ch].data() + recentEnd - numSamples;
        for (int i = 0; i < numSamples; ++i)
            for (const auto& w : causalTaps)
            {
                const float y = (w[0] * newest[i] + w[1] * newest[i - 1]) + (w[2] * newest[i - 2] + w[3] * newest[i - 3]);
                peaks[i] = std::max (peaks[i], std::abs (y));
            }
    }
    for (int i = 0; i < numSamples; ++i)
        peaks[i] = std::max (truePeaks[i], peaks[i] * causalSafety);
}

// truePeaks[i]: the largest interpolated value of sample i over the channels, with the safety
// margin; 0 without interpolation.
void TruePeakLimiter::estimateTruePeaks (int numChannels, int numSamples, bool interpolate, float* truePeaks) noexcept
{
    if (recentEnd + numSamples > recentLength)
    {
        for (auto& r : recentInput)
            std::copy (r.begin() + recentEnd - (interpolatorTaps - 1), r.begin() + recentEnd, r.begin());
        recentEnd = interpolatorTaps - 1;
    }
    for (int ch = 0; ch < numChannels; ++ch)
        std::copy_n (workA[(size_t) ch].begin(), numSamples, recentInput[(size_t) ch].begin() + recentEnd);

    std::fill_n (truePeaks, numSamples, 0.0f);
    if (! interpolate)
        interpolatedShare = 0.0f;
    else
    {
        // A sample whose bound stays under the ceiling cannot lower either gain, whatever its
        // estimate, so only the others need the interpolation (a NaN bound among them). While
        // most samples have needed it, the bounds are not worth their cost: all are interpolated,
        // and every eighth run looks again.
        const auto mayReachCeiling = [this] (float bound) noexcept
        { return ! (bound * boundMargin * peakSafety <= ceilingGain); };
        const bool useBounds = interpolatedShare < 0.75f || --boundsCountdown <= 0;
        if (useBounds)
            boundsCountdown = 8;
        int interpolated = 0;
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const float* newest = recentInput[(size_t) ch].data() + recentEnd;
            float bounds[maxRun];
            if (useBounds)
                peakinterp::magnitudeBounds (tapMagnitudes.data(), newest, numSamples, bounds);
            const auto needed = [&] (int i)
            { return ! useBounds || mayReachCeiling (bounds[i]); };
            for (int i = 0; i < numSamples;)
            {
                if (! needed (i))
                {
                    ++i;
                    continue;
                }
                // Short gaps are interpolated too: a longer stretch is cheaper per sample.
                int end = i + 1, last = i;
                for (; end < numSamples && end - last <= 4; ++end)
                    if (needed (end))
                        last = end;
                end = last + 1;
                float peaks[maxRun];
                peakinterp::largestInterpolated (interpTaps.data(), newest + i, end - i, peaks);
                for (int k = i; k < end; ++k)
                    truePeaks[k] = std::max (truePeaks[k], peaks[k - i]);
                interpolated += end - i;
                i = end;
            }
        }
        if (useBounds)
            interpolatedShare = (float) interpolated / (float) (numSamples * numChannels);
        for (int i = 0; i < numSamples; ++i)
            truePeaks[i] *= peakSafety;
    }
    recentEnd += numSamples;
}

// Sliding minimum of envA over windowLength samples, then its average over averageLength.
void TruePeakLimiter::updateLookAheadGain() noexcept
{
    // Ring positions wrap by one subtraction: minHead and minSize are both below windowLength.
    const auto wrap = [this] (int at) noexcept
    { return at >= windowLength ? at - windowLength : at; };
    const int64_t n = sampleCounter++;

    // At rest (every gain 1, the queue one entry of 1 that is not expiring): the steps below
    // would pop that entry, push envA in its place and add a 1 for a 1 to the average.
    if (envA == 1.0f && nonUnityCount == 0 && minSize == 1 && minValues[(size_t) minHead] == 1.0f && minStamps[(size_t) minHead] > n - windowLength)
    {
        minStamps[(size_t) minHead] = n;
        boxIndex = boxIndex + 1 == averageLength ? 0 : boxIndex + 1;
        gainA = 1.0f;
        return;
    }

    if (minSize > 0 && minStamps[(size_t) minHead] <= n - windowLength)
    {
        minHead = wrap (minHead + 1);
        --minSize;
    }
    while (minSize > 0 && envA <= minValues[(size_t) wrap (minHead + minSize - 1)])
        --minSize;
    const int back = wrap (minHead + minSize);
    minValues[(size_t) back] = envA;
    minStamps[(size_t) back] = n;
    ++minSize;

    // Each entry counts in whole units rounded down, so the sum is exact and the average never
    // exceeds the true one: a gain of 1e-30 against a peak of 1e30 cannot turn negative.
    const auto units = [] (float gain) noexcept
    { return (int64_t) ((double) gain * (double) boxUnit); };
    const float g = std::min (minValues[(size_t) minHead], 1.0f);
    const float old = boxRing[(size_t) boxIndex];
    boxSum += units (g) - units (old);
    nonUnityCount += (g != 1.0f ? 1 : 0) - (old != 1.0f ? 1 : 0);
    boxRing[(size_t) boxIndex] = g;
    boxIndex = boxIndex + 1 == averageLength ? 0 : boxIndex + 1;

    gainA = nonUnityCount != 0 ? (float) ((double) boxSum / (double) (averageLength * boxUnit)) : 1.0f;
}

float TruePeakLimiter::applyMakeup (int numChannels, int numSamples, bool heard) noexcept
{
    if (! (heard && (on || switchRunning)))
    {
        makeupEnergy = {};
        makeupTransmission = 1.0;
    }

    const float cap = makeupCap;
    const double t = makeupTransmission;
    const float restore = t > 0.0 && t < 1.0 ? (float) std::sqrt (1.0 / t) : 1.0f;
    const float goal = std::min (cap, restore);

    const float k = makeupRate;
    const auto step = [cap, goal, k] (float gain) noexcept
    { return std::min (cap, gain + (goal - gain) * k); };

    // A make-up within about 1e-3 of its goal takes float steps that round to nothing, as on
    // audio the limiter barely touched: then every step of the run gives the same gain.
    float gains[maxRun];
    if (step (makeupGain) == makeupGain)
    {
        if (makeupGain == 1.0f)
            return goal;
        std::fill_n (gains, numSamples, makeupGain);
    }
    else
    {
        for (int i = 0; i < numSamples; ++i)
            gains[i] = makeupGain = step (makeupGain);
    }

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
        {
            workA[(size_t) ch][(size_t) i] *= gains[i];
            workB[(size_t) ch][(size_t) i] *= gains[i];
        }
    return goal;
}

// At the end of each control block: the energies of the whole block feed the make-up estimate,
// which takes effect from the next block. Energies are compared only over about 50 ms and the
// comparison is averaged over time: over seconds of energy a loud limited past would outweigh a
// quiet passage after it and lift it by all the make-up, long after its limiting ended.
void TruePeakLimiter::updateMakeupEnergy (int numChannels, bool heard, int heardVariant) noexcept
{
    if (heard && (on || switchRunning))
    {
        const auto& e = heardVariant == live ? energiesB : energiesA;
        // An infinite energy would pass the silence test and hold the make-up for good.
        if (e[0] / std::max (1, maxRun * numChannels) > 1e-7 && std::isfinite (e[0]) && std::isfinite (e[1]))
        {
            const double a = std::exp (-(double) maxRun / (0.05 * sampleRate));
            for (size_t k = 0; k < 2; ++k)
                makeupEnergy[k] = a * makeupEnergy[k] + (1.0 - a) * e[k];
            const double b = std::exp (-(double) maxRun / (0.4 * sampleRate));
            makeupTransmission = b * makeupTransmission + (1.0 - b) * std::min (1.0, makeupEnergy[1] / makeupEnergy[0]);
        }
    }
    else
    {
        makeupEnergy = {};
        makeupTransmission = 1.0;
    }

    energiesA = {};
    energiesB = {};
}

void TruePeakLimiter::blendPaths (int numChannels, int numSamples, int heardVariant) noexcept
{
    const float target = heardVariant == live ? 1.0f : 0.0f;
    if (pathBlend == target)
    {
        if (target == 1.0f)
            for (int ch = 0; ch < numChannels; ++ch)
                std::copy_n (workB[(size_t) ch].begin(), numSamples, workA[(size_t) ch].begin());
        return;
    }

    const float step = 1.0f / (float) std::max (1, crossfadeLength);
    for (int i = 0; i < numSamples; ++i)
    {
        pathBlend = pathBlend < target ? std::min (target, pathBlend + step) : std::max (target, pathBlend - step);
        if (pathBlend <= 0.0f)
            continue;
        const float a = std::cos (pathBlend * halfPi), b = std::sin (pathBlend * halfPi);
        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto& y = workA[(size_t) ch][(size_t) i];
            const float yB = workB[(size_t) ch][(size_t) i];
            y = pathBlend >= 1.0f ? yB : y * a + yB * b;
        }
    }
}

void TruePeakLimiter::process (float* const* channels, int numChannels, int numSamples, bool heard, int heardVariant, float ceilingDb) noexcept
{
    numChannels = std::clamp (numChannels, 0, maxChannels);
    numSamples = std::min (numSamples, maxRun);
    if (numChannels == 0 || numSamples <= 0 || boxRing.empty())
        return;

    if (controlPhase == 0)
        smoothCeiling (ceilingDb, maxRun);

    for (int ch = 0; ch < numChannels; ++ch)
        std::copy (channels[ch], channels[ch] + numSamples, workA[(size_t) ch].begin());

    // Switched off, the true-peak estimates go unheard: the envelopes keep following the sample
    // peaks, and a switch on starts the estimates with the crossfade, which begins all dry.
    const float inputPeak = recentInputPeak (numChannels, numSamples);
    const bool limiting = heard && (on || switchRunning);
    const bool interpolate = limiting && inputPeak * interpolatorGain * peakSafety > ceilingGain;
    float truePeaks[maxRun];
    estimateTruePeaks (numChannels, numSamples, interpolate, truePeaks);

    // Only the no-delay path uses the causal estimate, and it is heard only in Live or while
    // blending towards or away from it.
    float causalPeaks[maxRun];
    const float* noDelayPeaks = truePeaks;
    const bool noDelayHeard = heardVariant == live || pathBlend > 0.0f;
    if (limiting && noDelayHeard && inputPeak * causalGain * causalSafety > ceilingGain)
    {
        estimateCausalPeaks (numChannels, numSamples, truePeaks, causalPeaks);
        noDelayPeaks = causalPeaks;
    }

    const int ringSize = lookAheadDelay + 1;
    for (int i = 0; i < numSamples; ++i)
    {
        const float truePeak = truePeaks[i];
        float samplePeak = 0.0f;
        for (int ch = 0; ch < numChannels; ++ch)
            samplePeak = std::max (samplePeak, std::abs (workA[(size_t) ch][(size_t) i]));
        samplePeak *= peakSafety;

        envA = followGain (envA, heard && truePeak > ceilingGain ? ceilingGain / truePeak : 1.0f, releaseCoeff);
        const float peak = std::max (noDelayPeaks[i], samplePeak);
        envB = followGain (envB, heard && peak > ceilingGain ? ceilingGain / peak : 1.0f, releaseCoeff);

        updateLookAheadGain();

        int readIndex = delayIndex - lookAheadDelay;
        if (readIndex < 0)
            readIndex += ringSize;
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const float x = workA[(size_t) ch][(size_t) i];
            const float yB = envB == 1.0f ? x : x * envB;
            workB[(size_t) ch][(size_t) i] = yB;
            energiesB[0] += (double) x * x;
            energiesB[1] += (double) yB * yB;

            auto& ring = delayRing[(size_t) ch];
            ring[(size_t) delayIndex] = x;
            const float d = ring[(size_t) readIndex];
            const float yA = gainA == 1.0f ? d : d * gainA;
            workA[(size_t) ch][(size_t) i] = yA;
            energiesA[0] += (double) d * d;
            energiesA[1] += (double) yA * yA;
        }
        delayIndex = delayIndex + 1 == ringSize ? 0 : delayIndex + 1;
    }

    const float makeupGoal = applyMakeup (numChannels, numSamples, heard);

    controlPhase += numSamples;
    if (controlPhase >= maxRun)
    {
        if (makeupGoal == 1.0f && std::abs (makeupGain - 1.0f) < 1e-5f)
            makeupGain = 1.0f;
        updateMakeupEnergy (numChannels, heard, heardVariant);
        controlPhase = 0;
    }

    blendPaths (numChannels, numSamples, heardVariant);

    if (switchRunning)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const float x = std::clamp ((float) (onOffCounter + i + 1) / (float) crossfadeLength, 0.0f, 1.0f);
            const float theta = (switchTarget ? x : 1.0f - x) * halfPi;
            const float a = std::cos (theta), b = std::sin (theta);
            for (int ch = 0; ch < numChannels; ++ch)
                channels[ch][i] = channels[ch][i] * a + workA[(size_t) ch][(size_t) i] * b;
        }
        onOffCounter += numSamples;
    }
    else if (on)
        for (int ch = 0; ch < numChannels; ++ch)
            std::copy (workA[(size_t) ch].begin(), workA[(size_t) ch].begin() + numSamples, channels[ch]);
}
} // namespace ov
