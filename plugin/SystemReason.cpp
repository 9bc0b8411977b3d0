/*
 * Looks up errno text through one C locale, created on first use.
 */
#include "plugin/SystemReason.h"

#include <cstring>
#include <locale.h>

juce::String systemReason (int error)
{
    static const auto cLocale = newlocale (LC_ALL_MASK, "C", nullptr);
    return juce::String::fromUTF8 (strerror_l (error, cLocale));
}
