#pragma once

// Shared by the plug-in and its helper, so it uses nothing but the language.
namespace ovweb
{
// The helper runs this one body for every event, with the arguments eventId and payload (the
// payload's JSON text): the page compiles it once instead of a new script per event.
inline constexpr const char* emitFunctionBody = "window.__JUCE__.backend.emitByBackend(eventId, payload);";
} // namespace ovweb
