#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

namespace ovweb::helper
{
// Makes WebKit refuse every load the page starts outside the plug-in's "juce" scheme (images,
// fetches, style sheets, fonts, frames, sockets), before it leaves the web process. Blocks
// until the rules are in place; returns why they could not be put there.
std::optional<std::string> refuseOutsideLoads (WebKitUserContentManager*);
} // namespace ovweb::helper
