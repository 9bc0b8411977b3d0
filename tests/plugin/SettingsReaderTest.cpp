/*
 * Checks how SettingsReader turns raw parameter values into the engine's settings record:
 * percentages become fractions, switches become bools and choices become limited indexes. The
 * reader holds pointers to atomics, one for each handle index, and read loads through them. Some
 * tests use the reader of a real processor to check its wiring; others use ReaderFixture, whose
 * own atomics can hold values outside a parameter's range, such as NaN or 7 for a three-way
 * choice.
 */
#include "plugin/OrvaneProcessor.h"
#include <functional>
#include <gtest/gtest.h>
#include <limits>

namespace
{
using ov::SettingsReader;

// A reader over atomics of its own, holding the parameters' default plain values.
struct ReaderFixture
{
    // The processor supplies only ids' defaults and is gone when the constructor ends; the reader
    // points at the fixture's own atomics.
    ReaderFixture()
    {
        OrvaneProcessor processor;

        for (int i = 0; i < SettingsReader::numHandles; ++i)
        {
            auto* p = processor.parameters.getParameter (SettingsReader::parameterIdForHandle (i));
            values[(size_t) i] = p->convertFrom0to1 (p->getDefaultValue());
            // The pointer leads into this same object, so the fixture has to stay where it was
            // built.
            reader.handles[(size_t) i] = &values[(size_t) i];
        }
    }

    // Stores the plain value as given, without clamping. The return ends the search at the first
    // match, so FAIL is reached only for an id that no handle has.
    void set (const juce::String& id, float value)
    {
        for (int i = 0; i < SettingsReader::numHandles; ++i)
            if (SettingsReader::parameterIdForHandle (i) == id)
                return values[(size_t) i].store (value);

        FAIL() << "no handle for " << id;
    }

    std::array<std::atomic<float>, SettingsReader::numHandles> values {};
    SettingsReader reader;
};

} // namespace

TEST (SettingsReader, HandlesFollowTheirFixedOrder)
{
    // This order is not the host's: tilt is 6 here and 8 there. Node handles start at 23 with six
    // for each node, so eq1_on is 23 + 6 = 29 and eq5_chan is 23 + 5 * 6 + 5 = 58.
    const std::pair<int, const char*> rows[] {
        { 0, "bypass" },
        { 5, "follow" },
        { 6, "tilt" },
        { 9, "width" },
        { 10, "widthbass" },
        { 13, "limiter" },
        { 15, "link" },
        { 19, "variant" },
        { 21, "stereomode" },
        { 22, "delta" },
        { 23, "eq0_on" },
        { 24, "eq0_type" },
        { 28, "eq0_chan" },
        { 29, "eq1_on" },
        { 58, "eq5_chan" },
    };

    for (const auto& [index, id] : rows)
        EXPECT_EQ (SettingsReader::parameterIdForHandle (index), id) << index;

    OrvaneProcessor processor;
    // Compares addresses, because two swapped handles would go unnoticed by value while both
    // parameters hold the same number.
    for (int i = 0; i < SettingsReader::numHandles; ++i)
        EXPECT_EQ (processor.settingsReader.handles[(size_t) i],
                   processor.parameters.getRawParameterValue (SettingsReader::parameterIdForHandle (i)))
            << i;
}

TEST (SettingsReader, DefaultParametersGiveTheDefaultRecord)
{
    OrvaneProcessor processor;
    const auto s = processor.settingsReader.read();

    EXPECT_FLOAT_EQ (s.shape, 0.0f);
    EXPECT_FLOAT_EQ (s.compress, 0.0f);
    // recover and tame in the record do not follow the parameters of those names; moving these
    // leaves the record unchanged, as a later test shows.
    EXPECT_FLOAT_EQ (s.recover, 0.59f);
    EXPECT_FLOAT_EQ (s.tame, 0.684f);
    EXPECT_FLOAT_EQ (s.follow, 0.5f);
    EXPECT_FLOAT_EQ (s.tilt, 0.0f);
    EXPECT_FLOAT_EQ (s.loudness, 0.5f);
    EXPECT_FLOAT_EQ (s.lowLimitHz, 20.0f);
    EXPECT_FLOAT_EQ (s.highLimitHz, 20000.0f);
    EXPECT_TRUE (s.autoGain);
    EXPECT_FALSE (s.surgical);
    EXPECT_TRUE (s.musical);
    EXPECT_FLOAT_EQ (s.link, 0.5f);
    // The parameter runs from 0 to 200 %, so its default of 100 % reads as 1.
    EXPECT_FLOAT_EQ (s.width, 1.0f);
    EXPECT_FALSE (s.bloom);
    EXPECT_FLOAT_EQ (s.outputDb, 0.0f);
    EXPECT_FLOAT_EQ (s.speed, 0.5f);
    EXPECT_EQ (s.variant, 0);
    EXPECT_FALSE (s.midSide);
    EXPECT_FALSE (s.delta);
    EXPECT_FALSE (s.bypass);
    EXPECT_FALSE (s.limiter);
    EXPECT_FLOAT_EQ (s.ceilingDb, 0.0f);

    const ov::EqNode nodes[] {
        { true, 1, 80.0f, 0.0f, 0.7f, 0 },
        { true, 0, 250.0f, 0.0f, 1.0f, 0 },
        { true, 0, 900.0f, 0.0f, 1.0f, 0 },
        { true, 0, 2500.0f, 0.0f, 1.0f, 0 },
        { true, 0, 6000.0f, 0.0f, 1.0f, 0 },
        { true, 2, 12000.0f, 0.0f, 0.7f, 0 },
    };

    for (size_t n = 0; n < 6; ++n)
    {
        EXPECT_TRUE (s.nodes[n].on) << n;
        EXPECT_EQ (s.nodes[n].type, nodes[n].type) << n;
        // Frequency and Q have been through a skewed range and back, so they get a tolerance.
        EXPECT_NEAR (s.nodes[n].freqHz, nodes[n].freqHz, 0.01f) << n;
        EXPECT_FLOAT_EQ (s.nodes[n].gainDb, 0.0f) << n;
        EXPECT_NEAR (s.nodes[n].q, nodes[n].q, 1.0e-3f) << n;
        EXPECT_EQ (s.nodes[n].channel, 0) << n;
    }
}

TEST (SettingsReader, EachParameterReachesItsOwnField)
{
    using Check = std::function<bool (const ov::EngineSettings&)>;
    // Each check looks at the field its parameter should reach. Percentages are divided by 100, so
    // 80 gives 0.8 within rounding; values passed on unscaled, such as -2.5 for tilt, are compared
    // exactly.
    const std::tuple<const char*, float, Check> rows[] {
        { "shape", 80.0f, [] (auto& s)
          { return std::abs (s.shape - 0.8f) < 1.0e-6f; } },
        { "compress", 30.0f, [] (auto& s)
          { return std::abs (s.compress - 0.3f) < 1.0e-6f; } },
        { "follow", 10.0f, [] (auto& s)
          { return std::abs (s.follow - 0.1f) < 1.0e-6f; } },
        { "tilt", -2.5f, [] (auto& s)
          { return s.tilt == -2.5f; } },
        { "loudness", 90.0f, [] (auto& s)
          { return std::abs (s.loudness - 0.9f) < 1.0e-6f; } },
        { "speed", 20.0f, [] (auto& s)
          { return std::abs (s.speed - 0.2f) < 1.0e-6f; } },
        { "width", 200.0f, [] (auto& s)
          { return s.width == 2.0f; } },
        { "width", 0.0f, [] (auto& s)
          { return s.width == 0.0f; } },
        { "widthbass", 1.0f, [] (auto& s)
          { return s.bloom; } },
        { "lolimit", 100.0f, [] (auto& s)
          { return s.lowLimitHz == 100.0f; } },
        { "hilimit", 9000.0f, [] (auto& s)
          { return s.highLimitHz == 9000.0f; } },
        { "limiter", 1.0f, [] (auto& s)
          { return s.limiter; } },
        { "ceiling", -3.0f, [] (auto& s)
          { return s.ceilingDb == -3.0f; } },
        { "link", 100.0f, [] (auto& s)
          { return s.link == 1.0f; } },
        { "output", 6.0f, [] (auto& s)
          { return s.outputDb == 6.0f; } },
        { "autogain", 0.0f, [] (auto& s)
          { return ! s.autoGain; } },
        { "surgical", 1.0f, [] (auto& s)
          { return s.surgical; } },
        { "variant", 2.0f, [] (auto& s)
          { return s.variant == 2; } },
        { "stereomode", 1.0f, [] (auto& s)
          { return s.midSide; } },
        { "bypass", 1.0f, [] (auto& s)
          { return s.bypass; } },
        { "eq3_on", 0.0f, [] (auto& s)
          { return ! s.nodes[3].on; } },
        { "eq3_type", 3.0f, [] (auto& s)
          { return s.nodes[3].type == 3; } },
        { "eq3_freq", 440.0f, [] (auto& s)
          { return s.nodes[3].freqHz == 440.0f; } },
        { "eq3_gain", -7.0f, [] (auto& s)
          { return s.nodes[3].gainDb == -7.0f; } },
        { "eq3_q", 4.0f, [] (auto& s)
          { return s.nodes[3].q == 4.0f; } },
        { "eq3_chan", 2.0f, [] (auto& s)
          { return s.nodes[3].channel == 2; } },
    };

    for (const auto& [id, value, check] : rows)
    {
        // A new fixture for each row puts the other parameters back to their defaults, including
        // motion, on which the shape result depends.
        ReaderFixture fixture;
        fixture.set (id, value);
        EXPECT_TRUE (check (fixture.reader.read())) << id << " at " << value;
    }
}

TEST (SettingsReader, LinearMotionScalesShape)
{
    ReaderFixture fixture;
    fixture.set ("shape", 80.0f);
    EXPECT_NEAR (fixture.reader.read().shape, 0.8f, 1.0e-6f);

    // Linear motion leaves three quarters of the shape: 80 % reads as 0.8 with musical motion and
    // as 0.6 here.
    fixture.set ("motion", 0.0f);
    const auto linear = fixture.reader.read();
    EXPECT_FALSE (linear.musical);
    EXPECT_NEAR (linear.shape, 0.6f, 1.0e-6f);
}

TEST (SettingsReader, RecoverTameAndDeltaChangeNothing)
{
    ReaderFixture fixture;
    const auto before = fixture.reader.read();

    fixture.set ("recover", 100.0f);
    fixture.set ("tame", 0.0f);
    // delta has a handle like the others, yet switching it on does not show in the record.
    fixture.set ("delta", 1.0f);
    EXPECT_EQ (fixture.reader.read(), before);
}

TEST (SettingsReader, SwitchesAndChoicesAtTheirEdges)
{
    using Field = int32_t (*) (const ov::EngineSettings&);
    const Field variant = [] (const ov::EngineSettings& s)
    { return s.variant; };
    const Field type = [] (const ov::EngineSettings& s)
    { return s.nodes[0].type; };
    const Field channel = [] (const ov::EngineSettings& s)
    { return s.nodes[0].channel; };
    // A fraction is cut off, not rounded, so 1.9 gives 1 and 4.99 gives 4. Results are limited to
    // the existing choices, 0 to 2 or 0 to 4. The value 3.0e38 is far beyond int32_t, so the limit
    // has to come before the conversion, which C++ leaves undefined for a float out of range.
    const std::tuple<const char*, float, Field, int> choices[] {
        { "variant", 1.9f, variant, 1 },
        { "variant", -0.7f, variant, 0 },
        { "variant", -3.0f, variant, 0 },
        { "variant", 7.0f, variant, 2 },
        { "variant", 3.0e38f, variant, 2 },
        { "eq0_type", 4.99f, type, 4 },
        { "eq0_type", 9.0f, type, 4 },
        { "eq0_chan", 5.0f, channel, 2 },
    };

    for (const auto& [id, value, field, expected] : choices)
    {
        ReaderFixture fixture;
        fixture.set (id, value);
        EXPECT_EQ (field (fixture.reader.read()), expected) << id << " at " << value;
    }

    ReaderFixture fixture;
    // The threshold is strict: exactly 0.5 is off and 0.51 is on.
    fixture.set ("bypass", 0.5f);
    EXPECT_FALSE (fixture.reader.read().bypass);
    fixture.set ("bypass", 0.51f);
    EXPECT_TRUE (fixture.reader.read().bypass);
}

TEST (SettingsReader, NonFiniteValuesReadAsTheFallback)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();

    ReaderFixture fixture;
    for (auto& value : fixture.values)
        value = nan;
    // Infinities replace NaN in a choice, a node type and a switch. Positive infinity is above
    // 0.5, yet bypass must not read as on.
    fixture.set ("variant", inf);
    fixture.set ("eq2_type", -inf);
    fixture.set ("bypass", inf);

    SettingsReader missing; // every handle null
    const auto fromMissing = missing.read();
    const auto fromNonFinite = fixture.reader.read();

    EXPECT_EQ (fromNonFinite, fromMissing);
    EXPECT_FLOAT_EQ (fromMissing.follow, 0.5f);
    EXPECT_FLOAT_EQ (fromMissing.width, 1.0f);
    EXPECT_TRUE (fromMissing.autoGain);
    // Fallbacks are not the parameter defaults: musical is false here but true by default, and
    // node 4 falls back to 1000 Hz where its default is 6000 Hz.
    EXPECT_FALSE (fromMissing.musical);
    EXPECT_FALSE (fromMissing.bypass);
    EXPECT_EQ (fromMissing.variant, 0);
    EXPECT_TRUE (fromMissing.nodes[4].on);
    EXPECT_FLOAT_EQ (fromMissing.nodes[4].freqHz, 1000.0f);
    EXPECT_FLOAT_EQ (fromMissing.nodes[4].q, 1.0f);
}
