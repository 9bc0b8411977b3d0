// Preset file bytes, loaded the way the editor's preset menu loads a user's file.
#include "FuzzCommon.h"
#include "editor/PresetFunctions.h"
#include "plugin/Presets.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& processor = fuzzProcessor();
    getPresetFile ("Fuzz").replaceWithData (data, size);
    ov::native::loadPreset (processor, "Fuzz");
    checkParameters (processor);
    return 0;
}
