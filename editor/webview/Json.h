#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace ovweb
{
// JSON that always follows RFC 8259, for both directions of the page bridge. JUCE 7's own
// writer can produce escapes that browsers reject, and its reader refuses "\u0000".
namespace Json
{
    // undefined, void, methods and non-finite numbers become null; control characters and
    // U+2028/U+2029 are written as \u escapes, so the text is also a valid JavaScript literal.
    juce::String write (const juce::var& value);

    // Strict reader: nothing but one JSON value surrounded by white space. Characters a
    // juce::String cannot hold (U+0000, lone surrogates) become U+FFFD.
    std::optional<juce::var> parse (juce::StringRef text);

    // The text as a quoted JSON string.
    juce::String quote (const juce::String& text);

    // The double whose shortest decimal form is the float's, so 0.01f reaches the page as 0.01
    // and not 0.009999999776, which would throw its snapping off by a few ulps.
    double decimal (float value);
} // namespace Json
} // namespace ovweb
