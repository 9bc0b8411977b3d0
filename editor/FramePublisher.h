#pragma once

#include "plugin/MeterSet.h"
#include "plugin/UiFeed.h"

#include <juce_core/juce_core.h>

class OrvaneProcessor;

// Turns what the audio thread published into the objects the page draws: the analyser frame
// (every tick) and the status (every eighth tick). Reads atomics only, takes no lock.
namespace ov::framePublisher
{
// 128 dB values in tenths of a dB, within +-9990.
juce::var toTenthsArray (const UiFeed::Curve& curve);

// The realised correction of one channel slot at the 256 fine-curve points, in hundredths.
juce::var makeFineCurve (const UiFeed& feed, int slot);

// The analyser frame; takes (and so resets) the three peak maxima of the meters.
juce::var makeAnalyserFrame (const UiFeed& feed, MeterSet& meters);

// A tick whose frame nobody can see: its peaks are still taken, so that the next frame sent
// reports only the peaks of its own tick.
void skipFrame (MeterSet& meters);

// {"cpu", "sr", "block", "latency", "variant", "canUndo", "canRedo", "ab", "switching"}.
juce::var makeStatus (OrvaneProcessor& processor);
} // namespace ov::framePublisher
