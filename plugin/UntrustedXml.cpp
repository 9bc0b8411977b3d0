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

std::unique_ptr<juce::XmlElement> parseUntrustedXml (const juce::String& text)
{
    if (text.isEmpty() || ! hasOnlyOurMarkup (text) || nestsTooDeep (text))
        return {};

    juce::XmlDocument document (text);
    return document.getDocumentElement();
}

juce::String textFromUtf8 (const void* data, size_t numBytes)
{
    // The zero padding ends the text even inside a broken multi-byte sequence; JUCE's parser
    // reads past the end of text that is not valid UTF-8, so such text is refused.
    juce::MemoryBlock copy (numBytes + 4, true);
    copy.copyFrom (data, 0, numBytes);
    const auto* text = static_cast<const char*> (copy.getData());
    const auto length = std::strlen (text);

    if (length > (size_t) std::numeric_limits<int>::max() || ! juce::CharPointer_UTF8::isValidString (text, (int) length))
        return {};

    return juce::String (juce::CharPointer_UTF8 (text));
}
} // namespace ov
