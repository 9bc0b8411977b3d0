#include <gtest/gtest.h>
#include "plugin/UntrustedXml.h"

// Inputs the fuzzers found: each once crashed JUCE's string copy or broke a save/restore round trip.
TEST (UntrustedXml, RefusesMalformedUtf8)
{
    const char* refused[] = { "<a x=\"\xc1\xa9\"/>", "<a x=\"\xe0\x80\xaf\"/>", "<a x=\"\xed\xa0\x80\"/>", "<a x=\"\xf4\x90\x80\x80\"/>", "<a x=\"\xc3\"/>" };
    for (const char* text : refused)
        EXPECT_TRUE (ov::textFromUtf8 (text, std::strlen (text)).isEmpty()) << text;

    const char* accepted = "<a x=\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5\"/>";
    EXPECT_EQ (ov::textFromUtf8 (accepted, std::strlen (accepted)), juce::String::fromUTF8 (accepted));
}

TEST (UntrustedXml, RefusesRepeatedAttributes)
{
    EXPECT_EQ (ov::parseUntrustedXml ("<state><PARAM id=\"shape\" value=\"x\" value=\"0.7\"/></state>"), nullptr);
    EXPECT_NE (ov::parseUntrustedXml ("<state><PARAM id=\"shape\" value=\"0.7\"/></state>"), nullptr);
}

// Refusing is for malformed documents only: what user text holds is no reason.
TEST (UntrustedXml, KeepsAnyAttributeText)
{
    const auto xml = ov::parseUntrustedXml ("<UI preset=\"Take12345\" note=\"Vocal E99999 1e999999999999\"/>");
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("preset"), "Take12345");
    EXPECT_EQ (xml->getStringAttribute ("note"), "Vocal E99999 1e999999999999");
}
