// Preset file text: read and, when it is a preset, applied like a user's load.
#include "FuzzCommon.h"
#include "plugin/Presets.h"
#include "plugin/SettingsSnapshot.h"
#include "plugin/UntrustedXml.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& processor = fuzzProcessor();
    const auto snapshot = readPresetText (ov::textFromUtf8 (data, size));

    if (snapshot.isValid())
    {
        applySettings (processor.getParameters(), snapshot, true);
        checkParameters (processor);
    }

    return 0;
}
