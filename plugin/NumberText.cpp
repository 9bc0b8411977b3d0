/*
 * Turns text or a stored value into a finite double, or into nothing. The text is first checked in
 * full against a strict decimal grammar and only then converted, so the conversion needs no end
 * pointer to detect trailing characters.
 */
#include "plugin/NumberText.h"

#include <clocale>
#include <cmath>
#include <cstdlib>

namespace ov
{
namespace
{
    bool isPlainDecimal (const char* p, const char* end)
    {
        // Only a minus is taken as a leading sign; "+5" is refused, though an exponent may carry
        // either sign.
        if (p != end && *p == '-')
            ++p;

        int digits = 0;
        while (p != end && std::isdigit ((unsigned char) *p))
            ++p, ++digits;

        if (p != end && *p == '.')
            for (++p; p != end && std::isdigit ((unsigned char) *p); ++p)
                ++digits;

        // Digits on both sides of the point count together, so "5." and ".5" pass while "-" and
        // "." fail.
        if (digits == 0)
            return false;

        if (p != end && (*p == 'e' || *p == 'E'))
        {
            ++p;
            if (p != end && (*p == '-' || *p == '+'))
                ++p;
            if (p == end || ! std::isdigit ((unsigned char) *p))
                return false;
            while (p != end && std::isdigit ((unsigned char) *p))
                ++p;
        }

        return p == end;
    }
} // namespace

std::optional<double> readNumberText (const juce::String& text)
{
    const auto* begin = text.toRawUTF8();
    const auto* end = begin + text.getNumBytesAsUTF8();

    if (! isPlainDecimal (begin, end))
        return {};

    // The C library reads any number of digits, in the C locale whatever the host set; past
    // the range of a double it gives infinity (refused) or zero.
    static const auto cLocale = newlocale (LC_ALL_MASK, "C", nullptr);
    const auto value = strtod_l (begin, nullptr, cLocale);

    if (! std::isfinite (value))
        return {};
    return value;
}

std::optional<double> readNumber (const juce::var& value)
{
    if (value.isString())
        return readNumberText (value.toString());

    // A bool reads as 0 or 1. Other kinds, such as void or an array, fall through to nothing, as
    // does a stored NaN or infinity.
    if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
        if (const auto number = (double) value; std::isfinite (number))
            return number;

    return {};
}
} // namespace ov
