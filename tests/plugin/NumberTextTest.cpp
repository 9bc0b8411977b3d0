/*
 * Checks how text and stored values turn into optional numbers: plain decimals with an optional
 * exponent give a value, anything else gives nullopt. readNumberText takes the text, and
 * readNumber applies the same kind of check to a juce::var holding a number or text.
 */
#include <gtest/gtest.h>
#include "plugin/NumberText.h"

// Exponents of many digits once overflowed JUCE's number parsing (found by the fuzzers).
TEST (NumberText, PlainDecimalsOnlyAndNoOverflow)
{
    // Too large and too small are treated differently: a value beyond the range of double is
    // refused, while one too small to represent reads as 0.0. A zero mantissa stays zero whatever
    // its exponent.
    const std::pair<const char*, std::optional<double>> rows[] {
        { "-12", -12.0 },
        { "0.35", 0.35 },
        { "1e-05", 1.0e-5 },
        { "2.5E+3", 2500.0 },
        { ".5", 0.5 },
        { "1e999999999999", std::nullopt },
        { "-1e400", std::nullopt },
        { "2E-1234567", 0.0 },
        { "0e99999999999999999999", 0.0 },
        { "Take12345", std::nullopt },
        { "12345e", std::nullopt },
        { "0x10", std::nullopt },
        { "1 dB", std::nullopt },
        { " 1", std::nullopt },
        { "+1", std::nullopt },
        { "inf", std::nullopt },
        { "nan", std::nullopt },
        { "", std::nullopt },
        { "-", std::nullopt },
        { ".", std::nullopt },
    };

    for (const auto& [text, expected] : rows)
        EXPECT_EQ (ov::readNumberText (text), expected) << text;

    // Size can also come from digits alone: 5001 digits overflow without an exponent, and a 1
    // after 5000 decimal zeros underflows to 0.0.
    EXPECT_EQ (ov::readNumberText ("1" + juce::String::repeatedString ("0", 5000)), std::nullopt);
    EXPECT_EQ (ov::readNumberText ("0." + juce::String::repeatedString ("0", 5000) + "1"), 0.0);
}

TEST (NumberText, StoredValues)
{
    EXPECT_EQ (ov::readNumber (juce::var (3)), 3.0);
    EXPECT_EQ (ov::readNumber (juce::var (0.25)), 0.25);
    EXPECT_EQ (ov::readNumber (juce::var ("0.25")), 0.25);
    // An infinite double is refused even though it is already a number, so a result is finite.
    EXPECT_EQ (ov::readNumber (juce::var (std::numeric_limits<double>::infinity())), std::nullopt);
    EXPECT_EQ (ov::readNumber (juce::var()), std::nullopt);
    EXPECT_EQ (ov::readNumber (juce::var ("1e99999")), std::nullopt);
}
