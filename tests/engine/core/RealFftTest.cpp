/*
 * Checks the real transform's buffers, scaling and bin layout, and that objects survive moves and
 * use on several threads. After prepare, the tests fill input, call forward and read interleaved
 * real and imaginary values from output; inverse takes the spectrum back to samples. Neither
 * direction normalises, so a round trip multiplies the signal by the transform size.
 */
#include "engine/core/RealFft.h"
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <thread>
#include <vector>

namespace
{
bool isAligned64 (const float* p) { return reinterpret_cast<std::uintptr_t> (p) % 64 == 0; }

// The cosine makes exactly bin whole cycles in n samples, so its energy stays in one bin without
// leakage. Bin 0 gives a constant and bin n / 2 alternates between +amplitude and -amplitude.
void fillCosine (float* x, int n, int bin, float amplitude)
{
    for (int i = 0; i < n; ++i)
        x[i] = amplitude * std::cos (2.0f * std::numbers::pi_v<float> * (float) bin * (float) i / (float) n);
}
} // namespace

TEST (RealFft, BuffersAreAlignedAndZeroed)
{
    ov::RealFft fft;
    fft.prepare (1024);
    ASSERT_TRUE (fft.isPrepared());
    EXPECT_EQ (fft.size, 1024);
    for (const float* buffer : { fft.input.get(), fft.output.get(), fft.work.get() })
    {
        ASSERT_TRUE (isAligned64 (buffer));
        for (int i = 0; i < fft.spectrumFloats(); ++i)
            ASSERT_EQ (buffer[i], 0.0f);
    }
}

TEST (RealFft, ForwardGivesHalfPlusOneInterleavedBins)
{
    constexpr int n = 256;
    ov::RealFft fft;
    fft.prepare (n);

    struct Case
    {
        int bin;
        const char* name;
    };
    for (const auto c : { Case { 0, "DC" }, Case { 5, "bin 5" }, Case { n / 2, "Nyquist" } })
    {
        SCOPED_TRACE (c.name);
        fillCosine (fft.input.get(), n, c.bin, 1.0f);
        fft.forward();

        // Unnormalised: a unit cosine gives N / 2 in its bin, N at DC and Nyquist.
        const auto expected = (c.bin == 0 || c.bin == n / 2) ? (float) n : (float) n / 2.0f;
        for (int k = 0; k <= n / 2; ++k)
        {
            // Bin k has its real part at 2 * k and its imaginary part right after it. A cosine
            // starting at its peak has no imaginary part.
            EXPECT_NEAR (fft.output[2 * k], k == c.bin ? expected : 0.0f, 1.0e-3f) << "re " << k;
            EXPECT_NEAR (fft.output[2 * k + 1], 0.0f, 1.0e-3f) << "im " << k;
        }
    }
}

TEST (RealFft, InverseUndoesForwardTimesNAndKeepsTheSpectrum)
{
    constexpr int n = 2048;
    ov::RealFft fft;
    fft.prepare (n);

    std::vector<float> original (n);
    for (int i = 0; i < n; ++i)
        original[(size_t) i] = std::sin (0.01f * (float) i * (float) i) + 0.25f;
    std::copy (original.begin(), original.end(), fft.input.get());

    fft.forward();
    // The spectrum is copied before the inverse runs, because the last loop checks that inverse
    // leaves output untouched to the bit.
    const std::vector<float> spectrum (fft.output.get(), fft.output.get() + fft.spectrumFloats());
    fft.inverse();

    // The scaled samples reach about 1.25 * 2048 = 2560, so the tolerance of 0.02 is below one
    // part in 100000 of the peak.
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR (fft.input[i], original[(size_t) i] * (float) n, 2.0e-2f) << i;
    for (int i = 0; i < fft.spectrumFloats(); ++i)
        ASSERT_EQ (fft.output[i], spectrum[(size_t) i]) << i;
}

TEST (RealFft, RunsOnOtherAlignedBuffers)
{
    constexpr int n = 512;
    ov::RealFft fft, other;
    fft.prepare (n);
    other.prepare (n);

    fillCosine (other.input.get(), n, 7, 0.5f);
    fft.forward (other.input.get(), other.output.get());
    // Bin 7 has its real part at index 14, and amplitude 0.5 gives 0.5 * 512 / 2 = 128.
    EXPECT_NEAR (other.output[14], 0.5f * n / 2.0f, 1.0e-3f);

    fft.inverse (other.output.get(), other.work.get());
    // The first sample of the cosine is 0.5, which comes back as 0.5 * 512 = 256.
    EXPECT_NEAR (other.work[0], 0.5f * n, 1.0e-2f);
}

TEST (RealFft, MovedAndRepreparedTransformsKeepWorking)
{
    ov::RealFft a;
    a.prepare (64);
    ov::RealFft b (std::move (a));
    EXPECT_FALSE (a.isPrepared());
    ASSERT_TRUE (b.isPrepared());

    // Preparing again with another size must replace the plan and buffers taken over by the move.
    // Bin 3 is then read at index 6, where 128 / 2 = 64 is expected.
    b.prepare (128);
    fillCosine (b.input.get(), 128, 3, 1.0f);
    b.forward();
    EXPECT_NEAR (b.output[6], 64.0f, 1.0e-3f);
}

TEST (RealFft, ManyThreadsPrepareAtOnce)
{
    // Several plug-in instances prepare on different threads; the planner must see one at a time.
    std::vector<std::thread> threads;
    std::vector<int> failures (8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back ([t, &failures]
                              {
                                  for (int round = 0; round < 20; ++round)
                                  {
                                      // Sizes run from 64 to 2048 and shift with thread and round,
                                      // so different sizes get prepared side by side.
                                      const int n = 64 << ((t + round) % 6);
                                      ov::RealFft fft;
                                      fft.prepare (n);
                                      fillCosine (fft.input.get(), n, 1, 1.0f);
                                      fft.forward();
                                      // A thread counts only in its own slot, so the counters need
                                      // no lock; they are read after the joins.
                                      if (std::abs (fft.output[2] - (float) n / 2.0f) > 1.0e-2f)
                                          ++failures[(size_t) t];
                                  } });
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ (failures[(size_t) t], 0) << "thread " << t;
}
