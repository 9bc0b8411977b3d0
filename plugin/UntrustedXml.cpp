#include "plugin/UntrustedXml.h"

namespace ov
{
namespace
{
    constexpr int maxDepth = 16;

    // A conservative depth count: every '<' that opens a tag counts, whatever the context, so a
    // comment or CDATA section can only make it higher.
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
                const auto next = *(p + 1);

                if (next == '/')
                    --depth;
                else if (next != '?' && next != '!' && ++depth > maxDepth)
                    return true;

                inOpeningTag = next != '/' && next != '?' && next != '!';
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
    if (text.isEmpty() || text.containsIgnoreCase ("<!DOCTYPE") || nestsTooDeep (text))
        return {};

    juce::XmlDocument document (text);
    return document.getDocumentElement();
}

juce::String textFromUtf8 (const void* data, size_t numBytes)
{
    // A terminating zero stops the decoder even inside a broken multi-byte sequence.
    juce::MemoryBlock copy (numBytes + 4, true);
    copy.copyFrom (data, 0, numBytes);
    return juce::String (juce::CharPointer_UTF8 (static_cast<const char*> (copy.getData())));
}
} // namespace ov
