/*
 * Compares two strings byte by byte over their UTF-8 form and folds only A to Z, so the bytes of
 * non-ASCII characters must match exactly.
 */
#include "plugin/AsciiCase.h"

namespace ov
{
namespace
{
    char lower (char c) { return c >= 'A' && c <= 'Z' ? (char) (c - 'A' + 'a') : c; }
} // namespace

bool equalsIgnoringAsciiCase (const juce::String& a, const juce::String& b)
{
    const auto length = a.getNumBytesAsUTF8();
    if (length != b.getNumBytesAsUTF8())
        return false;

    const auto* x = a.toRawUTF8();
    const auto* y = b.toRawUTF8();
    for (size_t i = 0; i < length; ++i)
        if (lower (x[i]) != lower (y[i]))
            return false;
    return true;
}
} // namespace ov
