#include "plugin/UntrustedXml.h"
#include <gtest/gtest.h>

namespace
{
juce::String attributes (int count, const char* prefix = "a")
{
    juce::String text;
    for (int i = 0; i < count; ++i)
        text << " " << prefix << i << "=\"1\"";
    return text;
}
} // namespace

// Inputs the fuzzers found: each once crashed JUCE's string copy or broke a save/restore round trip.
TEST (UntrustedXml, RefusesMalformedUtf8)
{
    const char* refused[] = { "<a x=\"\xc1\xa9\"/>", "<a x=\"\xe0\x80\xaf\"/>", "<a x=\"\xed\xa0\x80\"/>", "<a x=\"\xf4\x90\x80\x80\"/>", "<a x=\"\xc3\"/>" };
    for (const char* text : refused)
        EXPECT_TRUE (ov::textFromUtf8 (text, std::strlen (text)).isEmpty()) << text;

    // Characters of several bytes must pass unchanged, so a check that refused everything beyond
    // ASCII would fail here.
    const char* accepted = "<a x=\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5\"/>";
    EXPECT_EQ (ov::textFromUtf8 (accepted, std::strlen (accepted)), juce::String::fromUTF8 (accepted));
}

// JUCE keeps both, and "base64:value" is read as "value": a tree would hold one name twice.
TEST (UntrustedXml, RefusesRepeatedAttributes)
{
    EXPECT_FALSE (ov::parseUntrustedXml ("<state><PARAM id=\"shape\" value=\"x\" value=\"0.7\"/></state>").isValid());
    const auto encoded = juce::MemoryBlock ("a", 1).toBase64Encoding();
    EXPECT_FALSE (ov::parseUntrustedXml ("<state><UI note=\"a\" base64:note=\"" + encoded + "\"/></state>").isValid());
    EXPECT_TRUE (ov::parseUntrustedXml ("<state><PARAM id=\"shape\" value=\"0.7\"/></state>").isValid());
}

// Refusing is for malformed documents only: what user text holds is no reason.
TEST (UntrustedXml, KeepsAnyAttributeText)
{
    const auto tree = ov::parseUntrustedXml ("<UI preset=\"Take12345\" note=\"Vocal E99999 1e999999999999 a&gt;b /> &lt;/UI&gt;\"/>");
    ASSERT_TRUE (tree.isValid());
    EXPECT_EQ (tree.getProperty ("preset").toString(), "Take12345");
    EXPECT_EQ (tree.getProperty ("note").toString(), "Vocal E99999 1e999999999999 a>b /> </UI>");
}

// JUCE's parser closes every open element at the end of the text or at any closing tag, so a
// cut-off document would pass for a whole one that lacks its last children.
TEST (UntrustedXml, RefusesDocumentsThatAreNotWhole)
{
    const std::pair<const char*, bool> rows[] {
        { "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <state><PARAM id=\"a\" value=\"1\"/><UI><TEXT keys=\"x\"/></UI><AB active=\"1\"/></state>", true },
        { "<state>\r\n  <PARAM id=\"a\"\r\n         value=\"1\"/>\r\n</state >\r\n", true },
        { "<state><PARAM id=\"a\" value=\"1\"/><UI><TEXT keys=\"x\"/></U", false },
        { "<state><PARAM id=\"a\" value=\"1\"/><UI><TEXT keys=\"x\"/></UI>", false },
        { "<state><PARAM id=\"a\" value=\"1\"/><UI><TEXT keys=\"x\"/>", false },
        { "<state><PARAM id=\"a\" value=\"1", false },
        { "<state><PARAM id=\"a\" value=\"1\"", false },
        { "<state><PARAM id=\"a\" value=\"1\"/></stat", false },
        { "<state><UI></AB></state>", false },
        { "<state></state><state></state>", false },
        { "<state/>trailing", false },
        { "<state>text<PARAM/></state>", false },
        { "", false },
    };

    for (const auto& [text, whole] : rows)
        EXPECT_EQ (ov::parseUntrustedXml (text).isValid(), whole) << text;
}

// Limits on what JUCE's parser is given: each at its edge and one past it.
TEST (UntrustedXml, RefusesDocumentsLargerThanOursCouldBe)
{
    const auto nested = [] (int depth)
    { return juce::String::repeatedString ("<a>", depth) + juce::String::repeatedString ("</a>", depth); };
    EXPECT_TRUE (ov::parseUntrustedXml (nested (ov::maxXmlDepth)).isValid());
    EXPECT_FALSE (ov::parseUntrustedXml (nested (ov::maxXmlDepth + 1)).isValid());

    const auto elements = [] (int count)
    { return "<s>" + juce::String::repeatedString ("<p/>", count - 1) + "</s>"; };
    EXPECT_TRUE (ov::parseUntrustedXml (elements (ov::maxXmlElements)).isValid());
    EXPECT_FALSE (ov::parseUntrustedXml (elements (ov::maxXmlElements + 1)).isValid());

    EXPECT_TRUE (ov::parseUntrustedXml ("<s" + attributes (ov::maxXmlAttributes) + "/>").isValid());
    EXPECT_FALSE (ov::parseUntrustedXml ("<s" + attributes (ov::maxXmlAttributes + 1) + "/>").isValid());
    EXPECT_FALSE (ov::parseUntrustedXml ("<s><a" + attributes (ov::maxXmlAttributes / 2, "a") + "/><b" + attributes (ov::maxXmlAttributes / 2 + 1, "b") + "/></s>").isValid());
}
