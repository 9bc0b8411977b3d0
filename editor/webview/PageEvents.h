#pragma once

// Shared by the plug-in and its helper, so it uses nothing but the standard library.

#include <string>
#include <string_view>

namespace ovweb
{
// Event ids travel inside the script that hands an event to the page, so they are plain
// names: [A-Za-z0-9_.]+.
inline bool isValidEventId (std::string_view id)
{
    if (id.empty())
        return false;
    for (const char c : id)
        if (! ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.'))
            return false;
    return true;
}

// The expression that hands one event to the page's listeners, its payload's JSON text in a
// single-quoted literal; empty for an invalid id. The JSON holds no line terminators, so only
// backslashes and quotes need escaping.
inline std::string buildEmitScript (std::string_view eventId, std::string_view payloadJson)
{
    if (! isValidEventId (eventId))
        return {};

    std::string script;
    script.reserve (payloadJson.size() + eventId.size() + 48);
    script.append ("window.__JUCE__.backend.emitByBackend(\"").append (eventId).append ("\", '");
    for (const char c : payloadJson)
    {
        if (c == '\\' || c == '\'')
            script.push_back ('\\');
        script.push_back (c);
    }
    script.append ("');");
    return script;
}
} // namespace ovweb
