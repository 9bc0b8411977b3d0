/*
 * Turns per-band dB gains into a symmetric FIR and runs it one sample at a time. prepare must come
 * first: it sizes the buffers, maps each FFT bin to a pair of bands and measures the transform's
 * scale. design writes its taps to the caller's array, so a new filter can be built while
 * currentTaps is still in use. filterSample and delaySample feed the same history, so a caller may
 * change between them at any sample.
 */
#include "engine/FirDesigner.h"

#include "engine/BandGrid.h"
#include "engine/ErbScale.h"
#include "engine/KaiserWindow.h"
#include "engine/VectorKernels.h"

#include <algorithm>
#include <cmath>

namespace ov
{
namespace
{
    constexpr float dbToNeper = 0.11512925f; // ln(10) / 20

    // Doubles from 1024 until 8 half + 4 fits or 2^18 is reached: half = 480 needs 3844 and gets
    // 4096.
    int designSize (int half)
    {
        int size = 1024;
        while (size < 8 * half + 4 && size < (1 << 18))
            size *= 2;
        return size;
    }
} // namespace

void FirDesigner::prepare (double rate, const BandGrid& grid, int half)
{
    sampleRate = rate;
    halfLength = std::max (half, 1);
    taps = 2 * halfLength + 1;
    numBands = grid.numBands;
    fftSize = designSize (halfLength);
    fft.prepare (fftSize);

    const int bins = fftSize / 2 + 1;
    binGain.assign ((size_t) bins, 1.0f);
    binBand.assign ((size_t) bins, 0);
    binFrac.assign ((size_t) bins, 0.0f);
    const float firstErb = numBands > 0 ? grid.erbPos.front() : 0.0f;
    const float erbStep = numBands > 1 ? (grid.erbPos.back() - firstErb) / (float) (numBands - 1) : 1.0f;
    for (int j = 0; j < bins; ++j)
    {
        const auto hz = (float) (j * rate / fftSize);
        const float position = (erbRate (std::max (hz, 1.0f)) - firstErb) / std::max (erbStep, 0.0001f);
        // Bins below the first band take its gain, bins above the last take the last one's.
        const float e = std::clamp (position, 0.0f, (float) std::max (numBands - 1, 0));
        // Stops at the last but one band so that design can read band + 1; at the last band the
        // fraction becomes 1 instead.
        const int band = std::max (0, std::min (numBands - 2, (int) e));
        binBand[(size_t) j] = band;
        binFrac[(size_t) j] = e - (float) band;
    }

    kaiser.resize ((size_t) taps);
    for (int k = 0; k < taps; ++k)
        kaiser[(size_t) k] = (float) kaiserWindow (3.0, (double) (k - halfLength) / halfLength);

    // A flat spectrum must come back as exactly 1 at the centre.
    transformBinGains();
    // binGain still holds all ones here, so this captures the inverse transform's own scale and
    // design need not know it.
    norm = 1.0f / std::max (fft.input[0], 1e-12f);

    currentTaps.resize ((size_t) taps);
    previousTaps.resize ((size_t) taps);
    nextTaps.resize ((size_t) taps);
    setUnitImpulse (currentTaps);
    setUnitImpulse (previousTaps);
    setUnitImpulse (nextTaps);
    history.assign (2 * (size_t) taps, 0.0f);
    historyPos = 0;
}

// binGain as a real, zero-phase spectrum, inverse transformed into fft.input.
void FirDesigner::transformBinGains() noexcept
{
    const int bins = fftSize / 2 + 1;
    float* spectrum = fft.work;
    for (int k = 0; k < bins; ++k)
    {
        spectrum[2 * k] = binGain[(size_t) k];
        spectrum[2 * k + 1] = 0.0f;
    }
    fft.inverse (spectrum, fft.input);
}

void FirDesigner::design (const float* gainsDb, float* out) noexcept
{
    const int bins = fftSize / 2 + 1;
    // A single band has no neighbour to interpolate with: b + 1 would read past its gain.
    if (numBands == 1)
        std::fill (binGain.begin(), binGain.end(), dbToNeper * gainsDb[0]);
    else
        for (int j = 0; j < bins; ++j)
        {
            const int b = binBand[(size_t) j];
            binGain[(size_t) j] = dbToNeper * (gainsDb[b] + (gainsDb[b + 1] - gainsDb[b]) * binFrac[(size_t) j]);
        }
    vec::exponentials (binGain.data(), binGain.data(), bins);
    transformBinGains();

    // The zero-phase response's centre moves to tap halfLength.
    const float* y = fft.input;
    for (int i = 0; i < taps; ++i)
    {
        // Taps before the centre sit at the end of the circular response: with halfLength 480 and
        // fftSize 4096, tap 0 reads -480 + 4096 = 3616.
        int index = (i - halfLength) % fftSize;
        if (index < 0)
            index += fftSize;
        out[i] = y[index] * norm * kaiser[(size_t) i];
    }
    // Averaging mirrored taps removes rounding differences. filterSample relies on the symmetry,
    // as it multiplies the oldest-first history without reversing the taps.
    for (int j = 0; j < halfLength; ++j)
    {
        const float mean = 0.5f * (out[j] + out[taps - 1 - j]);
        out[j] = out[taps - 1 - j] = mean;
    }
}

void FirDesigner::setUnitImpulse (std::vector<float>& t) const noexcept
{
    std::fill (t.begin(), t.end(), 0.0f);
    t[(size_t) halfLength] = 1.0f;
}

// The comparison is exact on purpose: delaySample may replace the sum only if every other tap is
// zero.
bool FirDesigner::isUnitImpulse (const std::vector<float>& t) const noexcept
{
    for (int k = 0; k < taps; ++k)
        if (t[(size_t) k] != (k == halfLength ? 1.0f : 0.0f))
            return false;
    return true;
}

void FirDesigner::clearHistory() noexcept
{
    std::fill (history.begin(), history.end(), 0.0f);
    historyPos = 0;
}

// Writes x twice, taps apart; returns the start of the newest taps samples, oldest first.
float* FirDesigner::pushHistory (float x) noexcept
{
    // The second copy keeps the window free of a wrap: with 3 taps and historyPos 2, x goes to 2
    // and 5 and the window is 3 to 5.
    history[(size_t) historyPos] = history[(size_t) (historyPos + taps)] = x;
    float* window = history.data() + historyPos + 1;
    historyPos = historyPos + 1 == taps ? 0 : historyPos + 1;
    return window;
}

float FirDesigner::filterSample (float x) noexcept
{
    return vec::dotProduct (currentTaps.data(), pushHistory (x), taps);
}

float FirDesigner::delaySample (float x) noexcept
{
    return pushHistory (x)[halfLength];
}
} // namespace ov
