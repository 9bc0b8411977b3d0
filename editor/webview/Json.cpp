/*
 * Converts between juce::var and JSON text, with number conversions that do not depend on the
 * host's locale. Writing walks the value recursively and appends to one memory stream. Reading is
 * strict: a single pass over the bytes in which each read method leaves pos just after what it
 * consumed, and an empty optional from any of them travels up and rejects the whole text. A few
 * inputs do not come back unchanged, such as non-finite numbers, empty keys and escaped zero
 * characters.
 */
#include "editor/webview/Json.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace ovweb::Json
{
namespace
{
    // Writes a quoted string. Characters outside the cases below are copied as UTF-8, not escaped.
    void appendEscaped (juce::String::CharPointerType text, juce::MemoryOutputStream& out)
    {
        out << '"';

        for (;;)
        {
            const auto c = text.getAndAdvance();

            if (c == 0)
                break;

            switch (c)
            {
                case '"':
                    out << "\\\"";
                    break;
                case '\\':
                    out << "\\\\";
                    break;
                case '\n':
                    out << "\\n";
                    break;
                case '\r':
                    out << "\\r";
                    break;
                case '\t':
                    out << "\\t";
                    break;
                default:
                    if (c < 0x20 || c == 0x2028 || c == 0x2029 || c == 0x7f)
                        out << "\\u" << juce::String::toHexString ((int) c).paddedLeft ('0', 4);
                    else
                        out << juce::String::charToString (c);
            }
        }

        out << '"';
    }

    void appendNumber (double d, juce::MemoryOutputStream& out)
    {
        // JSON has no text for infinity or NaN.
        if (! std::isfinite (d))
        {
            out << "null";
            return;
        }

        // Shortest text that reads back as the same double.
        char buffer[32];
        // A whole double has no decimal point here: 2.0 is written as 2 and would be read back as
        // an int.
        const auto result = std::to_chars (std::begin (buffer), std::end (buffer), d);
        out.write (buffer, (size_t) (result.ptr - buffer));
    }

    // Frames are mostly integers: no juce::String for each of them.
    void appendInteger (juce::int64 i, juce::MemoryOutputStream& out)
    {
        // The longest 64-bit integer takes 20 characters with its sign, so the conversion cannot
        // run out of room.
        char buffer[24];
        const auto result = std::to_chars (std::begin (buffer), std::end (buffer), i);
        out.write (buffer, (size_t) (result.ptr - buffer));
    }

    // Picks the form by the type the var holds, so the string "1" stays quoted and the int 1 does
    // not. Types without a JSON form, and the void var, become null.
    void appendValue (const juce::var& v, juce::MemoryOutputStream& out)
    {
        if (v.isBool())
            out << (static_cast<bool> (v) ? "true" : "false");
        else if (v.isInt() || v.isInt64())
            appendInteger (static_cast<juce::int64> (v), out);
        else if (v.isDouble())
            appendNumber (static_cast<double> (v), out);
        else if (v.isString())
            appendEscaped (v.toString().getCharPointer(), out);
        else if (auto* array = v.getArray())
        {
            out << '[';
            for (int i = 0; i < array->size(); ++i)
            {
                if (i > 0)
                    out << ',';
                appendValue (array->getReference (i), out);
            }
            out << ']';
        }
        else if (auto* object = v.getDynamicObject())
        {
            out << '{';
            bool first = true;
            for (const auto& property : object->getProperties())
            {
                if (! first)
                    out << ',';
                first = false;
                appendEscaped (property.name.toString().getCharPointer(), out);
                out << ':';
                appendValue (property.value, out);
            }
            out << '}';
        }
        else
            out << "null";
    }

    // Recursive-descent reader over UTF-8 bytes.
    class Reader
    {
    public:
        // Keeps pointers into the caller's text without a copy, so that text must outlive the
        // reader. sizeInBytes counts the terminating zero, hence the -1.
        explicit Reader (juce::StringRef text)
            : pos (text.text.getAddress()), end (pos + text.text.sizeInBytes() - 1) {}

        // The text must be one value with nothing but white space around it: "1 2" fails because
        // pos stops at the 2. The text "null" succeeds with a void var, so callers have to test
        // the optional, not the var.
        std::optional<juce::var> readDocument()
        {
            auto value = readValue (0);
            skipSpace();
            if (! value || pos != end)
                return std::nullopt;
            return value;
        }

    private:
        // Limits the recursion, and so the stack used by hostile nesting. The outermost value has
        // depth 0, so 513 nested empty arrays are accepted and 514 are not.
        static constexpr int maxDepth = 512;
        // Must stay declared before end, whose initialiser reads it.
        const char* pos;
        const char* end;

        void skipSpace()
        {
            while (pos < end && (*pos == ' ' || *pos == '\t' || *pos == '\n' || *pos == '\r'))
                ++pos;
        }

        // Does not look at what follows the word: "truex" matches here and is rejected by the
        // caller, which finds an x where it needs a separator or the end.
        bool consume (const char* word)
        {
            const auto length = std::strlen (word);
            if ((size_t) (end - pos) < length || std::memcmp (pos, word, length) != 0)
                return false;
            pos += length;
            return true;
        }

        // The first byte alone decides the kind of value. Anything unknown falls to readNumber,
        // which rejects it unless it starts with a minus or a digit.
        std::optional<juce::var> readValue (int depth)
        {
            skipSpace();
            if (pos == end || depth > maxDepth)
                return std::nullopt;

            switch (*pos)
            {
                case '{':
                    return readObject (depth);
                case '[':
                    return readArray (depth);
                case '"':
                {
                    auto s = readString();
                    return s ? std::optional<juce::var> (*s) : std::nullopt;
                }
                case 't':
                    return consume ("true") ? std::optional<juce::var> (true) : std::nullopt;
                case 'f':
                    return consume ("false") ? std::optional<juce::var> (false) : std::nullopt;
                case 'n':
                    // An optional that holds a void var, which is different from the empty one
                    // that means failure.
                    return consume ("null") ? std::optional<juce::var> (juce::var()) : std::nullopt;
                default:
                    return readNumber();
            }
        }

        std::optional<juce::var> readObject (int depth)
        {
            ++pos;
            auto object = juce::DynamicObject::Ptr (new juce::DynamicObject());
            skipSpace();
            // The empty object is handled before the loop, which demands a key each time round.
            // That is also why a comma before the closing brace is rejected.
            if (pos < end && *pos == '}')
            {
                ++pos;
                return juce::var (object.get());
            }

            for (;;)
            {
                skipSpace();
                if (pos == end || *pos != '"')
                    return std::nullopt;
                auto key = readString();
                skipSpace();
                // The order of the tests matters: pos is read and advanced only once it is known
                // to be short of end.
                if (! key || pos == end || *pos++ != ':')
                    return std::nullopt;
                auto value = readValue (depth + 1);
                if (! value)
                    return std::nullopt;
                // A juce::Identifier may not be empty, so an empty key is stored as U+FFFD. A
                // repeated key replaces the earlier value.
                object->setProperty (juce::Identifier (key->isEmpty() ? juce::String ("\xef\xbf\xbd") : *key), *value);
                skipSpace();
                if (pos == end)
                    return std::nullopt;
                if (*pos == '}')
                {
                    ++pos;
                    return juce::var (object.get());
                }
                if (*pos++ != ',')
                    return std::nullopt;
            }
        }

        std::optional<juce::var> readArray (int depth)
        {
            ++pos;
            juce::Array<juce::var> items;
            skipSpace();
            if (pos < end && *pos == ']')
            {
                ++pos;
                return juce::var (items);
            }

            for (;;)
            {
                // In "[1,]" this call meets the bracket, finds no number there and fails, so a
                // trailing comma is rejected.
                auto value = readValue (depth + 1);
                if (! value)
                    return std::nullopt;
                items.add (*value);
                skipSpace();
                if (pos == end)
                    return std::nullopt;
                if (*pos == ']')
                {
                    ++pos;
                    return juce::var (items);
                }
                if (*pos++ != ',')
                    return std::nullopt;
            }
        }

        // First walks over the text to check JSON's grammar, which is narrower than that of
        // from_chars, then converts exactly the span from start to pos.
        std::optional<juce::var> readNumber()
        {
            const auto* start = pos;
            if (pos < end && *pos == '-')
                ++pos;
            if (pos == end || ! juce::CharacterFunctions::isDigit (*pos))
                return std::nullopt;
            // Nothing may follow a leading zero but a fraction or exponent: for "01" this stops at
            // the 1 and the caller rejects it.
            if (*pos == '0')
                ++pos;
            else
                while (pos < end && juce::CharacterFunctions::isDigit (*pos))
                    ++pos;

            bool integral = true;
            if (pos < end && *pos == '.')
            {
                integral = false;
                // A point needs a digit after it, so "1." fails.
                if (++pos == end || ! juce::CharacterFunctions::isDigit (*pos))
                    return std::nullopt;
                while (pos < end && juce::CharacterFunctions::isDigit (*pos))
                    ++pos;
            }
            if (pos < end && (*pos == 'e' || *pos == 'E'))
            {
                integral = false;
                ++pos;
                if (pos < end && (*pos == '+' || *pos == '-'))
                    ++pos;
                if (pos == end || ! juce::CharacterFunctions::isDigit (*pos))
                    return std::nullopt;
                while (pos < end && juce::CharacterFunctions::isDigit (*pos))
                    ++pos;
            }

            if (integral)
            {
                // Takes the narrowest type that fits: 2147483647 gives an int and 2147483648 an
                // int64. 9223372036854775808 is out of range for from_chars and goes on to be read
                // as a double.
                juce::int64 i = 0;
                const auto r = std::from_chars (start, pos, i);
                if (r.ec == std::errc() && r.ptr == pos)
                {
                    if (i >= std::numeric_limits<int>::min() && i <= std::numeric_limits<int>::max())
                        return juce::var ((int) i);
                    return juce::var (i);
                }
            }

            double d = 0;
            const auto r = std::from_chars (start, pos, d);
            if (r.ptr != pos)
                return std::nullopt;
            if (r.ec == std::errc::result_out_of_range)
            {
                // Too small rounds to zero, too large to infinity (which is written back as null).
                const auto tooSmall = std::string_view (start, (size_t) (pos - start)).find ("e-") != std::string_view::npos
                                      || std::string_view (start, (size_t) (pos - start)).find ("E-") != std::string_view::npos;
                d = tooSmall ? 0.0 : (*start == '-' ? -HUGE_VAL : HUGE_VAL);
            }
            return juce::var (d);
        }

        std::optional<uint32_t> readHex4()
        {
            if (end - pos < 4)
                return std::nullopt;
            uint32_t v = 0;
            for (int i = 0; i < 4; ++i)
            {
                // The cast through unsigned char keeps bytes from 0x80 up from turning negative
                // where char is signed.
                const auto digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) *pos++);
                if (digit < 0)
                    return std::nullopt;
                v = (v << 4) | (uint32_t) digit;
            }
            return v;
        }

        // Starts on the opening quote and returns with pos after the closing one. Running out of
        // text before that quote is a failure.
        std::optional<juce::String> readString()
        {
            ++pos;
            juce::MemoryOutputStream out;
            constexpr juce::juce_wchar replacement = 0xfffd;

            while (pos < end)
            {
                const auto byte = (unsigned char) *pos;
                if (byte == '"')
                {
                    ++pos;
                    return out.toUTF8();
                }
                // Raw control characters, line breaks included, must be escaped in JSON.
                if (byte < 0x20)
                    return std::nullopt;
                if (byte != '\\')
                {
                    // Copies a whole run at once. Every byte of a multi-byte UTF-8 character is
                    // 0x80 or more, so a run cannot stop inside one by mistaking it for a quote or
                    // backslash.
                    const auto* runStart = pos;
                    while (pos < end && *pos != '"' && *pos != '\\' && (unsigned char) *pos >= 0x20)
                        ++pos;
                    out.write (runStart, (size_t) (pos - runStart));
                    continue;
                }

                if (++pos == end)
                    return std::nullopt;
                const auto escape = *pos++;
                juce::juce_wchar c = 0;
                switch (escape)
                {
                    case '"':
                        c = '"';
                        break;
                    case '\\':
                        c = '\\';
                        break;
                    case '/':
                        c = '/';
                        break;
                    case 'b':
                        c = '\b';
                        break;
                    case 'f':
                        c = '\f';
                        break;
                    case 'n':
                        c = '\n';
                        break;
                    case 'r':
                        c = '\r';
                        break;
                    case 't':
                        c = '\t';
                        break;
                    case 'u':
                    {
                        auto unit = readHex4();
                        if (! unit)
                            return std::nullopt;
                        c = (juce::juce_wchar) *unit;
                        if (*unit >= 0xd800 && *unit < 0xdc00)
                        {
                            // Stands unless a low surrogate follows, because half a pair is not a
                            // character.
                            c = replacement;
                            if (end - pos >= 6 && pos[0] == '\\' && pos[1] == 'u')
                            {
                                const auto* save = pos;
                                pos += 2;
                                auto low = readHex4();
                                if (! low)
                                    return std::nullopt;
                                if (*low >= 0xdc00 && *low < 0xe000)
                                    c = (juce::juce_wchar) (0x10000 + ((*unit - 0xd800) << 10) + (*low - 0xdc00));
                                else
                                    pos = save; // the next escape stands on its own
                            }
                        }
                        else if (*unit >= 0xdc00 && *unit < 0xe000)
                            c = replacement;
                        if (c == 0)
                            c = replacement;
                        break;
                    }
                    default:
                        return std::nullopt;
                }
                out << juce::String::charToString (c);
            }
            return std::nullopt;
        }
    };
} // namespace

// The result is on one line with no spaces added.
juce::String write (const juce::var& value)
{
    juce::MemoryOutputStream out;
    appendValue (value, out);
    return out.toUTF8();
}

// The result includes the surrounding quotes and can be put into JSON or JavaScript source as it
// is.
juce::String quote (const juce::String& text)
{
    juce::MemoryOutputStream out;
    appendEscaped (text.getCharPointer(), out);
    return out.toUTF8();
}

std::optional<juce::var> parse (juce::StringRef text)
{
    return Reader (text).readDocument();
}

// Gives the double whose shortest text is that of the float. A plain cast of 0.1f would be written
// as 0.10000000149011612; through the text "0.1" it is written as 0.1.
double decimal (float value)
{
    // Infinity and NaN pass through and become null when written.
    if (! std::isfinite (value))
        return value;
    // Read back without the C library: a host's locale with a decimal comma would stop it at
    // the point.
    char text[32];
    const auto end = std::to_chars (std::begin (text), std::end (text), value).ptr;
    double result = value;
    std::from_chars (text, end, result);
    return result;
}
} // namespace ovweb::Json
