/*
 * Pins down what a host sees of OrvaneProcessor's parameters: order, names, choices, defaults,
 * ranges and text. The fixture builds a new processor for each test, and checks reach a parameter
 * by id through param. Values move between plain units and the normalised 0 to 1 form that hosts
 * use, so many checks go through the parameter's own range conversion.
 */
#include "plugin/ParameterLayout.h"
#include "plugin/OrvaneProcessor.h"
#include <gtest/gtest.h>

namespace
{
// 23 single parameters come first, then six nodes of six parameters each. Node ids count from 0,
// so eq5_chan sits at position 23 + 5 * 6 + 5 = 58, the last one.
const juce::StringArray hostOrder {
    "bypass",
    "shape",
    "compress",
    "recover",
    "tame",
    "follow",
    "loudness",
    "speed",
    "tilt",
    "link",
    "lolimit",
    "hilimit",
    "width",
    "widthbass",
    "output",
    "autogain",
    "surgical",
    "variant",
    "motion",
    "stereomode",
    "delta",
    "limiter",
    "ceiling",
    "eq0_on",
    "eq0_type",
    "eq0_freq",
    "eq0_gain",
    "eq0_q",
    "eq0_chan",
    "eq1_on",
    "eq1_type",
    "eq1_freq",
    "eq1_gain",
    "eq1_q",
    "eq1_chan",
    "eq2_on",
    "eq2_type",
    "eq2_freq",
    "eq2_gain",
    "eq2_q",
    "eq2_chan",
    "eq3_on",
    "eq3_type",
    "eq3_freq",
    "eq3_gain",
    "eq3_q",
    "eq3_chan",
    "eq4_on",
    "eq4_type",
    "eq4_freq",
    "eq4_gain",
    "eq4_q",
    "eq4_chan",
    "eq5_on",
    "eq5_type",
    "eq5_freq",
    "eq5_gain",
    "eq5_q",
    "eq5_chan"
};

struct ParameterLayoutTest : ::testing::Test
{
    juce::RangedAudioParameter& param (const juce::String& id)
    {
        auto* p = processor.parameters.getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }

    // Converts to the 0 to 1 form first, since getText takes a normalised value. The text
    // therefore shows the value after a trip through the range.
    juce::String textOf (const juce::String& id, float plain)
    {
        auto& p = param (id);
        return p.getText (p.convertTo0to1 (plain), 100);
    }

    OrvaneProcessor processor;
};
} // namespace

TEST_F (ParameterLayoutTest, HostSeesTheParametersInTheirFixedOrder)
{
    const auto& params = processor.getParameters();
    ASSERT_EQ (params.size(), 59);

    for (int i = 0; i < params.size(); ++i)
    {
        // The base parameter class has no id; getParameterID comes with the hosted class, hence
        // the cast.
        auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (params[i]);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->getParameterID(), hostOrder[i]) << "position " << i;
        EXPECT_TRUE (params[i]->isAutomatable());
        EXPECT_FALSE (params[i]->isMetaParameter());
    }

    // The host's bypass control has to be the very object in the layout, so this compares
    // pointers, not values.
    EXPECT_EQ (processor.getBypassParameter(), processor.parameters.getParameter ("bypass"));
}

TEST_F (ParameterLayoutTest, NamesAndChoices)
{
    // Ids count nodes from 0 while displayed names count from 1: eq3_freq is shown as Node 4 Freq.
    const std::pair<const char*, const char*> names[] {
        { "bypass", "Bypass" },
        { "link", "Stereo Link" },
        { "lolimit", "Low Limit" },
        { "hilimit", "High Limit" },
        { "widthbass", "Bloom" },
        { "autogain", "Auto Gain" },
        { "stereomode", "Channels" },
        { "delta", "Hear Change" },
        { "limiter", "TP Limiter" },
        { "ceiling", "Limit Threshold" },
        { "eq0_on", "Node 1 On" },
        { "eq0_type", "Node 1 Type" },
        { "eq3_freq", "Node 4 Freq" },
        { "eq4_gain", "Node 5 Gain" },
        { "eq5_q", "Node 6 Q" },
        { "eq5_chan", "Node 6 Channel" },
    };

    for (const auto& [id, name] : names)
        EXPECT_EQ (param (id).getName (100), name) << id;

    // The order matters as much as the wording, because a choice parameter's plain value is its
    // index: variant 2 is Master.
    const std::pair<const char*, juce::StringArray> choices[] {
        { "variant", { "Live", "Standard", "Master" } },
        { "motion", { "Linear", "Musical" } },
        { "stereomode", { "L/R", "M/S" } },
        { "eq2_type", { "Bell", "Low Shelf", "High Shelf", "Low Cut", "High Cut" } },
        { "eq2_chan", { "Stereo", "Mid", "Side" } },
    };

    for (const auto& [id, expected] : choices)
    {
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&param (id));
        ASSERT_NE (choice, nullptr) << id;
        EXPECT_EQ (choice->choices, expected) << id;
    }

    EXPECT_EQ (param ("shape").getLabel(), "%");
    EXPECT_EQ (param ("tilt").getLabel(), "dB/oct");
    EXPECT_EQ (param ("eq0_freq").getLabel(), "Hz");
    EXPECT_EQ (param ("eq0_q").getLabel(), "");
}

TEST_F (ParameterLayoutTest, DefaultsAsNormalisedValues)
{
    // These are positions in the range, not units: 0.5 for output is 0 dB, and 1.0 for motion is
    // its second choice, Musical.
    const std::pair<const char*, float> defaults[] {
        { "bypass", 0.0f },
        { "shape", 0.0f },
        { "recover", 0.5f },
        { "lolimit", 0.0f },
        { "hilimit", 1.0f },
        { "ceiling", 1.0f },
        { "output", 0.5f },
        { "tilt", 0.5f },
        { "width", 0.5f },
        { "autogain", 1.0f },
        { "motion", 1.0f },
        { "variant", 0.0f },
        { "eq0_on", 1.0f },
        { "eq0_gain", 0.5f },
        { "eq0_chan", 0.0f },
    };

    for (const auto& [id, expected] : defaults)
        EXPECT_NEAR (param (id).getDefaultValue(), expected, 1.0e-6f) << id;
}

TEST_F (ParameterLayoutTest, NodeDefaultsAsPlainValues)
{
    struct Row
    {
        float freq;
        int type;
        float q;
    };
    const Row rows[] { { 80, 1, 0.7f }, { 250, 0, 1 }, { 900, 0, 1 }, { 2500, 0, 1 }, { 6000, 0, 1 }, { 12000, 2, 0.7f } };

    for (int n = 0; n < 6; ++n)
    {
        const auto plainDefault = [&] (const juce::String& id)
        {
            auto& p = param (id);
            return p.convertFrom0to1 (p.getDefaultValue());
        };
        // The tolerance grows with the frequency, from 0.008 Hz at 80 Hz to 1.2 Hz at 12000 Hz,
        // because float error in the round trip is relative to the value.
        EXPECT_NEAR (plainDefault (ov::nodeFreqParamId (n)), rows[n].freq, rows[n].freq * 1.0e-4f) << n;
        EXPECT_EQ (plainDefault (ov::nodeTypeParamId (n)), (float) rows[n].type) << n;
        EXPECT_NEAR (plainDefault (ov::nodeQParamId (n)), rows[n].q, 1.0e-3f) << n;
    }
}

TEST_F (ParameterLayoutTest, SkewedRangesPutTheirCentreInTheMiddle)
{
    const std::pair<const char*, float> centres[] {
        { "lolimit", 650.0f },
        { "hilimit", 650.0f },
        { "eq0_freq", 650.0f },
        { "eq5_freq", 650.0f },
        { "eq3_q", 1.0f },
        { "ceiling", -6.0f },
    };

    for (const auto& [id, centre] : centres)
        EXPECT_NEAR (param (id).convertTo0to1 (centre), 0.5f, 1.0e-4f) << id;

    // The skew follows from the centre as log(0.5) / log((centre - start) / (end - start)). For
    // lolimit, with a range of 20 to 20000, that is log(0.5) / log(630 / 19980), about 0.2005. A
    // changed skew would give stored normalised values a different plain meaning.
    EXPECT_NEAR (param ("lolimit").getNormalisableRange().skew, 0.2005189f, 1.0e-6f);
    EXPECT_NEAR (param ("eq0_q").getNormalisableRange().skew, 0.3043768f, 1.0e-6f);
    EXPECT_NEAR (param ("ceiling").getNormalisableRange().skew, 4.265025f, 1.0e-5f);
    EXPECT_EQ (param ("width").getNormalisableRange().skew, 1.0f);
}

TEST_F (ParameterLayoutTest, ValueTexts)
{
    // -0.04 dB and -0.004 dB/oct round to zero and must show no minus sign. A whole percentage
    // drops its decimal place, while a whole dB value keeps it.
    const std::tuple<const char*, float, const char*> texts[] {
        { "output", -0.04f, "0.0 dB" },
        { "output", -12.0f, "-12.0 dB" },
        { "tilt", -0.004f, "0.00 dB/oct" },
        { "tilt", 1.25f, "1.25 dB/oct" },
        { "shape", 50.0f, "50 %" },
        { "shape", 50.3f, "50.3 %" },
        { "width", 0.0f, "0 %" },
        { "hilimit", 20000.0f, "20000 Hz" },
        { "hilimit", 12345.67f, "12345.7 Hz" },
        { "eq1_freq", 250.0f, "250.0 Hz" },
        { "ceiling", -6.0f, "-6.0 dB" },
        { "eq0_q", 1.0f, "1.000" },
        { "variant", 2.0f, "Master" },
        { "eq0_type", 4.0f, "High Cut" },
    };

    for (const auto& [id, value, expected] : texts)
        EXPECT_EQ (textOf (id, value), expected) << id << " at " << value;
}

TEST_F (ParameterLayoutTest, TypedTextIgnoresTheUnit)
{
    auto& output = param ("output");
    // The parsed text comes back normalised, so it is converted to plain units before the
    // comparison.
    EXPECT_NEAR (output.convertFrom0to1 (output.getValueForText ("-12 dB")), -12.0f, 1.0e-4f);

    auto& frequency = param ("eq2_freq");
    EXPECT_NEAR (frequency.convertFrom0to1 (frequency.getValueForText ("1000 Hz")), 1000.0f, 0.01f);
}
