// Preset file bytes, loaded the way the editor's preset menu loads a user's file.
#include "FuzzCommon.h"
#include "editor/PresetFunctions.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& processor = fuzzProcessor();
    static const auto folder = []
    {
        auto dir = juce::File::createTempFile ("velmora-fuzz-presets");
        dir.createDirectory();
        setenv ("VELMORA_PRESET_DIR", dir.getFullPathName().toRawUTF8(), 1);
        return dir;
    }();

    folder.getChildFile ("Fuzz.velmorapreset").replaceWithData (data, size);
    ov::native::loadPreset (processor, "Fuzz");
    checkParameters (processor);
    return 0;
}
