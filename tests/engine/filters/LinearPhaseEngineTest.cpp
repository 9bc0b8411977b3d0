/*
 * Checks the linear-phase equaliser and the FIR designer under it. The engine splits the signal
 * into a full-rate path and a decimated low path, filters each with its own FIR and adds them so
 * that both arrive after one common latency. Tests set targetDb and either call updateFilters, to
 * have the filters ready at once, or process audio and let gains glide and filters crossfade. Flat
 * gains turn the engine into a pure delay. The designer tests compare designs and filtering with
 * sums worked out directly in double precision, on both the portable and the AVX2 code.
 */
#include <gtest/gtest.h>

#include "support/AllocationCounter.h"
#include "../TestSignals.h"
#include "engine/analysis/BandGrid.h"
#include "engine/filters/LinearPhaseEngine.h"
#include "engine/core/VectorKernels.h"

#include <complex>
#include <random>

namespace
{
using namespace testsignals;

// The filter grid at a rate: 96 bands on the short FFT.
ov::BandGrid filterGrid (double rate)
{
    ov::BandGrid grid;
    // Doubling the FFT for high rates keeps the bins narrow enough for the low bands: 96000 / 4096
    // gives the same 23.4 Hz as 48000 / 2048.
    grid.prepare (rate, rate > 60000.0 ? 4096 : 2048, 96);
    return grid;
}

struct Prepared
{
    ov::BandGrid grid;
    ov::LinearPhaseEngine engine;
};

// A negative minLatency stands for 100 ms, which is 4800 samples at 48 kHz; 0 asks for the
// shortest latency the engine can manage.
std::unique_ptr<Prepared> prepareEngine (double rate, int minLatency = -1)
{
    auto p = std::make_unique<Prepared>();
    p->grid = filterGrid (rate);
    p->engine.prepare (rate, p->grid, minLatency < 0 ? (int) std::lround (0.1 * rate) : minLatency);
    return p;
}

// A smooth correction: a low lift, a cut right at the split, a presence lift and a falling top.
float correctionDb (float hz)
{
    // Each bump is a Gaussian over octaves: at the given distance from its centre it has fallen to
    // 1/e, so the 6 dB lift at 90 Hz is about 2.2 dB at 1.2 octaves away.
    const auto bump = [hz] (float centre, float octaves, float db)
    {
        const float x = std::log2 (hz / centre) / octaves;
        return db * std::exp (-x * x);
    };
    return bump (90.0f, 1.2f, 6.0f) + bump (1500.0f, 1.0f, -4.0f) + bump (6000.0f, 1.5f, 3.0f) + bump (18000.0f, 1.0f, -3.0f);
}

void setCorrection (Prepared& p)
{
    for (int b = 0; b < p.grid.numBands; ++b)
        p.engine.targetDb[(size_t) b] = correctionDb (p.grid.centreHz[(size_t) b]);
    // Brings the filters to the new targets directly, so the following samples are not processed
    // during a glide.
    p.engine.updateFilters();
}

// The response is centred at position + latency, so a caller who wants both halves needs a length
// of position + 2 * latency + 1.
std::vector<float> impulseResponse (ov::LinearPhaseEngine& engine, int position, int length)
{
    std::vector<float> x ((size_t) length, 0.0f);
    x[(size_t) position] = 1.0f;
    engine.process (x.data(), length);
    return x;
}

double responseDbAt (const std::vector<double>& h, double hz, double rate)
{
    std::complex<double> sum = 0.0;
    for (size_t n = 0; n < h.size(); ++n)
        sum += h[n] * std::polar (1.0, -2.0 * std::numbers::pi * hz * (double) n / rate);
    return gainToDb (std::abs (sum));
}
} // namespace

TEST (LinearPhaseEngine, SizesAtCommonRates)
{
    struct Case
    {
        double rate;
        int d, lowpassTaps, u, latency, fullTaps, fullFft, lowTaps, lowFft, fullAlign, lowAlign, checkInterval;
    };
    // The sizes depend on each other. At 48 kHz the full filter reaches 480 taps to each side and
    // the lowpass 110. The low path needs 2 * 110 + 572 * 8 = 4796 samples, and lowAlign adds the
    // 4 missing to 4800. The full path needs 480 + 2 * 110 = 700, and fullAlign adds 4100. A
    // change to one length has to be made up in the alignment, or the paths no longer meet.
    for (auto c : { Case { 44100, 8, 203, 26, 4410, 883, 4096, 1053, 8192, 3767, 0, 256 },
                    Case { 48000, 8, 221, 28, 4800, 961, 4096, 1145, 8192, 4100, 4, 288 },
                    Case { 96000, 17, 441, 26, 9600, 1921, 8192, 1077, 8192, 8200, 14, 544 } })
    {
        SCOPED_TRACE (c.rate);
        auto p = prepareEngine (c.rate);
        const auto& e = p->engine;
        EXPECT_EQ (e.decimation, c.d);
        EXPECT_EQ ((int) e.lowpass.size(), c.lowpassTaps);
        // This is the number of lowpass taps divided by the decimation, rounded up: 221 / 8 gives
        // 28.
        EXPECT_EQ (e.polyLength, c.u);
        EXPECT_EQ (e.latency, c.latency);
        EXPECT_EQ (e.fullDesigner.taps, c.fullTaps);
        // The FFT sizes listed are the smallest powers of two with at least four times the taps: 4
        // * 961 = 3844 fits 4096, while 4 * 1145 = 4580 needs 8192.
        EXPECT_EQ (e.fullDesigner.fftSize, c.fullFft);
        EXPECT_EQ (e.lowDesigner.taps, c.lowTaps);
        EXPECT_EQ (e.lowDesigner.fftSize, c.lowFft);
        EXPECT_EQ (e.fullAlign, c.fullAlign);
        EXPECT_EQ (e.lowAlign, c.lowAlign);
        // Each interval listed is a multiple of both 32 and the decimation, such as 288 = 9 * 32 =
        // 36 * 8 and 544 = 17 * 32.
        EXPECT_EQ (e.checkInterval, c.checkInterval);
        double dc = 0.0;
        // The sum of the taps is the gain at 0 Hz; it has to be 1 for the low path to keep its
        // level.
        for (float h : e.lowpass)
            dc += h;
        EXPECT_NEAR (dc, 1.0, 1e-6);
    }
}

TEST (LinearPhaseEngine, FlatGainsGiveTheInputDelayedByTheLatency)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        auto p = prepareEngine (rate);
        const int latency = p->engine.latency;
        EXPECT_EQ (latency, (int) std::lround (0.1 * rate));
        p->engine.updateFilters();
        EXPECT_TRUE (p->engine.pureDelay);

        // Twice the latency gives one stretch of expected zeros and one equally long stretch of
        // delayed input.
        const auto input = noise (0.3f, 2 * latency, 1);
        auto x = input;
        p->engine.process (x.data(), (int) x.size());
        // Exact equality is possible because a pure delay only moves samples and computes nothing.
        for (size_t n = 0; n < x.size(); ++n)
            ASSERT_EQ (x[n], n >= (size_t) latency ? input[n - (size_t) latency] : 0.0f) << rate << " n " << n;
    }
}

TEST (LinearPhaseEngine, SplitPathsAddBackToTheDelayedInput)
{
    // A tiny broadband gain runs the filtered paths; they must line up with the pure delay,
    // or leaving or entering it would click. The rates give the full-rate FIR from 5 to 120
    // partitions and the interpolator from 2 to 34 branches. With the shortest latency the
    // full-rate path has no block to spare, so its first 32 taps run directly.
    struct Case
    {
        double rate;
        int minLatency;
        bool late;
    };
    for (const auto c : { Case { 8000.0, -1, true }, Case { 48000.0, -1, true }, Case { 96000.0, -1, true },
                          Case { 192000.0, -1, true }, Case { 48000.0, 0, false } })
    {
        const double rate = c.rate;
        auto p = prepareEngine (rate, c.minLatency);
        ASSERT_EQ (p->engine.fullLate, c.late) << rate;
        std::fill (p->engine.targetDb.begin(), p->engine.targetDb.end(), 0.01f);
        p->engine.updateFilters();
        ASSERT_FALSE (p->engine.pureDelay);
        // 0.01 dB is a factor of about 1.00115. At a noise level of 0.3 that is a change of up to
        // 0.00035, more than the tolerance, so an output without the gain would be noticed too.
        const float gain = dbToGain (0.01);
        const auto latency = (size_t) p->engine.latency;
        const auto input = noise (0.3f, (int) latency + 7200, 2);
        auto x = input;
        p->engine.process (x.data(), (int) x.size());
        for (size_t n = latency; n < x.size(); ++n)
            ASSERT_NEAR (x[n], gain * input[n - latency], 1e-4f) << rate << " Hz, n " << n;
    }
}

TEST (LinearPhaseEngine, MasterIsLinearPhaseAndMatchesTheRequestedGains)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        auto p = prepareEngine (rate);
        setCorrection (*p);
        ASSERT_FALSE (p->engine.pureDelay);
        const int latency = p->engine.latency;
        const int d = p->engine.decimation;

        // The decimated path is periodically time-varying: average the response over every
        // position in the decimation cycle; each single response is symmetric up to the tiny aliasing.
        std::vector<double> mean ((size_t) (2 * latency + 1), 0.0);
        // The impulse moves on by one sample per round, so it meets each position of the
        // decimation cycle once. This counts on every round starting at the same point of the
        // cycle after updateFilters.
        for (int position = 0; position < d; ++position)
        {
            p->engine.updateFilters();
            const auto h = impulseResponse (p->engine, position, position + 2 * latency + 1);
            float peak = 0.0f, asymmetry = 0.0f;
            for (int k = 0; k <= latency; ++k)
            {
                // The centre of this response is at position + latency; the samples k to its right
                // and k to its left must agree.
                const float a = h[(size_t) (position + latency + k)], b = h[(size_t) (position + latency - k)];
                asymmetry = std::max (asymmetry, std::abs (a - b));
                peak = std::max (peak, std::abs (a));
            }
            EXPECT_LT (asymmetry, 1e-4f * peak) << "position " << position;
            // Shifting by position lines up all responses on the same centre before they are
            // averaged.
            for (size_t n = 0; n < mean.size(); ++n)
                mean[n] += h[n + (size_t) position] / d;
        }

        double asymmetry = 0.0;
        for (int k = 1; k <= latency; ++k)
            asymmetry = std::max (asymmetry, std::abs (mean[(size_t) (latency + k)] - mean[(size_t) (latency - k)]));
        // The limit is much tighter than a response that depends on the decimation phase could be
        // held to, since averaging removes that part.
        EXPECT_LT (asymmetry, 1e-6) << "symmetric about the latency";

        for (int b = 0; b < p->grid.numBands; ++b)
        {
            const float hz = p->grid.centreHz[(size_t) b];
            // Half a dB leaves room for filters of finite length, which cannot follow the curve
            // exactly between and at the band centres.
            EXPECT_NEAR (responseDbAt (mean, hz, rate), correctionDb (hz), 0.5) << hz << " Hz";
        }
    }
}

TEST (LinearPhaseEngine, GainsGlideAndTheFiltersFollowAtEachCheck)
{
    auto p = prepareEngine (48000.0);
    auto& e = p->engine;
    // Starts from a finished flat design, so the glide below begins at 0 dB and as a pure delay.
    e.updateFilters();
    e.targetDb[40] = 6.0f;
    std::vector<float> silence (32, 0.0f);

    float previous = 0.0f;
    int redesigns = 0;
    for (int block = 0; block < 400; ++block)
    {
        // Read before process, because the call may start or end a crossfade.
        const bool wasCrossfading = e.crossfading;
        e.process (silence.data(), 32);
        // The gain may pause but never turn back while it rises towards a fixed target.
        EXPECT_GE (e.currentDb[40], previous);
        previous = e.currentDb[40];
        // A crossfade that was not there before counts as a redesign, and so does one whose step
        // is back at 1, since a new fade can follow directly on an old one within a block.
        if (e.crossfading && (! wasCrossfading || e.crossfadeStep == 1))
            ++redesigns;
        EXPECT_LE (e.crossfadeStep, e.crossfadeSteps);
    }
    EXPECT_GT (redesigns, 2);
    EXPECT_NEAR (e.currentDb[40], 6.0f, 0.01f);
    // The filters may lag behind the gliding gain a little; within 0.005 dB no further design is
    // demanded here.
    EXPECT_NEAR (e.designedDb[40], e.currentDb[40], 0.005f);
    EXPECT_FALSE (e.pureDelay);

    // Back to flat: the engine ends as a pure delay again.
    e.targetDb[40] = 0.0f;
    // 2000 blocks of 32 samples are about 1.3 s, enough for the gain to die away and the last
    // crossfade to end.
    for (int block = 0; block < 2000; ++block)
        e.process (silence.data(), 32);
    EXPECT_TRUE (e.pureDelay);
}

TEST (LinearPhaseEngine, OutputDoesNotDependOnHowTheHostSplitsBlocks)
{
    const auto input = noise (0.3f, 20000, 3);
    std::vector<float> results[2];
    for (int pass = 0; pass < 2; ++pass)
    {
        auto p = prepareEngine (48000.0);
        // The targets are set after this call, so gains glide and filters are redesigned while the
        // audio runs. Redesigns must therefore fall on the same samples in both passes.
        p->engine.updateFilters();
        for (int b = 0; b < 96; ++b)
            p->engine.targetDb[(size_t) b] = correctionDb (p->grid.centreHz[(size_t) b]);
        results[pass] = input;
        std::mt19937 rng (4);
        for (int start = 0; start < (int) input.size();)
        {
            // The first pass uses steady blocks of 512, the second random ones of 1 to 300
            // samples, from a fixed seed so that a failure can be repeated.
            const int n = std::min ((int) input.size() - start, pass == 0 ? 512 : std::uniform_int_distribution<int> (1, 300) (rng));
            p->engine.process (results[pass].data() + start, n);
            start += n;
        }
    }
    EXPECT_EQ (results[0], results[1]);
}

TEST (LinearPhaseEngine, VectorAndPortableDotProductsAgreeUpToRounding)
{
    if (! ov::vec::avx2Available())
        GTEST_SKIP() << "no AVX2 on this processor";
    std::vector<float> results[2];
    for (bool avx2 : { false, true })
    {
        // Chosen before the engine is prepared, so design and filtering both run on the selected
        // code.
        ov::vec::useAvx2 (avx2);
        auto p = prepareEngine (48000.0);
        setCorrection (*p);
        results[avx2] = noise (0.3f, 9600, 5);
        p->engine.process (results[avx2].data(), 9600);
    }
    ov::vec::useAvx2 (true);
    // Vector code adds the products in a different order, and float sums then round differently,
    // so the outputs are close but need not be equal.
    for (size_t n = 0; n < results[0].size(); ++n)
        ASSERT_NEAR (results[0][n], results[1][n], 1e-5f) << n;
}

TEST (FirDesigner, SizesStayWithinTheirLimits)
{
    const auto grid = filterGrid (48000.0);
    ov::FirDesigner designer;
    // Half a length of 0 is raised to 1, which gives 2 * 1 + 1 = 3 taps, and the FFT does not go
    // below 1024 points.
    designer.prepare (48000.0, grid, 0);
    EXPECT_EQ (designer.taps, 3);
    EXPECT_EQ (designer.fftSize, 1024);
    // 200001 taps would call for more than 2^18 points by the usual factor of four, so the upper
    // limit takes effect.
    designer.prepare (48000.0, grid, 100000);
    EXPECT_EQ (designer.fftSize, 1 << 18);
}

TEST (FirDesigner, FlatGainsDesignTheUnitImpulseAndAnyDesignIsSymmetric)
{
    const auto grid = filterGrid (48000.0);
    ov::FirDesigner designer;
    designer.prepare (48000.0, grid, 480);
    std::vector<float> gains (96, 0.0f), taps ((size_t) designer.taps);
    designer.design (gains.data(), taps.data());
    // With 480 taps on each side the centre is index 480, where a flat design has its single 1.
    for (int k = 0; k < designer.taps; ++k)
        ASSERT_NEAR (taps[(size_t) k], k == 480 ? 1.0f : 0.0f, 1e-6f) << k;

    for (int b = 0; b < 96; ++b)
        gains[(size_t) b] = correctionDb (grid.centreHz[(size_t) b]);
    designer.design (gains.data(), taps.data());
    // The mirrored taps must be equal to the last bit, since any difference between them would
    // bend the phase.
    for (int k = 0; k < 480; ++k)
        ASSERT_EQ (taps[(size_t) k], taps[(size_t) (designer.taps - 1 - k)]);
}

TEST (FirDesigner, DesignIsTheWindowedInverseTransformOfTheBinGains)
{
    // Both designers of the engine at 44.1 and 48 kHz, portable and AVX2, against the cosine sum
    // worked out directly in double precision from the same bin gains.
    for (const bool avx2 : { false, true })
        for (double rate : { 44100.0, 48000.0 })
            for (int decimation : { 1, 8 })
            {
                if (avx2 && ! ov::vec::avx2Available())
                    continue;
                ov::vec::useAvx2 (avx2);
                const auto grid = filterGrid (rate);
                ov::FirDesigner designer;
                // 10 ms to each side at the full rate and 100 ms at the decimated one: at 48 kHz
                // that is 480 taps, and 4800 / 8 = 600.
                const int half = decimation == 1 ? (int) std::lround (0.01 * rate) : (int) std::lround (0.1 * rate) / decimation;
                designer.prepare (rate / decimation, grid, half);
                std::vector<float> gains (96), taps ((size_t) designer.taps);
                for (int b = 0; b < 96; ++b)
                    gains[(size_t) b] = correctionDb (grid.centreHz[(size_t) b]);
                designer.design (gains.data(), taps.data());

                const int n = designer.fftSize;
                std::vector<double> binGain ((size_t) n / 2 + 1);
                for (size_t k = 0; k < binGain.size(); ++k)
                {
                    const int b = designer.binBand[k];
                    // Gains are interpolated in dB between a band and the next, then converted:
                    // halfway between 0 and 6 dB is 3 dB, a factor of about 1.41. Since band b + 1
                    // is read, binBand must not exceed 94.
                    const double db = gains[(size_t) b] + (gains[(size_t) b + 1] - gains[(size_t) b]) * (double) designer.binFrac[k];
                    binGain[k] = std::pow (10.0, db / 20.0);
                }
                double worst = 0.0, peak = 0.0;
                for (int t = 0; t < designer.taps; ++t)
                {
                    const int time = t - designer.halfLength;
                    // The spectrum is real and symmetric, so 0 Hz and the half rate occur once and
                    // all other bins twice. The cosine at the half rate is +1 for even times and
                    // -1 for odd ones.
                    double sum = binGain[0] + binGain.back() * (time % 2 == 0 ? 1.0 : -1.0);
                    for (int k = 1; k < n / 2; ++k)
                        sum += 2.0 * binGain[(size_t) k] * std::cos (2.0 * std::numbers::pi * k * time / n);
                    // Dividing by n completes the inverse transform; the window then tapers the
                    // ends of the cut-off response.
                    const double expected = sum / n * (double) designer.kaiser[(size_t) t];
                    worst = std::max (worst, std::abs (expected - (double) taps[(size_t) t]));
                    peak = std::max (peak, std::abs (expected));
                }
                // The error is measured against the largest tap, as most taps are far smaller and
                // a relative limit on each would fail on rounding.
                EXPECT_LT (worst, 2e-6 * peak) << rate << " Hz / " << decimation << ", AVX2 " << avx2;
            }
    ov::vec::useAvx2 (true);
}

TEST (FirDesigner, FilteringIsTheConvolutionWithTheTaps)
{
    // The engine's two lengths and the shortest, each through a design and halfway through a
    // crossfade from it to the unit impulse; portable and AVX2.
    const auto grid = filterGrid (48000.0);
    for (const bool avx2 : { false, true })
        for (const int half : { 480, 572, 1 })
        {
            if (avx2 && ! ov::vec::avx2Available())
                continue;
            ov::vec::useAvx2 (avx2);
            SCOPED_TRACE (testing::Message() << "half length " << half << ", AVX2 " << avx2);
            ov::FirDesigner designer;
            designer.prepare (48000.0, grid, half);
            std::vector<float> gains (96);
            for (int b = 0; b < 96; ++b)
                gains[(size_t) b] = correctionDb (grid.centreHz[(size_t) b]);
            designer.design (gains.data(), designer.currentTaps.data());
            // The order matters: the second pass works on the taps the first one left and halves
            // them in place.
            for (const bool halfway : { false, true })
            {
                if (halfway)
                    for (int k = 0; k < designer.taps; ++k)
                        designer.currentTaps[(size_t) k] *= 0.5f;
                // Together with the halving this gives 0.5 * design + 0.5 * unit impulse, with the
                // impulse on the centre tap.
                designer.currentTaps[(size_t) half] += halfway ? 0.5f : 0.0f;
                // Samples left from the previous pass would otherwise leak into the first outputs,
                // which the sum below takes as preceded by silence.
                designer.clearHistory();
                // Three filter lengths of input make the filter run well past the point where its
                // history is first full.
                const auto input = noise (0.3f, 3 * designer.taps, 7);
                double worst = 0.0;
                for (int n = 0; n < (int) input.size(); ++n)
                {
                    double expected = 0.0;
                    for (int k = 0; k < designer.taps && k <= n; ++k)
                        expected += (double) designer.currentTaps[(size_t) (designer.taps - 1 - k)] * input[(size_t) (n - k)];
                    worst = std::max (worst, std::abs (designer.filterSample (input[(size_t) n]) - expected));
                }
                EXPECT_LT (worst, 1e-5) << (halfway ? "halfway" : "design");
            }
        }
    ov::vec::useAvx2 (true);
}

TEST (LinearPhaseEngine, ProcessingAndRedesignsAllocateNothing)
{
    auto p = prepareEngine (48000.0);
    setCorrection (*p);
    auto x = noise (0.3f, 4800, 6);
    // Counting begins after preparation and the first design, which are free to allocate.
    const testsupport::AllocationCounter scope;
    for (int round = 0; round < 4; ++round)
    {
        // The targets alternate between flat and the full correction, so gains keep moving and
        // each round of 4800 samples passes several filter checks of 288 samples.
        for (int b = 0; b < 96; ++b)
            p->engine.targetDb[(size_t) b] = correctionDb (p->grid.centreHz[(size_t) b]) * (float) (round % 2);
        p->engine.process (x.data(), (int) x.size());
    }
    // The direct update is counted as well, not just the redesigns made during processing.
    p->engine.updateFilters();
    EXPECT_EQ (scope.count(), 0);
}
