/*
 * Tests the JSON writer and reader that carry values to and from the page, and the script that
 * hands an event to it. Payloads go through Json::write and buildEmitScript into Node, whose own
 * parser tells what the page would see. The reader is tested on text it must refuse, on characters
 * a JUCE string can't hold and on the kind of number it returns. The writer is tested by reading
 * its output back and by exact text, also under locales with a decimal comma.
 */
#include "FakeTransport.h"
#include "NodeRunner.h"
#include "support/ScopedLocale.h"

#include "editor/webview/Json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// The var takes a reference to the new object and frees it with the last one. An empty list gives
// {}.
juce::var object (std::initializer_list<std::pair<const char*, juce::var>> fields)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [name, value] : fields)
        o->setProperty (name, value);
    return juce::var (o);
}

// Building strings from numbers keeps the cases independent of how the source file is encoded.
juce::String fromCodePoints (std::initializer_list<juce::juce_wchar> codePoints)
{
    juce::String s;
    for (auto c : codePoints)
        s += juce::String::charToString (c);
    return s;
}
} // namespace

// The helper's script for an event is run by a real JavaScript engine; strings come back as
// code points so nothing is lost to the printing.
TEST (PageEventEscaping, NodeReadsBackWhatWasSent)
{
    struct Case
    {
        juce::var payload;
        const char* expected;
    };
    // Strings are expected as their decimal code points: "it's" is i 105, t 116, the quote 39 and
    // s 115. JSON has no NaN, infinity or undefined, so those arrive as null.
    const std::vector<Case> cases {
        { "it's", "[105,116,39,115]" },
        { "a\\b", "[97,92,98]" },
        { "\"q\"", "[34,113,34]" },
        { fromCodePoints ({ 'a', 7, 'b', 0x1f, 0x7f }), "[97,7,98,31,127]" },
        { fromCodePoints ({ 0x2028, 0x2029 }), "[8232,8233]" },
        { "l\ni\tn\re", "[108,10,105,9,110,13,101]" },
        { fromCodePoints ({ 0x1f600 }), "[128512]" },
        { std::nan (""), "null" },
        { HUGE_VAL, "null" },
        { juce::var(), "null" },
        { juce::var::undefined(), "null" },
        { 0.1, "0.1" },
        { juce::int64 (1) << 40, "1099511627776" },
        { juce::Array<juce::var> { -1234, 0, 9990, -(juce::int64 (1) << 40) }, "[-1234,0,9990,-1099511627776]" },
        { object ({ { "a", juce::Array<juce::var> { 1, 2.5, true, juce::var() } }, { "k'\\", "v" } }), R"({"a":[1,2.5,true,null],"k'\\":[118]})" },
    };

    juce::String script = "const out = [];\n"
                          "const codes = (k, v) => typeof v === 'string' ? [...v].map (c => c.codePointAt (0)) : v;\n"
                          "globalThis.window = { __JUCE__: { backend: { emitByBackend: (id, s) => out.push (id + ' ' + JSON.stringify (JSON.parse (s), codes)) } } };\n";
    // The scripts run in the order of the cases and push one line each, so a line's index is its
    // case's index.
    for (const auto& c : cases)
        script << FakeTransport::emitReplay ("ev", ovweb::Json::write (c.payload).toStdString());
    script << "console.log (out.join ('\\n'));\n";

    const auto lines = juce::StringArray::fromLines (runInNode (script));
    // Stops here on a mismatch, because the loop below indexes the lines by case.
    ASSERT_EQ (lines.size(), (int) cases.size()) << script;
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ (lines[(int) i], juce::String ("ev ") + cases[i].expected) << "case " << i;
}

TEST (PageEventEscaping, EventIdsThatCouldBreakOutOfTheScriptAreRefused)
{
    // A refusal is an empty script. The last id is U+2028 in UTF-8, which JavaScript counts as a
    // line break.
    for (const auto* id : { "", "a\"b", "x\");alert(1);//", "a b", "a\nb", "\xe2\x80\xa8" })
        EXPECT_TRUE (ovweb::buildEmitScript (id, "1").empty()) << id;
    // The other side of the rule: underscores, dots and digits occur in relay ids and have to
    // pass.
    EXPECT_FALSE (ovweb::buildEmitScript ("__juce__slidershape.x_1", "1").empty());
}

TEST (JsonReader, FollowsTheGrammarStrictly)
{
    // Among these are a trailing comma, a leading zero, a raw tab inside a string and text after a
    // complete value.
    for (const auto* bad : { "", " ", "{", "[1,]", "{\"a\":1,}", "01", "+1", "1.", ".5", "-", "1e", "'a'", "\"\t\"", "\"\\x\"", "\"\\u12\"", "NaN", "Infinity", "[1] x", "{\"a\" 1}", "{a:1}", "tru", "nul", "\"open", "[1 2]" })
        EXPECT_FALSE (ovweb::Json::parse (bad).has_value()) << bad;

    // Nesting is limited: 600 levels are refused and 100 accepted, so the limit lies somewhere
    // between.
    EXPECT_FALSE (ovweb::Json::parse (juce::String::repeatedString ("[", 600) + juce::String::repeatedString ("]", 600)).has_value());
    EXPECT_TRUE (ovweb::Json::parse (juce::String::repeatedString ("[", 100) + juce::String::repeatedString ("]", 100)).has_value());
}

TEST (JsonReader, ReadsWhatJuceCannotHoldAsReplacementCharacters)
{
    struct Case
    {
        const char* json;
        juce::String expected;
    };
    for (const auto& c : std::vector<Case> { { R"("a\u0000b")", fromCodePoints ({ 'a', 0xfffd, 'b' }) },
                                             { R"("\ud83d\ude00")", fromCodePoints ({ 0x1f600 }) },
                                             { R"("\ud800x")", fromCodePoints ({ 0xfffd, 'x' }) },
                                             { R"("\udc00")", fromCodePoints ({ 0xfffd }) },
                                             { R"("\ud800\u0041")", fromCodePoints ({ 0xfffd, 'A' }) },
                                             { R"("\/\b\f\n\r\t\"\\")", "/\b\f\n\r\t\"\\" },
                                             { "\"caf\xc3\xa9\"", fromCodePoints ({ 'c', 'a', 'f', 0xe9 }) } })
    {
        const auto value = ovweb::Json::parse (c.json);
        ASSERT_TRUE (value.has_value()) << c.json;
        EXPECT_EQ (value->toString(), c.expected) << c.json;
    }
}

TEST (JsonReader, NumbersKeepTheirKind)
{
    EXPECT_TRUE (ovweb::Json::parse ("42")->isInt());
    // One below the smallest 32-bit integer, so it has to widen instead of wrapping.
    EXPECT_TRUE (ovweb::Json::parse ("-2147483649")->isInt64());
    EXPECT_TRUE (ovweb::Json::parse ("2.5")->isDouble());
    EXPECT_DOUBLE_EQ ((double) *ovweb::Json::parse ("-1.25e2"), -125.0);
    // Too large for a double gives infinity and too small gives zero; neither is a parse error.
    EXPECT_TRUE (std::isinf ((double) *ovweb::Json::parse ("1e400")));
    EXPECT_EQ ((double) *ovweb::Json::parse ("1e-400"), 0.0);
}

TEST (JsonWriter, WhatItWritesReadsBackTheSame)
{
    const auto value = object ({ { "name", fromCodePoints ({ 'x', 1, 0x2028, 0x1f600 }) },
                                 { "list", juce::Array<juce::var> { -3, 1.0 / 3.0, false, object ({}) } },
                                 { "empty", juce::Array<juce::var>() } });
    const auto text = ovweb::Json::write (value);
    // Comparing the texts means that key order, nesting and the digits of 1/3 all have to survive
    // the reader.
    EXPECT_EQ (ovweb::Json::write (*ovweb::Json::parse (text)), text);
    // U+0001 and U+2028 may appear only as escapes, never as themselves.
    EXPECT_FALSE (text.containsChar (1));
    EXPECT_FALSE (text.containsChar (0x2028));
}

TEST (JsonWriter, FloatsReachThePageAsTheirShortestDecimal)
{
    // As a double, 0.01f is 0.00999999977..., and the page would show those digits. The shortest
    // decimal that still names the float is 0.01.
    for (const auto& [value, text] : { std::pair { 0.01f, "0.01" }, { -24.0f, "-24" }, { 0.1f, "0.1" }, { 5.03f, "5.03" }, { 1.0e-7f, "1e-07" } })
        EXPECT_EQ (ovweb::Json::write (ovweb::Json::decimal (value)), text) << text;
    EXPECT_EQ (ovweb::Json::write (ovweb::Json::decimal (std::numeric_limits<float>::quiet_NaN())), "null");
}

// Hosts run with the user's locale: a decimal comma must not cut the numbers the page gets.
TEST (JsonWriter, FloatsKeepTheirDecimalsInEveryLocale)
{
    for (const auto* name : hostLocales)
    {
        const ScopedLocale locale (name);
        // A locale that isn't installed fails the test, as the numbers would otherwise pass
        // without being tried.
        ASSERT_TRUE (locale.ok()) << name << " is missing: run scripts/install-deps.sh";
        for (const auto& [value, text] : { std::pair { 0.2005f, "0.2005" }, { 0.7f, "0.7" }, { -1.5f, "-1.5" }, { 50.5f, "50.5" }, { 1.0e-7f, "1e-07" } })
            EXPECT_EQ (ovweb::Json::write (ovweb::Json::decimal (value)), text) << name;
        // Covers both directions: a reader that followed the locale would stop at the point and
        // take 0.25 for 0.
        EXPECT_EQ (ovweb::Json::write (*ovweb::Json::parse ("[0.25,-3.5e2]")), "[0.25,-350]") << name;
    }
}
