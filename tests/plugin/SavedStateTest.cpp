#include "plugin/OrvaneProcessor.h"
#include <gtest/gtest.h>
#include <map>
#include <thread>

namespace
{
void setPlain (OrvaneProcessor& processor, const juce::String& id, float value)
{
    auto* p = processor.parameters.getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (value));
}

float plain (OrvaneProcessor& processor, const juce::String& id)
{
    auto* p = processor.parameters.getParameter (id);
    return p->convertFrom0to1 (p->getValue());
}

juce::MemoryBlock save (OrvaneProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

void restore (OrvaneProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

juce::MemoryBlock bytesOf (const juce::String& xml, int lengthAdjust = 0)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) xml.getNumBytesAsUTF8() + lengthAdjust);
    out << xml;
    out.writeByte (0);
    out.flush();
    return block;
}

struct NoOpAction : juce::UndoableAction
{
    bool perform() override { return true; }
    bool undo() override { return true; }
};

// A processor whose parameters, interface state, slots and undo history all differ from new.
struct Configured
{
    Configured()
    {
        setPlain (p, "shape", 70.0f);
        setPlain (p, "variant", 2.0f);
        setPlain (p, "eq3_gain", -6.5f);
        setPlain (p, "lolimit", 123.0f);
        p.setUiProperty ("editorWidth", 1100);
        p.setUiProperty ("speed.musical", 0.35);
        p.setUiProperty ("output", false);
        p.setUiProperty ("preset", "123");
        p.abSlots[0] = p.captureSettings();
        setPlain (p, "compress", 40.0f);
        p.abSlots[1] = p.captureSettings();
        p.activeSlot = 1;
        p.undoManager.perform (new NoOpAction());
    }

    juce::var ui (const juce::String& key) { return p.getUiProperty (key, {}); }

    OrvaneProcessor p;
};

void expectSameSlot (const juce::ValueTree& restored, const juce::ValueTree& original)
{
    ASSERT_TRUE (restored.isValid());
    for (int i = 0; i < original.getNumProperties(); ++i)
    {
        const auto key = original.getPropertyName (i);
        EXPECT_NEAR ((double) restored.getProperty (key), (double) original.getProperty (key), 1.0e-6) << key.toString();
    }
}
} // namespace

TEST (SavedState, RoundTripsIntoAFreshProcessor)
{
    Configured source;
    OrvaneProcessor fresh;
    fresh.undoManager.perform (new NoOpAction());
    restore (fresh, save (source.p));

    for (const auto* id : { "shape", "variant", "eq3_gain", "lolimit", "compress" })
        EXPECT_NEAR (plain (fresh, id), plain (source.p, id), 1.0e-3f) << id;

    const auto ui = fresh.getUiProperties();
    EXPECT_TRUE (ui["editorWidth"].isInt());
    EXPECT_EQ ((int) ui["editorWidth"], 1100);
    EXPECT_DOUBLE_EQ ((double) ui["speed.musical"], 0.35);
    EXPECT_FALSE ((bool) ui["output"]);
    EXPECT_TRUE (ui["preset"].isString());
    EXPECT_EQ (ui["preset"].toString(), "123");
    EXPECT_FALSE (fresh.parameters.state.getChildWithName ("UI").isValid());

    EXPECT_EQ (fresh.activeSlot.load(), 1);
    expectSameSlot (fresh.abSlots[0], source.p.abSlots[0]);
    expectSameSlot (fresh.abSlots[1], source.p.abSlots[1]);
    EXPECT_EQ ((int) fresh.abSlots[1].getProperty ("slot"), 1);
    EXPECT_FALSE (fresh.parameters.state.getChildWithName ("AB").isValid());
    EXPECT_FALSE (fresh.undoManager.canUndo());
    EXPECT_FALSE (fresh.undoManager.canRedo());

    // And the restored processor saves what it was given.
    EXPECT_EQ (save (fresh), save (source.p));
}

TEST (SavedState, ByteForm)
{
    Configured source;
    const auto block = save (source.p);
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());

    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes, 4), "VC2!");
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const auto text = juce::String::fromUTF8 ((const char*) bytes + 8, (int) block.getSize() - 9);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <state>")) << text.substring (0, 80);
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getNumChildElements(), 59 + 2);
    EXPECT_EQ (xml->getChildElement (0)->getTagName(), "PARAM");
    const auto* ab = xml->getChildElement (xml->getNumChildElements() - 1);
    EXPECT_EQ (ab->getTagName(), "AB");
    EXPECT_EQ (ab->getIntAttribute ("active", -1), 1);
    EXPECT_EQ (ab->getNumChildElements(), 2);
}

TEST (SavedState, UnusedSlotsSaveAsAnEmptyAB)
{
    OrvaneProcessor processor;
    const auto block = save (processor);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    const auto* ab = xml->getChildByName ("AB");
    ASSERT_NE (ab, nullptr);
    EXPECT_EQ (ab->getIntAttribute ("active", -1), 0);
    EXPECT_EQ (ab->getNumChildElements(), 0);
    EXPECT_EQ (xml->getChildByName ("UI"), nullptr);
}

TEST (SavedState, RefusedDataChangesNothing)
{
    const juce::String good = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <state><PARAM id=\"shape\" value=\"10\"/></state>";
    juce::String deep;
    for (int i = 0; i < 100; ++i)
        deep << "<state>";

    std::vector<std::pair<const char*, juce::MemoryBlock>> cases;
    cases.emplace_back ("empty", juce::MemoryBlock());
    cases.emplace_back ("eight bytes", juce::MemoryBlock (bytesOf (good).getData(), 8));
    auto wrongMagic = bytesOf (good);
    static_cast<char*> (wrongMagic.getData())[0] = 'X';
    cases.emplace_back ("wrong magic", wrongMagic);
    cases.emplace_back ("zero length", bytesOf (good, -(int) good.getNumBytesAsUTF8()));
    cases.emplace_back ("negative length", bytesOf (good, -(int) good.getNumBytesAsUTF8() - 5));
    cases.emplace_back ("not xml", bytesOf ("this is not xml"));
    cases.emplace_back ("truncated xml", bytesOf (good.substring (0, good.length() - 9)));
    cases.emplace_back ("settings root", bytesOf ("<SETTINGS format=\"2\" shape=\"0.5\"/>"));
    cases.emplace_back ("document type", bytesOf ("<!DOCTYPE state [<!ENTITY a \"&a;\">]><state><PARAM id=\"shape\" value=\"&a;\"/></state>"));
    cases.emplace_back ("deep nesting", bytesOf (deep));
    auto zeroText = bytesOf (good);
    static_cast<char*> (zeroText.getData())[8] = 0;
    cases.emplace_back ("text starting with a zero byte", zeroText);

    for (const auto& [name, block] : cases)
    {
        Configured target;
        const auto before = save (target.p);
        restore (target.p, block);

        EXPECT_EQ (save (target.p), before) << name;
        EXPECT_TRUE (target.p.undoManager.canUndo()) << name;
        EXPECT_EQ (target.p.activeSlot.load(), 1) << name;
        EXPECT_NEAR (plain (target.p, "shape"), 70.0f, 1.0e-3f) << name;
    }
}

TEST (SavedState, SlotsAndActiveSlotFromTheABChild)
{
    const std::tuple<const char*, int, bool, bool, float> rows[] {
        // AB child, active slot, slot A filled, slot B filled, shape in slot A
        { "", 0, false, false, 0 },
        { "<AB/>", 0, false, false, 0 },
        { "<AB active=\"3\"/>", 1, false, false, 0 },
        { "<AB active=\"-1\"><SETTINGS shape=\"0.2\" slot=\"2\"/><SETTINGS shape=\"0.3\" slot=\"-1\"/><SETTINGS shape=\"0.4\"/></AB>", 0, false, false, 0 },
        { "<AB active=\"0\"><SETTINGS shape=\"0.2\" slot=\"0\"/><SETTINGS shape=\"0.6\" slot=\"0\"/></AB>", 0, true, false, 0.6f },
        { "<AB active=\"1\"><SETTINGS shape=\"0.1\" slot=\"1\"/></AB>", 1, false, true, 0 },
    };

    for (const auto& [abXml, active, hasA, hasB, shapeA] : rows)
    {
        Configured target;
        restore (target.p, bytesOf ("<STATE><PARAM id=\"shape\" value=\"25\"/>" + juce::String (abXml) + "</STATE>"));

        EXPECT_NEAR (plain (target.p, "shape"), 25.0f, 1.0e-3f) << abXml;
        EXPECT_EQ (target.p.activeSlot.load(), active) << abXml;
        EXPECT_EQ (target.p.abSlots[0].isValid(), hasA) << abXml;
        EXPECT_EQ (target.p.abSlots[1].isValid(), hasB) << abXml;
        if (hasA)
        {
            EXPECT_NEAR ((double) target.p.abSlots[0].getProperty ("shape"), shapeA, 1.0e-6) << abXml;
        }
        EXPECT_EQ (target.p.parameters.state.getType().toString(), "state");
        EXPECT_EQ (target.p.getUiProperties().size(), 0) << abXml;
        EXPECT_FALSE (target.p.undoManager.canUndo());
    }
}

TEST (SavedState, LengthFieldLargerThanTheDataReadsWhatIsThere)
{
    OrvaneProcessor processor;
    restore (processor, bytesOf ("<state><PARAM id=\"shape\" value=\"33\"/></state>", 5000));
    EXPECT_NEAR (plain (processor, "shape"), 33.0f, 1.0e-3f);
}

TEST (SavedState, ParameterValuesFromOutsideAreKeptSane)
{
    OrvaneProcessor processor;
    setPlain (processor, "shape", 12.0f);
    setPlain (processor, "tilt", 1.0f);
    restore (processor, bytesOf ("<state><PARAM id=\"shape\" value=\"nan\"/><PARAM id=\"eq1_gain\" value=\"4\"/><PARAM id=\"tilt\" value=\"1e999\"/>"
                                 "<PARAM id=\"width\" value=\"5000\"/><PARAM id=\"output\" value=\"-3\"/><PARAM id=\"nosuch\" value=\"1\"/></state>"));

    // Unreadable values count as missing: the parameter takes its default.
    EXPECT_EQ (plain (processor, "shape"), 0.0f);
    EXPECT_EQ (plain (processor, "tilt"), 0.0f);
    EXPECT_NEAR (plain (processor, "width"), 200.0f, 1.0e-3f);
    EXPECT_NEAR (plain (processor, "output"), -3.0f, 1.0e-3f);

    for (auto* p : processor.getParameters())
        EXPECT_TRUE (std::isfinite (p->getValue()) && p->getValue() >= 0.0f && p->getValue() <= 1.0f);
}

TEST (SavedState, InvalidInterfaceKeysAreRefused)
{
    OrvaneProcessor processor;
    // JUCE's XML reader refuses non-ASCII names that its name check lets through.
    for (const auto* key : { "", "1abc", "a b", "<x>", "a\"b", "\xc3\xa9t\xc3\xa9", "\xe5\x90\x8d", "a\xc2\xb7" "b", "base64:x", "editorWidth" })
        processor.setUiProperty (juce::String::fromUTF8 (key), 42);

    EXPECT_EQ (processor.getUiProperties().size(), 1);
    EXPECT_EQ ((int) processor.getUiProperty ("editorWidth", {}), 42);

    OrvaneProcessor fresh;
    restore (fresh, save (processor));
    EXPECT_EQ ((int) fresh.getUiProperty ("editorWidth", {}), 42);
}

TEST (SavedState, SavingOffTheMessageThreadGivesTheSameState)
{
    Configured source;
    const auto onThread = save (source.p);
    juce::MemoryBlock offThread;
    std::thread host ([&]
                      { source.p.getStateInformation (offThread); });
    host.join();

    // On the message thread the parameter state's tree gives the order, off it the parameter order.
    const auto valuesOf = [] (const juce::MemoryBlock& block)
    {
        std::map<juce::String, double> values;
        const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
            values[param->getStringAttribute ("id")] = param->getDoubleAttribute ("value");
        EXPECT_NE (xml->getChildByName ("UI"), nullptr);
        EXPECT_EQ (xml->getChildElement (xml->getNumChildElements() - 1)->getTagName(), "AB");
        return values;
    };

    const auto a = valuesOf (onThread), b = valuesOf (offThread);
    ASSERT_EQ (a.size(), 59u);
    ASSERT_EQ (b.size(), 59u);
    for (const auto& [id, value] : a)
        EXPECT_NEAR (b.at (id), value, 1.0e-4) << id;
}

TEST (SavedState, RestoringOffTheMessageThreadLeavesTheUndoHistoryToIt)
{
    Configured source;
    const auto block = save (source.p);

    OrvaneProcessor target;
    target.setUiProperty ("editorWidth", 900);
    target.undoManager.perform (new NoOpAction());

    std::thread host ([&]
                      { restore (target, block); });
    host.join();

    // The parameters and interface state are there at once; the history waits for the message thread.
    EXPECT_NEAR (plain (target, "shape"), 70.0f, 1.0e-3f);
    EXPECT_EQ ((int) target.getUiProperty ("editorWidth", {}), 1100);
    EXPECT_EQ (target.activeSlot.load(), 1);
    EXPECT_TRUE (target.undoManager.canUndo());

    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_FALSE (target.undoManager.canUndo());
    EXPECT_NEAR (plain (target, "shape"), 70.0f, 1.0e-3f);
    EXPECT_EQ (save (target), block);
}

TEST (SavedState, RestoringOnOrOffTheMessageThreadSetsTheSameValues)
{
    const auto partial = bytesOf ("<state><PARAM id=\"shape\" value=\"45\"/><PARAM id=\"tilt\"/><PARAM id=\"width\" value=\"x\"/></state>");
    Configured onThread, offThread;
    restore (onThread.p, partial);
    std::thread host ([&]
                      { restore (offThread.p, partial); });
    host.join();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    for (auto* id : { "shape", "tilt", "width", "variant", "eq3_gain", "lolimit" })
        EXPECT_NEAR (plain (offThread.p, id), plain (onThread.p, id), 1.0e-4f) << id;

    EXPECT_NEAR (plain (onThread.p, "shape"), 45.0f, 1.0e-3f);
    EXPECT_EQ (plain (onThread.p, "variant"), 0.0f);
    EXPECT_EQ (offThread.p.getUiProperties().size(), 0);
}

TEST (SavedState, DestroyingWithARestorePendingIsSafe)
{
    Configured source;
    const auto block = save (source.p);
    auto target = std::make_unique<OrvaneProcessor>();
    std::thread host ([&]
                      { restore (*target, block); });
    host.join();
    target.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

// Found by the fuzzer: repeated children were saved twice and read back in another order.
TEST (SavedState, RepeatedInterfaceAndSlotChildrenReadBackStably)
{
    OrvaneProcessor processor;
    restore (processor, bytesOf ("<state><UI a=\"1\"/><Other x=\"1\"/><UI b=\"2\"/><AB active=\"1\"/><AB active=\"0\"/></state>"));
    const auto saved = save (processor);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);

    const auto count = [&] (const char* tag)
    {
        int n = 0;
        for ([[maybe_unused]] auto* child : xml->getChildWithTagNameIterator (tag))
            ++n;
        return n;
    };
    EXPECT_EQ (count ("UI"), 1);
    EXPECT_EQ (count ("AB"), 1);
    EXPECT_EQ ((int) processor.getUiProperty ("a", {}), 1);
    EXPECT_EQ (processor.activeSlot.load(), 1);

    restore (processor, saved);
    EXPECT_EQ (save (processor), saved);
}
