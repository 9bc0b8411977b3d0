#include "plugin/SavedState.h"

#include "plugin/AsciiCase.h"
#include "plugin/NumberText.h"
#include "plugin/StateIds.h"
#include "plugin/UntrustedXml.h"

#include <set>
#include <unordered_set>

namespace ov
{
namespace
{
    const juce::Identifier paramType { "PARAM" };
    const juce::Identifier idKey { "id" };
    const juce::Identifier valueId { "value" };

    // Whole numbers come back as the integers they were saved as. 2^63 itself is no int64 (the
    // largest one reads back as it, a double).
    juce::var numberVar (const juce::String& text, double number)
    {
        constexpr auto int64Limit = 9223372036854775808.0; // 2^63
        if (text.containsAnyOf (".eE") || ! (number >= -int64Limit && number < int64Limit))
            return number;

        const auto whole = (juce::int64) number;
        return whole >= std::numeric_limits<int>::min() && whole <= std::numeric_limits<int>::max() ? juce::var ((int) whole) : juce::var (whole);
    }

    // A saved value that is no finite number is dropped, so the parameter takes its default,
    // as one missing from the state does.
    void readParameterValues (juce::ValueTree& tree)
    {
        for (auto child : tree)
        {
            if (! child.hasType (paramType) || ! child.hasProperty (valueId))
                continue;

            if (const auto number = readNumberText (child.getProperty (valueId).toString()))
                child.setProperty (valueId, *number, nullptr);
            else
                child.removeProperty (valueId, nullptr);
        }
    }

    // The state as the parameter state keeps it, from a saved root of any letter case: one
    // "PARAM" per ID (JUCE's parameter state reads the first) and one child of each other kind,
    // so a repeated child is neither read nor saved again.
    juce::ValueTree withoutRepeatedChildren (const juce::ValueTree& saved)
    {
        juce::ValueTree tree (ids::state);
        std::unordered_set<juce::String> parameterIds;
        std::set<const void*> otherTypes;

        for (const auto& child : saved)
        {
            const auto first = child.hasType (paramType)
                                   ? parameterIds.insert (child.getProperty (idKey).toString()).second
                                   : otherTypes.insert (child.getType().getCharPointer().getAddress()).second;
            if (first)
                tree.appendChild (child.createCopy(), nullptr);
        }
        return tree;
    }

    // The page keeps numbers and flags in its interface state; XML gave them back as text.
    // States saved before the "TEXT" child kept only the preset name as text.
    void restoreUiNumbers (juce::ValueTree& tree)
    {
        auto ui = tree.getChildWithName (ids::ui);
        const auto textChild = ui.getChildWithName (ids::uiText);
        auto textKeys = juce::StringArray::fromTokens (textChild.getProperty (ids::keys).toString(), " ", {});
        if (! textChild.isValid())
            textKeys.add ("preset");
        ui.removeAllChildren (nullptr); // the interface state is keys only

        for (int i = 0; i < ui.getNumProperties(); ++i)
        {
            const auto key = ui.getPropertyName (i);
            const auto text = ui.getProperty (key).toString();

            if (! textKeys.contains (key.toString()))
                if (const auto number = readNumberText (text))
                    ui.setProperty (key, numberVar (text, *number), nullptr);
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

    const auto textBytes = std::min (sizeInBytes - 8, declaredLength);
    if (textBytes > maxSavedStateTextBytes)
        return {};

    const auto saved = parseUntrustedXml (textFromUtf8 (bytes + 8, (size_t) textBytes));
    if (! saved.isValid() || ! equalsIgnoringAsciiCase (saved.getType().toString(), ids::state.toString()))
        return {};

    auto tree = withoutRepeatedChildren (saved);
    readParameterValues (tree);
    restoreUiNumbers (tree);
    return tree;
}

juce::ValueTree savedUiTree (const juce::ValueTree& ui)
{
    auto copy = ui.createCopy();
    copy.removeChild (copy.getChildWithName (ids::uiText), nullptr);

    juce::StringArray textKeys;
    for (int i = 0; i < copy.getNumProperties(); ++i)
    {
        const auto key = copy.getPropertyName (i);
        const auto& value = copy.getProperty (key);
        if (value.isString() && readNumberText (value.toString()).has_value())
            textKeys.add (key.toString());
    }

    if (! textKeys.isEmpty())
        copy.appendChild (juce::ValueTree (ids::uiText, { { ids::keys, textKeys.joinIntoString (" ") } }), nullptr);
    return copy;
}
} // namespace ov
