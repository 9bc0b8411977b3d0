#pragma once

#include <charconv>
#include <string>

// A number as text in any process locale: std::to_string goes through printf, which writes
// 1,5 under a comma locale.
template <typename Number>
std::string numberText (Number value)
{
    char digits[32];
    const auto end = std::to_chars (digits, digits + sizeof (digits), value).ptr;
    return { digits, end };
}
