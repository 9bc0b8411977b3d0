/*
 * Maps a fixed table of handles onto the parameters and turns their current values into one
 * EngineSettings record. attach looks up each ID from parameterIdForHandle and keeps the pointers;
 * read then loads through them by the same index arithmetic, converting percentages to fractions.
 * The handles point into the parameter state, which must therefore outlive their use. Before
 * attach they are null, so read yields fallbacks. The loads are independent, so one record can mix
 * values from before and after a change.
 */
#include "plugin/SettingsReader.h"

#include "plugin/ParameterLayout.h"
#include <algorithm>
#include <cmath>

namespace ov
{
namespace
{
    // Handle indices of the globals, in the order of globalIds.
    enum class Global
    {
        bypass,
        shape,
        compress,
        recover,
        tame,
        follow,
        tilt,
        loudness,
        speed,
        width,
        widthbass,
        lolimit,
        hilimit,
        limiter,
        ceiling,
        link,
        output,
        autogain,
        surgical,
        variant,
        motion,
        stereomode,
        delta,
    };

    // Must stay in step with Global, whose values index the handles filled from these IDs:
    // swapping two entries in one list alone makes read take one parameter for another.
    constexpr std::array<const char*, SettingsReader::numGlobalHandles> globalIds {
        "bypass",
        "shape",
        "compress",
        "recover",
        "tame",
        "follow",
        "tilt",
        "loudness",
        "speed",
        "width",
        "widthbass",
        "lolimit",
        "hilimit",
        "limiter",
        "ceiling",
        "link",
        "output",
        "autogain",
        "surgical",
        "variant",
        "motion",
        "stereomode",
        "delta"
    };

    constexpr std::array<const char*, SettingsReader::handlesPerNode> nodeSuffixes { "_on", "_type", "_freq", "_gain", "_q", "_chan" };

    // Same order as nodeSuffixes.
    enum class NodeField
    {
        on,
        type,
        freq,
        gain,
        q,
        channel
    };

    // A missing handle or a value that is not finite reads as the field's fallback, so the
    // engine never sees NaN and no infinite value is ever converted to an integer.
    float load (const std::atomic<float>* handle, float fallback)
    {
        if (handle == nullptr)
            return fallback;

        const auto value = handle->load (std::memory_order_relaxed);
        return std::isfinite (value) ? value : fallback;
    }

    bool loadSwitch (const std::atomic<float>* handle, bool fallback)
    {
        // Exactly 0.5 counts as off.
        return load (handle, fallback ? 1.0f : 0.0f) > 0.5f;
    }

    // Truncated toward zero, then kept within 0..last; clamping first keeps the conversion defined.
    int32_t loadChoice (const std::atomic<float>* handle, int32_t last)
    {
        // With last at 2, 1.9 gives 1 and 7 gives 2.
        return (int32_t) std::clamp (load (handle, 0.0f), 0.0f, (float) last);
    }
} // namespace

juce::String SettingsReader::parameterIdForHandle (int index)
{
    jassert (index >= 0 && index < numHandles);

    if (index < numGlobalHandles)
        return globalIds[(size_t) index];

    // Handle 38 lies 15 past the globals: 15 / 6 is node 2 and 15 % 6 is suffix 3, so its ID is
    // "eq2_gain".
    const auto nodeHandle = index - numGlobalHandles;
    return nodeParamId (nodeHandle / handlesPerNode, nodeSuffixes[(size_t) (nodeHandle % handlesPerNode)]);
}

void SettingsReader::attach (juce::AudioProcessorValueTreeState& parameters)
{
    // The handles are plain pointers, so this must not run while another thread is in read.
    for (int i = 0; i < numHandles; ++i)
        handles[(size_t) i] = parameters.getRawParameterValue (parameterIdForHandle (i));
}

EngineSettings SettingsReader::read() const
{
    const auto at = [this] (Global g)
    { return handles[(size_t) g]; };

    EngineSettings s;
    s.shape = load (at (Global::shape), 0.0f) * 0.01f;
    s.compress = load (at (Global::compress), 0.0f) * 0.01f;
    // Recover and tame act with fixed strengths whatever their parameters say.
    s.recover = 0.59f;
    s.tame = 0.684f;
    s.follow = load (at (Global::follow), 50.0f) * 0.01f;
    s.tilt = load (at (Global::tilt), 0.0f);
    s.loudness = load (at (Global::loudness), 50.0f) * 0.01f;
    s.lowLimitHz = load (at (Global::lolimit), 20.0f);
    s.highLimitHz = load (at (Global::hilimit), 20000.0f);
    s.autoGain = loadSwitch (at (Global::autogain), true);
    s.musical = loadSwitch (at (Global::motion), false);
    s.surgical = loadSwitch (at (Global::surgical), false);

    // musical has to be loaded by now: a shape of 80 percent ends as 0.6 with motion off and as
    // 0.8 with it on.
    if (! s.musical)
        s.shape *= 0.75f;

    s.variant = loadChoice (at (Global::variant), 2);
    s.midSide = loadSwitch (at (Global::stereomode), false);
    s.delta = false;
    s.bypass = loadSwitch (at (Global::bypass), false);
    s.limiter = loadSwitch (at (Global::limiter), false);
    s.ceilingDb = load (at (Global::ceiling), 0.0f);
    s.link = load (at (Global::link), 50.0f) * 0.01f;
    s.width = load (at (Global::width), 100.0f) * 0.01f;
    s.bloom = loadSwitch (at (Global::widthbass), false);
    s.outputDb = load (at (Global::output), 0.0f);
    s.speed = load (at (Global::speed), 50.0f) * 0.01f;

    for (int n = 0; n < numEqNodes; ++n)
    {
        // The reverse of the split in parameterIdForHandle: node 1's type sits at 23 + 6 * 1 + 1 =
        // 30. A new field needs the same position in nodeSuffixes and NodeField, and a larger
        // handlesPerNode.
        const auto field = [&] (NodeField f)
        { return handles[(size_t) (numGlobalHandles + handlesPerNode * n + (int) f)]; };
        auto& node = s.nodes[(size_t) n];
        node.on = loadSwitch (field (NodeField::on), true);
        node.type = loadChoice (field (NodeField::type), 4);
        node.channel = loadChoice (field (NodeField::channel), 2);
        // These fallbacks are the same for every node and separate from nodeDefaults; they apply
        // only to a null handle or a non-finite value.
        node.freqHz = load (field (NodeField::freq), 1000.0f);
        node.gainDb = load (field (NodeField::gain), 0.0f);
        node.q = load (field (NodeField::q), 1.0f);
    }

    return s;
}
} // namespace ov
