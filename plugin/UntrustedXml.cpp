#include "plugin/UntrustedXml.h"

#include <cstring>

namespace ov
{
namespace
{
    constexpr int maxDepth = 16;

    // Our documents hold elements and attributes only, after an optional XML declaration, and the
    // writer escapes with named and decimal references. JUCE's parser can loop for ever on a stray
    // processing instruction, recurse without end through a document type's entities and read past
    // the end of a hexadecimal reference cut short, so "<?" and "<!" past the declaration and "&#x"
    // are refused.
    bool hasOnlyOurMarkup (const juce::String& text)
    {
        auto body = text.trimStart();

        if (body.startsWith ("<?xml"))
        {
            const auto end = body.indexOf ("?>");
            if (end < 0)
                return false;
            body = body.substring (end + 2);
        }

        return ! body.contains ("<?") && ! body.contains ("<!") && ! body.containsIgnoreCase ("&#x");
    }

    // A conservative depth count: every '<' that opens a tag counts, so anything unusual can only
    // make it higher.
    bool nestsTooDeep (const juce::String& text)
    {
        int depth = 0;
        bool inOpeningTag = false;
        juce::juce_wchar previous = 0;

        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;

            if (c == '<')
            {
                const auto closing = *(p + 1) == '/';

                if (closing)
                    --depth;
                else if (++depth > maxDepth)
                    return true;

                inOpeningTag = ! closing;
            }
            else if (c == '>' && inOpeningTag)
            {
                if (previous == '/')
                    --depth;

                inOpeningTag = false;
            }

            previous = c;
        }

        return false;
    }
} // namespace

namespace
{
    // JUCE keeps a repeated attribute twice, and a tree made from it then holds two values
    // under one name: such documents are not ours.
    bool hasRepeatedAttributes (const juce::XmlElement& element)
    {
        juce::StringArray names;
        for (int i = 0; i < element.getNumAttributes(); ++i)
        {
            const auto& name = element.getAttributeName (i);
            if (names.contains (name))
                return true;
            names.add (name);
        }

        for (auto* child : element.getChildIterator())
            if (hasRepeatedAttributes (*child))
                return true;
        return false;
    }
} // namespace

std::unique_ptr<juce::XmlElement> parseUntrustedXml (const juce::String& text)
{
    if (text.isEmpty() || ! hasOnlyOurMarkup (text) || nestsTooDeep (text))
        return {};

    juce::XmlDocument document (text);
    auto root = document.getDocumentElement();
    if (root != nullptr && hasRepeatedAttributes (*root))
        return {};
    return root;
}

namespace
{
    // Well-formed UTF-8 only: no overlong forms, surrogates or code points past U+10FFFF.
    // JUCE's own check lets overlong forms through, and its string copy then overruns.
    bool isStrictUtf8 (const unsigned char* s, size_t n)
    {
        for (size_t i = 0; i < n;)
        {
            const unsigned lead = s[i];
            if (lead < 0x80)
            {
                ++i;
                continue;
            }

            size_t length = 0;
            unsigned smallest = 0;
            if (lead >= 0xC2 && lead <= 0xDF)
                length = 2, smallest = 0x80;
            else if (lead >= 0xE0 && lead <= 0xEF)
                length = 3, smallest = 0x800;
            else if (lead >= 0xF0 && lead <= 0xF4)
                length = 4, smallest = 0x10000;
            else
                return false;

            if (i + length > n)
                return false;

            unsigned codePoint = lead & (0xFFu >> (length + 1));
            for (size_t k = 1; k < length; ++k)
            {
                const unsigned next = s[i + k];
                if ((next & 0xC0) != 0x80)
                    return false;
                codePoint = (codePoint << 6) | (next & 0x3F);
            }

            if (codePoint < smallest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
                return false;
            i += length;
        }
        return true;
    }
} // namespace

juce::String textFromUtf8 (const void* data, size_t numBytes)
{
    // The zero padding ends the text even inside a broken multi-byte sequence; JUCE's parser
    // reads past the end of text that is not valid UTF-8, so such text is refused.
    juce::MemoryBlock copy (numBytes + 4, true);
    copy.copyFrom (data, 0, numBytes);
    const auto* text = static_cast<const char*> (copy.getData());
    const auto length = std::strlen (text);

    if (length > (size_t) std::numeric_limits<int>::max() || ! isStrictUtf8 (reinterpret_cast<const unsigned char*> (text), length))
        return {};

    return juce::String (juce::CharPointer_UTF8 (text));
}
} // namespace ov
