#include "plugin/UntrustedXml.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace ov
{
namespace
{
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

    bool isSpace (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    // One pass over the tags as JUCE's parser reads them, which itself checks none of this: it
    // closes every open element at the end of the text or at any closing tag, so a cut-off
    // document would pass for a whole one with its last children missing.
    class TagWalk
    {
    public:
        explicit TagWalk (const juce::String& text)
            : p (text.toRawUTF8()), end (p + text.getNumBytesAsUTF8()) {}

        bool isWholeAndSmall()
        {
            skipDeclaration();

            for (;;)
            {
                while (p != end && isSpace (*p))
                    ++p;
                if (p == end)
                    return rootClosed;
                if (*p != '<' || rootClosed)
                    return false; // text, or markup after the root
                if (! (p + 1 != end && p[1] == '/' ? closingTag() : openingTag()))
                    return false;
            }
        }

    private:
        const char* p;
        const char* end;
        std::string_view open[maxXmlDepth];
        int depth = 0, elements = 0, attributes = 0;
        bool rootClosed = false;

        void skipDeclaration()
        {
            while (p != end && isSpace (*p))
                ++p;
            if (std::string_view (p, (size_t) (end - p)).substr (0, 5) == "<?xml")
                if (const auto close = std::string_view (p, (size_t) (end - p)).find ("?>"); close != std::string_view::npos)
                    p += close + 2;
        }

        std::string_view name()
        {
            const auto* start = p;
            while (p != end && ! isSpace (*p) && *p != '>' && *p != '/' && *p != '=' && *p != '<' && *p != '"' && *p != '\'')
                ++p;
            return { start, (size_t) (p - start) };
        }

        void closeElement()
        {
            --depth;
            rootClosed = depth == 0;
        }

        bool closingTag()
        {
            p += 2;
            const auto closed = name();
            while (p != end && isSpace (*p))
                ++p;
            if (p == end || *p != '>' || depth == 0 || open[depth - 1] != closed)
                return false;
            ++p;
            closeElement();
            return true;
        }

        bool openingTag()
        {
            ++p;
            const auto opened = name();
            if (opened.empty() || ++elements > maxXmlElements || depth == maxXmlDepth)
                return false;
            open[depth++] = opened;

            while (p != end)
            {
                const auto c = *p++;
                if (c == '"' || c == '\'')
                {
                    const auto* close = static_cast<const char*> (std::memchr (p, c, (size_t) (end - p)));
                    if (close == nullptr)
                        return false;
                    p = close + 1;
                }
                else if (c == '=' && ++attributes > maxXmlAttributes)
                    return false;
                else if (c == '/' && p != end && *p == '>')
                {
                    ++p;
                    closeElement();
                    return true;
                }
                else if (c == '>')
                    return true;
                else if (c == '<')
                    return false;
            }
            return false; // cut inside the tag
        }
    };

    // JUCE keeps a repeated attribute twice (and reads "base64:x" as "x"), and a tree made from it
    // then holds two values under one name. Names are pooled, so equal names share one address.
    bool hasRepeatedNames (const juce::ValueTree& tree)
    {
        std::vector<const void*> names ((size_t) tree.getNumProperties());
        for (int i = 0; i < tree.getNumProperties(); ++i)
            names[(size_t) i] = tree.getPropertyName (i).getCharPointer().getAddress();
        std::sort (names.begin(), names.end());
        if (std::adjacent_find (names.begin(), names.end()) != names.end())
            return true;

        for (const auto& child : tree)
            if (hasRepeatedNames (child))
                return true;
        return false;
    }
} // namespace

juce::ValueTree parseUntrustedXml (const juce::String& text)
{
    if (text.isEmpty() || ! hasOnlyOurMarkup (text) || ! TagWalk (text).isWholeAndSmall())
        return {};

    juce::XmlDocument document (text);
    const auto root = document.getDocumentElement();
    if (root == nullptr)
        return {};

    auto tree = juce::ValueTree::fromXml (*root);
    return hasRepeatedNames (tree) ? juce::ValueTree() : tree;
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
