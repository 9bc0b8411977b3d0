#pragma once

#include "engine/core/FftwPlan.h"

namespace ov
{
// A real FFT of one size with its own 64-byte aligned buffers (FFTW3, single precision).
//
// Spectrum layout: N / 2 + 1 complex bins, interleaved, N + 2 floats:
//   spectrum[2k] = re(bin k), spectrum[2k + 1] = im(bin k), k = 0 .. N / 2;
//   the imaginary parts of DC (k = 0) and Nyquist (k = N / 2) are 0 on output and ignored on input.
// Both directions are unnormalised: forward then inverse multiplies by N.
//
// Plans are made only in prepare; forward and inverse run on the audio thread: no allocation,
// no lock, no system call.
struct RealFft
{
    // Makes the plans and three zeroed 64-byte aligned buffers of N + 2 floats.
    // N should be a power of two (any size >= 4 works, more slowly).
    void prepare (int size);

    // input[0 .. N) -> output as above.
    void forward() noexcept { forward (input.get(), output.get()); }
    // output as above -> input[0 .. N); output is kept (work takes the transform's scratch copy).
    void inverse() noexcept { inverse (output.get(), input.get()); }

    // The same on other buffers, which must be 64-byte aligned and hold N (time) or N + 2
    // (spectrum) floats; this object's own buffers always qualify.
    void forward (const float* timeIn, float* spectrumOut) noexcept;
    void inverse (const float* spectrumIn, float* timeOut) noexcept;

    bool isPrepared() const noexcept { return forwardPlan.get() != nullptr; }
    int spectrumFloats() const noexcept { return size + 2; }

    FftwPlan forwardPlan, inversePlan;
    AlignedFloats input, output, work;
    int size = 0;
};
} // namespace ov
