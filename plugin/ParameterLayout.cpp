/*
 * Builds the full list of automatable parameters for the JUCE parameter state. Small helpers wrap
 * each parameter kind and attach its range and text format, and createParameterLayout calls them
 * in order, ending with one group per equaliser node. The ID strings are what the saved state and
 * lookups such as getBypassParameter go by, so changing one cuts it off from stored values.
 */
#include "plugin/ParameterLayout.h"

#include <cmath>

namespace ov
{
namespace
{
    using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

    juce::AudioParameterFloatAttributes format (int decimals, const juce::String& suffix)
    {
        // Half of the last shown digit: with one decimal it is 0.05, so -0.04 is shown as zero
        // while -0.06 still rounds to -0.1.
        const auto zeroBelow = 0.5f * std::pow (10.0f, (float) -decimals);

        // The lambda captures by value because the parameter calls it long after this function has
        // returned.
        return juce::AudioParameterFloatAttributes()
            .withLabel (suffix)
            .withStringFromValueFunction ([decimals, suffix, zeroBelow] (float value, int)
                                          {
            // Keeps a tiny negative value from showing as "-0.0".
            if (std::abs (value) < zeroBelow)
                value = 0.0f;

            const juce::String number (value, decimals);
            return suffix.isEmpty() ? number : number + " " + suffix; });
    }

    juce::NormalisableRange<float> rangeWithCentre (float start, float end, float interval, float centre)
    {
        juce::NormalisableRange<float> range (start, end, interval);
        // Puts the centre value at half of the control's travel. The centre has to lie strictly
        // between start and end, or the skew has no valid value.
        range.setSkewForCentre (centre);
        return range;
    }

    juce::NormalisableRange<float> frequencyRange()
    {
        // Half travel gives 650 Hz and a quarter about 40 Hz, so the low range gets much of the
        // control.
        return rangeWithCentre (20.0f, 20000.0f, 0.01f, 650.0f);
    }

    void addFloat (Layout& layout,
                   const juce::String& id,
                   const juce::String& name,
                   juce::NormalisableRange<float> range,
                   float defaultValue,
                   juce::AudioParameterFloatAttributes attributes = {})
    {
        // The 1 is JUCE's version hint, used for ordering parameters in Audio Units; the same hint
        // is given to the bool and choice parameters.
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name, range, defaultValue, attributes));
    }

    void addBool (Layout& layout, const juce::String& id, const juce::String& name, bool defaultValue)
    {
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, defaultValue));
    }

    void addChoice (Layout& layout, const juce::String& id, const juce::String& name, const juce::StringArray& choices, int defaultIndex)
    {
        layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 1 }, name, choices, defaultIndex));
    }

    void addNode (Layout& layout, int node)
    {
        // The node number is used unchecked as an index, so nodeDefaults needs an entry for each
        // node that is added.
        const auto& defaults = nodeDefaults[(size_t) node];
        // Names count from one and IDs from zero: node 0 is shown as "Node 1 Freq" but has the ID
        // "eq0_freq".
        const auto name = "Node " + juce::String (node + 1);

        addBool (layout, nodeParamId (node, "_on"), name + " On", true);
        // A choice is saved as its index, and defaults.type is an index into this list too.
        // Reordering the entries or inserting one before the end would change the meaning of
        // stored states and defaults.
        addChoice (layout, nodeTypeParamId (node), name + " Type", { "Bell", "Low Shelf", "High Shelf", "Low Cut", "High Cut" }, defaults.type);
        addFloat (layout, nodeFreqParamId (node), name + " Freq", frequencyRange(), defaults.freqHz, format (1, "Hz"));
        addFloat (layout, nodeParamId (node, "_gain"), name + " Gain", { -18.0f, 18.0f, 0.01f }, 0.0f, format (1, "dB"));
        // The Q keeps the framework's own text: three decimals from its step, no unit.
        addFloat (layout, nodeQParamId (node), name + " Q", rangeWithCentre (0.2f, 8.0f, 0.001f, 1.0f), defaults.q);
        addChoice (layout, nodeParamId (node, "_chan"), name + " Channel", { "Stereo", "Mid", "Side" }, 0);
    }
} // namespace

juce::String nodeParamId (int node, const char* suffix)
{
    // The suffix brings its own underscore: node 2 with "_q" gives "eq2_q".
    return "eq" + juce::String (node) + suffix;
}

juce::String nodeTypeParamId (int node) { return nodeParamId (node, "_type"); }
juce::String nodeFreqParamId (int node) { return nodeParamId (node, "_freq"); }
juce::String nodeQParamId (int node) { return nodeParamId (node, "_q"); }

// Unlike the helpers above, it lies outside the unnamed namespace and can be called from other
// source files.
void addPercentParameter (Layout& layout, const juce::String& id, const juce::String& name, float defaultValue)
{
    addFloat (layout, id, name, { 0.0f, 100.0f, 0.1f }, defaultValue, format (0, "%"));
}

Layout createParameterLayout()
{
    // This runs while the processor's members are being initialised, before its constructor body,
    // so it must not rely on the processor. Each ID may be added only once.
    Layout layout;

    addBool (layout, "bypass", "Bypass", false);
    addPercentParameter (layout, "shape", "Shape", 0.0f);
    addPercentParameter (layout, "compress", "Compress", 0.0f);
    addPercentParameter (layout, "recover", "Recover", 50.0f);
    addPercentParameter (layout, "tame", "Tame", 50.0f);
    addPercentParameter (layout, "follow", "Follow", 50.0f);
    addPercentParameter (layout, "loudness", "Loudness", 50.0f);
    addPercentParameter (layout, "speed", "Speed", 50.0f);
    addFloat (layout, "tilt", "Tilt", { -4.0f, 4.0f, 0.01f }, 0.0f, format (2, "dB/oct"));
    addPercentParameter (layout, "link", "Stereo Link", 50.0f);
    // Both limits share one range and start at its opposite ends, so by default they enclose all
    // of it.
    addFloat (layout, "lolimit", "Low Limit", frequencyRange(), 20.0f, format (0, "Hz"));
    addFloat (layout, "hilimit", "High Limit", frequencyRange(), 20000.0f, format (0, "Hz"));
    // Counted in percent, whereas WidthStage::setWidth takes a factor limited to 0 to 2.
    addFloat (layout, "width", "Width", { 0.0f, 200.0f, 0.1f }, 100.0f, format (0, "%"));
    addBool (layout, "widthbass", "Bloom", false);
    addFloat (layout, "output", "Output", { -24.0f, 24.0f, 0.01f }, 0.0f, format (1, "dB"));
    addBool (layout, "autogain", "Auto Gain", true);
    addBool (layout, "surgical", "Surgical", false);
    addChoice (layout, "variant", "Variant", { "Live", "Standard", "Master" }, 0);
    addChoice (layout, "motion", "Motion", { "Linear", "Musical" }, 1);
    addChoice (layout, "stereomode", "Channels", { "L/R", "M/S" }, 0);
    addBool (layout, "delta", "Hear Change", false);
    addBool (layout, "limiter", "TP Limiter", false);
    // The upper half of the travel covers just the top 6 dB, the lower half the 34 dB from -40 to
    // -6. The default of 0 dB is the upper end.
    addFloat (layout, "ceiling", "Limit Threshold", rangeWithCentre (-40.0f, 0.0f, 0.1f, -6.0f), 0.0f, format (1, "dB"));

    for (int node = 0; node < numEqNodes; ++node)
        addNode (layout, node);

    return layout;
}
} // namespace ov
