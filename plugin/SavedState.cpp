#include "plugin/SavedState.h"

#include "plugin/StateIds.h"
#include "plugin/UntrustedXml.h"

namespace ov
{
namespace
{
    const juce::Identifier paramType { "PARAM" };
    const juce::Identifier valueId { "value" };

    // Plain decimal numbers only: "-12", "0.35", "1e3"; not "0x10", "1 dB" or "".
    bool isNumberText (const juce::String& text)
    {
        auto p = text.getCharPointer();
        if (*p == '-')
            ++p;

        int digits = 0;
        while (p.isDigit())
            ++p, ++digits;

        if (*p == '.')
            for (++p; p.isDigit(); ++p)
                ++digits;

        if (digits == 0)
            return false;

        if (*p == 'e' || *p == 'E')
        {
            ++p;
            if (*p == '-' || *p == '+')
                ++p;
            if (! p.isDigit())
                return false;
            while (p.isDigit())
                ++p;
        }

        return p.isEmpty();
    }

    juce::var numberFromText (const juce::String& text)
    {
        if (text.containsAnyOf (".eE"))
            return text.getDoubleValue();

        const auto whole = text.getLargeIntValue();
        return whole >= std::numeric_limits<int>::min() && whole <= std::numeric_limits<int>::max() ? juce::var ((int) whole) : juce::var (whole);
    }

    // A saved value that is no finite number is dropped, so the parameter takes its default,
    // as one missing from the state does.
    void dropUnreadableValues (juce::ValueTree& tree)
    {
        for (auto child : tree)
        {
            if (! child.hasType (paramType) || ! child.hasProperty (valueId))
                continue;

            const auto text = child.getProperty (valueId).toString();
            if (! isNumberText (text) || ! std::isfinite (text.getDoubleValue()))
                child.removeProperty (valueId, nullptr);
        }
    }

    // The page keeps numbers and flags in its interface state; XML gave them back as text.
    void restoreUiNumbers (juce::ValueTree& tree)
    {
        auto ui = tree.getChildWithName (ids::ui);

        for (int i = 0; i < ui.getNumProperties(); ++i)
        {
            const auto key = ui.getPropertyName (i);
            const auto text = ui.getProperty (key).toString();

            if (key.toString() != "preset" && isNumberText (text))
                if (const auto number = numberFromText (text); std::isfinite ((double) number))
                    ui.setProperty (key, number, nullptr);
        }
    }
} // namespace

juce::ValueTree readSavedState (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magic = 0x21324356; // "VC2!"

    if (data == nullptr || sizeInBytes <= 8)
        return {};

    const auto* bytes = static_cast<const juce::uint8*> (data);
    const auto declaredLength = (int) juce::ByteOrder::littleEndianInt (bytes + 4);

    if (juce::ByteOrder::littleEndianInt (bytes) != magic || declaredLength <= 0)
        return {};

    const auto text = textFromUtf8 (bytes + 8, (size_t) std::min (sizeInBytes - 8, declaredLength));
    const auto xml = parseUntrustedXml (text);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (ids::state.toString()))
        return {};

    // Whatever the letter case of the saved root, the live tree keeps the parameter state's type.
    juce::ValueTree tree (ids::state);
    tree.copyPropertiesAndChildrenFrom (juce::ValueTree::fromXml (*xml), nullptr);
    dropUnreadableValues (tree);
    restoreUiNumbers (tree);
    return tree;
}
} // namespace ov
