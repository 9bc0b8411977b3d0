/*
 * Measures the real delay of the plug-in with an impulse and compares it with the latency reported
 * to the host, for each mix of rate, variant and limiter setting. The parameters are set before
 * prepareToPlay, so the reported figure already includes them, and measuredDelay then looks for
 * the largest output sample.
 */
#include "plugin/OrvaneProcessor.h"
#include <gtest/gtest.h>

namespace
{
void setPlain (OrvaneProcessor& processor, const juce::String& id, float value)
{
    auto* p = processor.parameters.getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (value));
}

// Sends one impulse through the plug-in, well after start-up has settled, and returns how many
// samples later the output's largest sample comes, and that sample.
std::pair<int, float> measuredDelay (OrvaneProcessor& processor, double rate, int latency)
{
    constexpr int block = 512;
    const int impulseAt = (int) std::lround (0.5 * rate);
    // Four extra blocks leave room for a peak that comes later than reported.
    const int total = impulseAt + latency + block * 4;
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;

    int peakAt = -1;
    float peak = 0.0f;
    for (int start = 0; start < total; start += block)
    {
        buffer.clear();
        // The impulse falls in one block only: at 48 kHz it is sample 24000, offset 448 in the
        // block that starts at 23552.
        if (impulseAt >= start && impulseAt < start + block)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, impulseAt - start, 0.5f);
        processor.processBlock (buffer, midi);
        // The strict comparison keeps the first of equal peaks. The search covers the whole run,
        // so output ahead of the impulse would give a negative delay.
        for (int i = 0; i < block; ++i)
            if (std::abs (buffer.getSample (0, i)) > std::abs (peak))
            {
                peak = buffer.getSample (0, i);
                peakAt = start + i;
            }
    }
    // With silent output peakAt stays -1, and the negative result cannot match a latency.
    return { peakAt - impulseAt, peak };
}
} // namespace

TEST (EndToEndLatency, ReportedLatencyIsTheMeasuredDelayOfAnImpulse)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (int variant : { 0, 1, 2 })
            for (bool limiter : { false, true })
            {
                SCOPED_TRACE (testing::Message() << rate << " Hz, variant " << variant << (limiter ? ", limiter on" : ""));
                OrvaneProcessor processor;
                setPlain (processor, "variant", (float) variant);
                setPlain (processor, "limiter", limiter ? 1.0f : 0.0f);
                processor.prepareToPlay (rate, 512);
                const int latency = processor.getLatencySamples();

                const auto [delay, peak] = measuredDelay (processor, rate, latency);
                EXPECT_EQ (delay, latency);
                EXPECT_NEAR (peak, 0.5f, 0.01f);
            }
}
