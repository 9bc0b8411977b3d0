#include "HostFixture.h"
#include "TestSignal.h"
#include "TruePeak.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>

#include <numbers>
#include <thread>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// Through the plug-in in place, block by block, as a real-time host calls it.
void play (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& audio)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
    {
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, std::min (blockSize, audio.getNumSamples() - start));
        plugin.processBlock (block, midi);
    }
}

// Longer than the 0.1 s and the four blocks that make a pause.
void pausePlayback() { std::this_thread::sleep_for (std::chrono::milliseconds (250)); }

// A host stopping and starting processing with nothing in between, as a transport may.
bool stopAndStartProcessing (juce::AudioPluginInstance& plugin)
{
    struct ComponentOf : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    } found;
    plugin.getExtensions (found);
    auto* component = found.component;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    if (component == nullptr || component->queryInterface (Steinberg::Vst::IAudioProcessor_iid, (void**) &processor) != Steinberg::kResultOk)
        return false;
    const bool stopped = processor->setProcessing (false) == Steinberg::kResultOk;
    const bool started = processor->setProcessing (true) == Steinberg::kResultOk;
    processor->release();
    return stopped && started;
}

int loudestAt (const juce::AudioBuffer<float>& audio)
{
    int at = 0;
    for (int i = 0; i < audio.getNumSamples(); ++i)
        if (std::abs (audio.getSample (0, i)) > std::abs (audio.getSample (0, at)))
            at = i;
    return at;
}

// The largest sample of every channel outside [from, to).
float largestOutside (const juce::AudioBuffer<float>& audio, int from, int to)
{
    float largest = 0.0f;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (i < from || i >= to)
                largest = std::max (largest, std::abs (audio.getSample (ch, i)));
    return largest;
}

// The largest jump from one sample to the next in [from, to) of every channel; before the
// first sample the output was silent.
float largestStep (const juce::AudioBuffer<float>& audio, int from, int to)
{
    float largest = 0.0f;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = from; i < to; ++i)
            largest = std::max (largest, std::abs (audio.getSample (ch, i) - (i > 0 ? audio.getSample (ch, i - 1) : 0.0f)));
    return largest;
}

// A click played into a plug-in just started again: where it comes out, how loud, and the largest
// sample beyond its own ringing (10 ms either side), which is stale audio or the click heard again.
struct HeardClick
{
    int at;
    float peak;
    float elsewhere;
};

HeardClick playClick (juce::AudioPluginInstance& plugin, int clickAt, int latency)
{
    juce::AudioBuffer<float> click (2, clickAt + latency + 9600);
    click.clear();
    click.setSample (0, clickAt, 0.5f);
    click.setSample (1, clickAt, 0.5f);
    play (plugin, click);
    const int at = loudestAt (click);
    return { at, std::abs (click.getSample (0, at)), largestOutside (click, at - 480, at + 480) };
}

// A tone that starts at its peak, as when playback starts in the middle of a note.
juce::AudioBuffer<float> toneFromItsPeak (int length)
{
    juce::AudioBuffer<float> tone (2, length);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            tone.setSample (ch, i, 0.5f * (float) std::cos (2.0 * std::numbers::pi * 440.0 * i / rate));
    return tone;
}
} // namespace

// A transport start or a dropout in a real-time host, with the settings users run: after the
// pause a click comes out once, at the reported latency, and hot audio's true peak is no higher
// than while it played on without a pause. With latency to wait for, a tone that starts at its
// peak fades in: no jump larger than the tone's own steps once it plays at its level.
TEST_F (HostTest, RestartAfterAPauseIsHeardOnceAtTheLatencyAndStaysLimited)
{
    constexpr int clickAt = 2400; // 50 ms after the restart
    plugin().setNonRealtime (false);
    auto hot = host::makeTestSignal (rate, 5.0, 2, 3);
    hot.applyGain (10.0f); // about 0 dBFS RMS

    std::printf ("variant   limiter latency click-at  largest-elsewhere  steady-dBTP restart-dBTP  steady-step restart-step\n");
    for (const auto* variant : { "Live", "Standard", "Master" })
        for (const auto* limiter : { "0", "1" })
        {
            SCOPED_TRACE (juce::String (variant) + " limiter " + limiter);
            plugin().prepareToPlay (rate, blockSize);
            set ("shape", "50");
            set ("compress", "50");
            set ("stereomode", "M/S");
            set ("ceiling", "-1");
            set ("variant", variant);
            set ("limiter", limiter);
            settle (200);
            const int latency = plugin().getLatencySamples();

            auto steady = hot;
            play (plugin(), steady);
            const float steadyPeak = hosttest::truePeakDb (steady, 2 * (int) rate, steady.getNumSamples());

            pausePlayback();
            auto restart = hot;
            play (plugin(), restart);
            const float restartPeak = hosttest::truePeakDb (restart, 0, (int) rate);

            pausePlayback();
            const auto [heardAt, peak, elsewhere] = playClick (plugin(), clickAt, latency);

            pausePlayback();
            auto tone = toneFromItsPeak ((int) rate);
            play (plugin(), tone);
            // The 20 ms after the latency are the fade; the 100 ms after it, the tone at its level.
            const int fadeEnd = latency + (int) (0.02 * rate);
            const float restartStep = largestStep (tone, 0, fadeEnd);
            const float steadyStep = largestStep (tone, fadeEnd, fadeEnd + (int) (0.1 * rate));

            std::printf ("%-9s %-7s %7d %8d %18.1f %12.2f %12.2f %12.4f %12.4f\n", variant, limiter, latency, heardAt - clickAt, juce::Decibels::gainToDecibels (elsewhere / peak, -200.0f), steadyPeak, restartPeak, steadyStep, restartStep);
            EXPECT_EQ (heardAt, clickAt + latency);
            EXPECT_LT (elsewhere, 0.001f * peak) << "stale audio, or the click heard more than once";
            if (juce::String (limiter) == "1")
            {
                EXPECT_LE (restartPeak, steadyPeak + 0.05f);
            }
            if (latency > 0)
            {
                EXPECT_LE (restartStep, 1.05f * steadyStep) << "a jump as the output starts again";
            }
            plugin().releaseResources();
        }
}

// A stop and start with no gap, which timing alone cannot see: nothing of the loud audio before it
// is heard after it, and a click comes out once, at the reported latency.
TEST_F (HostTest, StopAndStartWithNoGapHearsNothingFromBefore)
{
    constexpr int clickAt = 2400;
    plugin().setNonRealtime (false);
    auto hot = host::makeTestSignal (rate, 1.0, 2, 3);
    hot.applyGain (10.0f);

    for (const auto* variant : { "Live", "Standard", "Master" })
    {
        SCOPED_TRACE (variant);
        plugin().prepareToPlay (rate, blockSize);
        set ("shape", "50");
        set ("compress", "50");
        set ("ceiling", "-1");
        set ("variant", variant);
        set ("limiter", "1");
        settle (200);
        const int latency = plugin().getLatencySamples();

        auto before = hot;
        play (plugin(), before);
        ASSERT_TRUE (stopAndStartProcessing (plugin()));

        const auto heard = playClick (plugin(), clickAt, latency);
        EXPECT_EQ (heard.at, clickAt + latency);
        EXPECT_LT (heard.elsewhere, 0.001f * heard.peak)
            << "audio from before the stop, or the click heard more than once";
        plugin().releaseResources();
    }
}
