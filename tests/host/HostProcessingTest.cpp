/*
 * Treats the built plug-in as a host does, through changes of sample rate, block size, channel
 * layout and saved state, and runs the separate render tool as a child process. The audio tests
 * count unusable sample values in the output, and the test with a damaged input also compares
 * levels with a clean render. The render tool is judged from outside, by its exit status, its
 * printed text and the file it writes. Its tests drain the tool's output before waiting for it to
 * end.
 */
#include "HostFixture.h"
#include "TestSignal.h"
#include <juce_audio_formats/juce_audio_formats.h>

#include <limits>
#include <optional>

namespace
{
// Counts samples that are NaN, infinite or denormal.
int badSamples (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    int bad = 0;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < numSamples; ++i)
        {
            // A plain zero has a class of its own and is not counted, so silent output passes.
            const auto kind = std::fpclassify (buffer.getSample (ch, i));
            bad += (kind == FP_NAN || kind == FP_INFINITE || kind == FP_SUBNORMAL) ? 1 : 0;
        }
    return bad;
}

// Feeds the signal block by block, cycling through the given sizes; returns the bad samples.
int processInBlocks (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& signal, const std::vector<int>& sizes)
{
    const auto channels = plugin.getTotalNumInputChannels();
    // The buffer is made at the largest size, and the last argument of setSize lets smaller blocks
    // reuse that memory.
    const auto maxSize = *std::max_element (sizes.begin(), sizes.end());
    juce::AudioBuffer<float> block (channels, maxSize);
    juce::MidiBuffer midi;
    int bad = 0;

    // The last block is cut to what is left: 24000 samples in blocks of 256 and 7 end with one of
    // 67. A size of 0 is allowed and sends an empty block, but at least one size must be positive
    // or start would not advance.
    for (int start = 0, k = 0; start < signal.getNumSamples(); ++k)
    {
        const auto length = std::min (sizes[(size_t) k % sizes.size()], signal.getNumSamples() - start);
        block.setSize (channels, length, false, false, true);
        // The modulo lets a mono signal feed both inputs of a stereo plug-in.
        for (int ch = 0; ch < channels; ++ch)
            block.copyFrom (ch, 0, signal, ch % signal.getNumChannels(), start, length);

        plugin.processBlock (block, midi);
        bad += badSamples (block, length);
        start += length;
    }

    return bad;
}
// The range runs from from up to but not including to; silence reads as -200 dB and not as minus
// infinity.
float rmsDb (const juce::AudioBuffer<float>& buffer, int channel, int from, int to)
{
    return juce::Decibels::gainToDecibels (buffer.getRMSLevel (channel, from, to - from), -200.0f);
}
} // namespace

TEST_F (HostTest, LatencyAndTailFollowVariantAndLimiter)
{
    // The expected latencies are in samples and follow the rate: Master takes 100 ms, which is
    // 4800 samples at 48 kHz and 4410 at 44.1 kHz. Its limiter adds 97 samples at 48 kHz, while
    // Live stays at 0 with or without it.
    const std::tuple<double, const char*, const char*, int> rows[] {
        { 48000.0, "Live", "0", 0 },
        { 48000.0, "Standard", "0", 192 },
        { 48000.0, "Master", "0", 4800 },
        { 48000.0, "Live", "1", 0 },
        { 48000.0, "Master", "1", 4897 },
        { 44100.0, "Standard", "1", 269 },
        { 44100.0, "Master", "0", 4410 },
    };

    for (const auto& [rate, variant, limiter, latency] : rows)
    {
        // The parameters change after prepareToPlay here, so the plug-in has to report a new
        // latency while it is running.
        plugin().prepareToPlay (rate, 512);
        set ("variant", variant);
        set ("limiter", limiter);
        settle (200); // about two seconds: long enough for a filter-set switch to finish
        EXPECT_EQ (plugin().getLatencySamples(), latency) << rate << " " << variant << " limiter " << limiter;
        // The tail is the latency plus 50 ms, for example 4800 / 48000 + 0.05 = 0.15 s.
        EXPECT_NEAR (plugin().getTailLengthSeconds(), latency / rate + 0.05, 1.0e-9) << rate << " " << variant;
        plugin().releaseResources();
    }
}

TEST_F (HostTest, CleanOutputAtEveryRateAndBlockSize)
{
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        const auto signal = host::makeTestSignal (rate, 0.4);

        for (const auto blockSize : { 1, 17, 64, 512, 4096 })
        {
            // Announces exactly the block size that follows. The last block may be shorter: 19200
            // samples at 48 kHz in blocks of 4096 end with one of 2816.
            plugin().prepareToPlay (rate, blockSize);
            EXPECT_EQ (processInBlocks (plugin(), signal, { blockSize }), 0) << rate << " Hz, blocks of " << blockSize;
            plugin().releaseResources();
        }
    }
}

TEST_F (HostTest, CleanOutputWithVaryingBlockSizesAndHeavySettings)
{
    set ("variant", "Master");
    set ("limiter", "1");
    set ("ceiling", "-12");
    set ("stereomode", "M/S");
    set ("shape", "100");
    set ("compress", "100");
    set ("output", "24");
    set ("widthbass", "1");

    // The announced maximum must cover the largest entry in the list of sizes below.
    plugin().prepareToPlay (48000.0, 4096);
    const auto signal = host::makeTestSignal (48000.0, 3.0);
    // One pass through the list takes 6026 samples, so three seconds repeat it almost 24 times.
    // The 0 checks that an empty block in the middle of playback does no harm.
    EXPECT_EQ (processInBlocks (plugin(), signal, { 1, 17, 4096, 64, 3, 512, 1000, 0, 333 }), 0);

    // Silence after loud audio is where denormals would appear.
    juce::AudioBuffer<float> silence (2, 48000);
    // A new AudioBuffer is not zeroed, so without this the silence would be whatever the memory
    // held.
    silence.clear();
    // Playback goes on without a new prepareToPlay, so the filters and envelopes still hold what
    // the loud part left in them.
    EXPECT_EQ (processInBlocks (plugin(), silence, { 512 }), 0);
    plugin().releaseResources();
}

TEST_F (HostTest, MonoLayoutProcesses)
{
    // The layout is changed before prepareToPlay, while the plug-in is not playing.
    ASSERT_TRUE (host::setChannelLayout (plugin(), juce::AudioChannelSet::mono()));
    EXPECT_EQ (plugin().getTotalNumInputChannels(), 1);

    plugin().prepareToPlay (48000.0, 256);
    EXPECT_EQ (processInBlocks (plugin(), host::makeTestSignal (48000.0, 0.5, 1), { 256, 7 }), 0);
    plugin().releaseResources();
}

TEST_F (HostTest, StateBytesRoundTrip)
{
    set ("shape", "70");
    set ("variant", "Standard");
    // Blocks have to run before the state is read, so that the values set by the host have
    // arrived.
    settle (2);

    juce::MemoryBlock first;
    plugin().getStateInformation (first);
    // Without this check two empty states would compare as equal and the test would pass.
    ASSERT_GT (first.getSize(), 0u);

    plugin().setStateInformation (first.getData(), (int) first.getSize());
    settle (2);

    juce::MemoryBlock second;
    plugin().getStateInformation (second);
    EXPECT_EQ (first, second);
}

TEST_F (HostTest, RenderToolAlignsItsOutputWithItsInput)
{
    // The temporary files are deleted when these objects go out of scope, also when an assertion
    // ends the test early.
    const juce::TemporaryFile input (".wav"), output (".wav");
    const auto signal = host::makeTestSignal (44100.0, 1.0);
    {
        // The inner scope destroys the writer, which completes and closes the file before the tool
        // opens it.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (input.getFile().createOutputStream().release(), 44100.0, 2, 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (signal, 0, signal.getNumSamples());
    }

    juce::ChildProcess render;
    ASSERT_TRUE (render.start (juce::StringArray { VELMORA_RENDER_TOOL, input.getFile().getFullPathName(), output.getFile().getFullPathName(), "--plugin", VELMORA_TEST_BUNDLE, "--set", "variant=Standard", "--block", "100" }));
    // Reading first empties the pipe, so a tool that prints a lot cannot block on a full one while
    // the test waits for it.
    const auto printed = render.readAllProcessOutput();
    ASSERT_TRUE (render.waitForProcessToFinish (30000));
    EXPECT_EQ (render.getExitCode(), 0u) << printed;
    // The same delay of about 4 ms is 192 samples at 48 kHz and 176 at 44.1 kHz; either figure is
    // accepted.
    EXPECT_TRUE (printed.contains ("latency:  192 samples") || printed.contains ("latency:  176 samples")) << printed;
    EXPECT_TRUE (printed.contains ("variant=Standard")) << printed;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (output.getFile().createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    // The plug-in's delay must not change the length: 44100 samples go in and 44100 come out.
    EXPECT_EQ (reader->lengthInSamples, signal.getNumSamples());
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->sampleRate, 44100.0);
}

TEST_F (HostTest, RenderToolRefusesBadArguments)
{
    const juce::StringArray cases[] {
        { VELMORA_RENDER_TOOL },
        { VELMORA_RENDER_TOOL, "out.wav", "--block", "0" },
        { VELMORA_RENDER_TOOL, "out.wav", "--set", "novalue" },
        { VELMORA_RENDER_TOOL, "/nonexistent/dir/out.wav", "--plugin", VELMORA_TEST_BUNDLE, "--set", "nosuch=1" },
        { VELMORA_RENDER_TOOL, "out.wav", "--lv2" },
        { VELMORA_RENDER_TOOL, "out.wav", "--lv2", "urn:velmora:test:no-such-plugin" },
    };

    for (const auto& args : cases)
    {
        juce::ChildProcess render;
        ASSERT_TRUE (render.start (args));
        const auto printed = render.readAllProcessOutput();
        ASSERT_TRUE (render.waitForProcessToFinish (10000));
        // Any non-zero status will do here; a tool that hangs fails earlier, at the ten second
        // limit.
        EXPECT_NE (render.getExitCode(), 0u) << args.joinIntoString (" ") << "\n"
                                             << printed;
    }
}

// An input it cannot read is answered with a sentence naming it and exit status 1, never a crash.
TEST_F (HostTest, RenderToolSaysWhyItCannotReadTheInput)
{
    const juce::TemporaryFile notWav (".wav"), output (".wav");
    // The extension is right but the content is not, so the tool has to look inside the file to
    // refuse it.
    ASSERT_TRUE (notWav.getFile().replaceWithText ("not a WAV file"));
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);
    const auto missing = folder.getChildFile ("velmora-no-such-input.wav").getFullPathName();

    // A missing file is reported with the system's reason. A folder and a file with the wrong
    // content exist, so for them the sentence says that they cannot be read as WAV.
    const std::pair<juce::String, juce::String> cases[] {
        { missing, "velmora-render: cannot read " + missing + ": No such file or directory" },
        { folder.getFullPathName(), "velmora-render: cannot read " + folder.getFullPathName() + " as WAV" },
        { notWav.getFile().getFullPathName(), "velmora-render: cannot read " + notWav.getFile().getFullPathName() + " as WAV" },
    };

    for (const auto& [input, sentence] : cases)
    {
        juce::ChildProcess render;
        ASSERT_TRUE (render.start (juce::StringArray { VELMORA_RENDER_TOOL, input, output.getFile().getFullPathName(), "--plugin", VELMORA_TEST_BUNDLE }));
        const auto printed = render.readAllProcessOutput();
        ASSERT_TRUE (render.waitForProcessToFinish (10000));
        // Asks for exactly 1, so that an end by a crash with some other status does not count as a
        // refusal.
        EXPECT_EQ (render.getExitCode(), 1u) << input << "\n"
                                             << printed;
        // The whole output must be this one sentence; trimEnd merely drops the line break after
        // it.
        EXPECT_EQ (printed.trimEnd(), sentence);
    }
}

// One bad sample from upstream with the correction at work, in every variant, channel mode,
// Bloom, Width, limiter and motion: the output never turns non-finite or silent, and soon sits
// where a clean render does.
TEST_F (HostTest, OneBadSampleNeverBreaksTheOutput)
{
    constexpr double rate = 48000.0;
    // Sample 12007 is the 231st after the start of a 512-sample block, so the damage arrives
    // mid-block. Rounded down to a multiple of 32 it gives 12000, and the level check further down
    // starts one control block later, at 12032.
    constexpr int blockSize = 512, badAt = 12007;
    set ("shape", "50");
    set ("compress", "30");
    set ("ceiling", "-6");
    const auto signal = host::makeTestSignal (rate, 0.5);
    const int length = signal.getNumSamples();
    // The last value is finite, but its square is far beyond the range of a float, so a check of
    // the input for NaN and infinity alone would let it through.
    const float badValues[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 1.0e30f };

    // Without a value the input stays clean. Otherwise one sample of the first channel is
    // replaced, in a copy, so the next render starts from the intact signal.
    const auto renderWith = [&] (std::optional<float> bad)
    {
        auto input = signal;
        if (bad)
            input.setSample (0, badAt, *bad);
        plugin().prepareToPlay (rate, blockSize);
        auto out = host::render (plugin(), input, blockSize);
        plugin().releaseResources();
        return out;
    };

    // These loops make 96 combinations with five renders each, 480 half-second renders in all, so
    // another option with two values doubles the running time.
    for (const auto* variant : { "Live", "Standard", "Master" })
        for (const auto* mode : { "L/R", "M/S" })
            for (const auto* bloom : { "0", "1" })
                for (const auto* width : { "100", "150" })
                    for (const auto* limiter : { "0", "1" })
                        for (const auto* motion : { "Musical", "Linear" })
                        {
                            set ("variant", variant);
                            set ("stereomode", mode);
                            set ("widthbass", bloom);
                            set ("width", width);
                            set ("limiter", limiter);
                            set ("motion", motion);
                            // The clean render is made again for each combination, since every one
                            // of these settings may change the level.
                            const auto clean = renderWith ({});

                            for (const float bad : badValues)
                            {
                                const auto out = renderWith (bad);
                                const auto where = juce::String (variant) + " " + mode + " Bloom " + bloom + " width " + width + " limiter " + limiter
                                                   + " " + motion + ", bad sample " + juce::String (bad);
                                // Stops the test at the first bad output, because a level computed
                                // from NaN samples would tell nothing.
                                ASSERT_EQ (badSamples (out, length), 0) << where;

                                // Audible from the control block after the one it arrived in.
                                for (int from = badAt / 32 * 32 + 32; from + 256 <= length; from += 256)
                                    ASSERT_GT (rmsDb (out, 0, from, from + 256), rmsDb (clean, 0, from, from + 256) - 6.0f) << where << " at " << from;

                                // By the last 100 ms both channels must be within half a decibel
                                // of the clean render. The second is checked too, because M/S
                                // processing can carry damage across from the first.
                                for (int ch = 0; ch < 2; ++ch)
                                    EXPECT_NEAR (rmsDb (out, ch, length - 4800, length), rmsDb (clean, ch, length - 4800, length), 0.5) << where;
                            }
                        }
}
