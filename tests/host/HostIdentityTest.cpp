/*
 * Checks what a host sees of the loaded VST3: its description, the parameter list, typed values
 * and the accepted channel layouts. The HostTest fixture loads the bundle for each test, so values
 * set in one test do not reach the next. Expected parameters are built as a table in host order
 * and compared with the plugin's list index by index.
 */
#include "HostFixture.h"

namespace
{
struct ExpectedParameter
{
    juce::String id, name, defaultText;
};

// Row order is part of what is tested: 23 global parameters come first, then six for each of the
// six nodes, 59 in all. A parameter that is added, removed or moved has to change here too.
std::vector<ExpectedParameter> expectedParameters()
{
    std::vector<ExpectedParameter> rows {
        { "bypass", "Bypass", "Off" },
        { "shape", "Shape", "0 %" },
        { "compress", "Compress", "0 %" },
        { "recover", "Recover", "50 %" },
        { "tame", "Tame", "50 %" },
        { "follow", "Follow", "50 %" },
        { "loudness", "Loudness", "50 %" },
        { "speed", "Speed", "50 %" },
        { "tilt", "Tilt", "0.00 dB/oct" },
        { "link", "Stereo Link", "50 %" },
        { "lolimit", "Low Limit", "20 Hz" },
        { "hilimit", "High Limit", "20000 Hz" },
        { "width", "Width", "100 %" },
        { "widthbass", "Bloom", "Off" },
        { "output", "Output", "0.0 dB" },
        { "autogain", "Auto Gain", "On" },
        { "surgical", "Surgical", "Off" },
        { "variant", "Variant", "Live" },
        { "motion", "Motion", "Musical" },
        { "stereomode", "Channels", "L/R" },
        { "delta", "Hear Change", "Off" },
        { "limiter", "TP Limiter", "Off" },
        { "ceiling", "Limit Threshold", "0.0 dB" },
    };

    // These three arrays are read with the same index, one entry for each node.
    const char* types[] { "Low Shelf", "Bell", "Bell", "Bell", "Bell", "High Shelf" };
    const char* freqs[] { "80.0 Hz", "250.0 Hz", "900.0 Hz", "2500.0 Hz", "6000.0 Hz", "12000.0 Hz" };
    const char* qs[] { "0.700", "1.000", "1.000", "1.000", "1.000", "0.700" };

    for (int n = 0; n < 6; ++n)
    {
        // Ids count from 0 and names from 1, so eq0_freq is shown as "Node 1 Freq".
        const auto id = "eq" + juce::String (n);
        const auto name = "Node " + juce::String (n + 1);
        rows.push_back ({ id + "_on", name + " On", "On" });
        rows.push_back ({ id + "_type", name + " Type", types[n] });
        rows.push_back ({ id + "_freq", name + " Freq", freqs[n] });
        rows.push_back ({ id + "_gain", name + " Gain", "0.0 dB" });
        rows.push_back ({ id + "_q", name + " Q", qs[n] });
        rows.push_back ({ id + "_chan", name + " Channel", "Stereo" });
    }

    return rows;
}

// Describes one input bus and one output bus.
juce::AudioProcessor::BusesLayout layoutOf (const juce::AudioChannelSet& input, const juce::AudioChannelSet& output)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (input);
    layout.outputBuses.add (output);
    return layout;
}
} // namespace

TEST_F (HostTest, IdentityAsTheHostSeesIt)
{
    const auto& d = loaded.description;
    EXPECT_EQ (d.name, "VELMORA");
    EXPECT_EQ (d.manufacturerName, "DUNWEAL");
    EXPECT_EQ (d.version, "1.0.0");
    EXPECT_EQ (d.category, "Fx|EQ");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_FALSE (d.isInstrument);

    // The checks above read the description that came with loading; these ask the running
    // instance.
    EXPECT_EQ (plugin().getName(), "VELMORA");
    EXPECT_FALSE (plugin().acceptsMidi());
    EXPECT_FALSE (plugin().producesMidi());
    EXPECT_TRUE (plugin().hasEditor());
    EXPECT_EQ (plugin().getTotalNumInputChannels(), 2);
    EXPECT_EQ (plugin().getTotalNumOutputChannels(), 2);
}

TEST_F (HostTest, ParametersInHostOrderWithNamesAndDefaults)
{
    const auto expected = expectedParameters();
    const auto& params = plugin().getParameters();
    // Must stop the test on a mismatch, because the loop below indexes the plugin's list by the
    // expected size.
    ASSERT_EQ ((size_t) params.size(), expected.size());

    for (size_t i = 0; i < expected.size(); ++i)
    {
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (params[(int) i]);
        ASSERT_NE (hosted, nullptr);
        const auto& row = expected[i];

        // A VST3 host knows a parameter by a number, so the text id is converted before comparing.
        // Hosts store automation under that number, so a renamed id would lose it.
        EXPECT_EQ (hosted->getParameterID(), host::vst3ParameterNumber (row.id)) << row.id << " at " << i;
        EXPECT_EQ (hosted->getName (100), row.name) << row.id;
        EXPECT_EQ (hosted->getCurrentValueAsText(), row.defaultText) << row.id;
        // Compares normalised values, which catches a start value that differs from the default
        // but rounds to the same text.
        EXPECT_NEAR (hosted->getValue(), hosted->getDefaultValue(), 1.0e-6f) << row.id;
        EXPECT_TRUE (hosted->isAutomatable()) << row.id;
    }

    // The host must be given the plugin's own bypass, and it is the first in the list.
    EXPECT_EQ (plugin().getBypassParameter(), params[0]);
}

TEST_F (HostTest, ParameterTextsAndTypedValues)
{
    // Each typed value differs from the default, so text that did not change cannot pass. A choice
    // can be typed by name or by its index from 0: "1" selects Standard, the second variant.
    const std::tuple<const char*, const char*, const char*> rows[] {
        { "output", "-12", "-12.0 dB" },
        { "shape", "50.3", "50.3 %" },
        { "lolimit", "650 Hz", "650 Hz" },
        { "ceiling", "-6", "-6.0 dB" },
        { "eq2_q", "2.5", "2.500" },
        { "variant", "Master", "Master" },
        { "variant", "1", "Standard" },
        { "eq4_type", "Low Cut", "Low Cut" },
        { "limiter", "1", "On" },
    };

    for (const auto& [id, typed, shown] : rows)
    {
        set (id, typed);
        EXPECT_EQ (param (id).getCurrentValueAsText(), shown) << id << " typed " << typed;
    }

    // The value is still the 650 Hz from the table, as no later row touches this parameter. It
    // sits halfway along the normalised range.
    EXPECT_NEAR (param ("lolimit").getValue(), 0.5f, 1.0e-4f);
}

TEST_F (HostTest, OnlyMatchingMonoOrStereoLayouts)
{
    using Set = juce::AudioChannelSet;
    // Equal input and output is not enough: quadraphonic and 5.1 match on both sides and are still
    // refused.
    const std::tuple<Set, Set, bool> rows[] {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::quadraphonic(), Set::quadraphonic(), false },
    };

    // A host switching the input bus off is not asked about a layout in VST3, so that case
    // is covered by the processor's own tests.
    for (const auto& [input, output, accepted] : rows)
        EXPECT_EQ (plugin().checkBusesLayoutSupported (layoutOf (input, output)), accepted)
            << input.getDescription() << " -> " << output.getDescription();
}
