#pragma once

#include "plugin/OrvaneProcessor.h"

// Feeds a processor about real time on the message thread: 10 ms of 48 kHz stereo noise
// per tick.
struct AudioFeeder : juce::Timer
{
    explicit AudioFeeder (OrvaneProcessor& p)
        : processor (p) { startTimer (10); }

    void timerCallback() override
    {
        for (int block = 0; block < 2; ++block)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (c, i, 0.2f * (random.nextFloat() * 2.0f - 1.0f));
            processor.processBlock (buffer, midi);
        }
    }

    OrvaneProcessor& processor;
    juce::AudioBuffer<float> buffer { 2, 240 };
    juce::MidiBuffer midi;
    juce::Random random { 7 };
};
