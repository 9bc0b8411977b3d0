/*
 * Saves processors to bytes and restores them into others, checking that parameters, interface
 * properties and the two slots survive and that the undo history is cleared. save and restore wrap
 * the host's state calls, bytesOf builds blocks with chosen text or a false length, and Configured
 * supplies a processor that differs from a new one everywhere a restore could change it. Off the
 * message thread a restore sets its values at once but leaves the history until the dispatch loop
 * runs, so those tests join the thread and then run the loop.
 */
#include "plugin/SavedState.h"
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

// Reads the value back in plain units through the 0..1 range, so comparisons need a small
// tolerance.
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

// The block is a four-byte marker, a four-byte length, the UTF-8 text and a closing zero byte that
// the length leaves out. lengthAdjust falsifies the length field while the text stays whole.
juce::MemoryBlock bytesOf (const juce::String& xml, int lengthAdjust = 0)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    // writeInt is little-endian, so these bytes appear in the block as "VC2!", the marker that the
    // ByteForm test checks.
    out.writeInt (0x21324356);
    out.writeInt ((int) xml.getNumBytesAsUTF8() + lengthAdjust);
    out << xml;
    out.writeByte (0);
    // The stream can make the block larger than what was written; flushing trims it, so the
    // returned size is exact.
    out.flush();
    return block;
}

struct NoOpAction : juce::UndoableAction
{
    // The undo manager keeps an action only if perform returns true, so this one fills the history
    // without touching a parameter.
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
        // Text that looks like a number shows whether a string keeps its type through a save.
        p.setUiProperty ("preset", "123");
        // The order makes the slots differ: slot 0 is captured before compress moves to 40, and
        // slot 1 after it.
        p.abSlots[0] = p.captureSettings();
        setPlain (p, "compress", 40.0f);
        p.abSlots[1] = p.captureSettings();
        p.activeSlot = 1;
        // The undo manager takes ownership of the action and deletes it.
        p.undoManager.perform (new NoOpAction());
    }

    juce::var ui (const juce::String& key) { return p.getUiProperty (key, {}); }

    OrvaneProcessor p;
};

void expectSameSlot (const juce::ValueTree& restored, const juce::ValueTree& original)
{
    ASSERT_TRUE (restored.isValid());
    // The loop runs over the original's properties, so extra ones on the restored slot don't fail.
    // A failed assertion leaves this helper alone, and the calling test goes on.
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
    // The new processor gets a history of its own, so the canUndo check below shows that restoring
    // cleared it.
    fresh.undoManager.perform (new NoOpAction());
    restore (fresh, save (source.p));

    for (const auto* id : { "shape", "variant", "eq3_gain", "lolimit", "compress" })
        EXPECT_NEAR (plain (fresh, id), plain (source.p, id), 1.0e-3f) << id;

    const auto ui = fresh.getUiProperties();
    // XML attributes are plain text, so the types have to be recovered on reading: 1100 comes back
    // as an int, while the string "123" stays a string.
    EXPECT_TRUE (ui["editorWidth"].isInt());
    EXPECT_EQ ((int) ui["editorWidth"], 1100);
    EXPECT_DOUBLE_EQ ((double) ui["speed.musical"], 0.35);
    EXPECT_FALSE ((bool) ui["output"]);
    EXPECT_TRUE (ui["preset"].isString());
    EXPECT_EQ (ui["preset"].toString(), "123");
    // The interface state and the slots are taken out of the parameter tree once read. Left there,
    // they could be written a second time by the next save.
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
    // Nine bytes are not text: eight of header and the closing zero. The length field therefore
    // equals the block size minus 9.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const auto text = juce::String::fromUTF8 ((const char*) bytes + 8, (int) block.getSize() - 9);
    // A space follows the XML declaration where a line break might be expected; the text is a
    // single line.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <state>")) << text.substring (0, 80);
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    // The 59 parameters come first, then one UI child and one AB child, with AB last.
    EXPECT_EQ (xml->getNumChildElements(), 59 + 2);
    EXPECT_EQ (xml->getChildElement (0)->getTagName(), "PARAM");
    const auto* ab = xml->getChildElement (xml->getNumChildElements() - 1);
    EXPECT_EQ (ab->getTagName(), "AB");
    EXPECT_EQ (ab->getIntAttribute ("active", -1), 1);
    EXPECT_EQ (ab->getNumChildElements(), 2);
}

TEST (SavedState, UnusedSlotsSaveAsAnEmptyAB)
{
    // A new processor has no interface properties, so no UI child is written, but AB is still
    // there with the active slot 0.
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
    // If a damaged copy of this text were accepted, shape would move from 70 to 10 and the checks
    // at the end would show it.
    const juce::String good = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <state><PARAM id=\"shape\" value=\"10\"/></state>";
    juce::String deep;
    for (int i = 0; i < 100; ++i)
        deep << "<state>";

    std::vector<std::pair<const char*, juce::MemoryBlock>> cases;
    cases.emplace_back ("empty", juce::MemoryBlock());
    // Eight bytes hold the header and nothing after it.
    cases.emplace_back ("eight bytes", juce::MemoryBlock (bytesOf (good).getData(), 8));
    auto wrongMagic = bytesOf (good);
    static_cast<char*> (wrongMagic.getData())[0] = 'X';
    cases.emplace_back ("wrong magic", wrongMagic);
    // Taking the text's own size off the length field gives 0; the next case takes off 5 more and
    // gives -5.
    cases.emplace_back ("zero length", bytesOf (good, -(int) good.getNumBytesAsUTF8()));
    cases.emplace_back ("negative length", bytesOf (good, -(int) good.getNumBytesAsUTF8() - 5));
    cases.emplace_back ("not xml", bytesOf ("this is not xml"));
    // The closing tag has 8 characters, so cutting 9 also takes the last character of the PARAM
    // element.
    cases.emplace_back ("truncated xml", bytesOf (good.substring (0, good.length() - 9)));
    cases.emplace_back ("settings root", bytesOf ("<SETTINGS format=\"2\" shape=\"0.5\"/>"));
    cases.emplace_back ("document type", bytesOf ("<!DOCTYPE state [<!ENTITY a \"&a;\">]><state><PARAM id=\"shape\" value=\"&a;\"/></state>"));
    cases.emplace_back ("deep nesting", bytesOf (deep));
    auto zeroText = bytesOf (good);
    // Offset 8 is the first byte of the text, after the marker and the length.
    static_cast<char*> (zeroText.getData())[8] = 0;
    cases.emplace_back ("text starting with a zero byte", zeroText);

    // A real state cut short: its parameters are all there, its slots are not.
    Configured other;
    const auto whole = save (other.p);
    const auto wholeText = juce::String::fromUTF8 (static_cast<const char*> (whole.getData()) + 8, (int) whole.getSize() - 9);
    // Adding 3 keeps "</U" of the closing tag. AB follows UI in the text, so both slots are lost
    // while the parameters are complete.
    cases.emplace_back ("cut inside a closing tag", bytesOf (wholeText.substring (0, wholeText.lastIndexOf ("</UI>") + 3)));
    cases.emplace_back ("cut before the root closes", bytesOf (wholeText.substring (0, wholeText.lastIndexOf ("</state>"))));

    // One byte past the largest text accepted.
    const auto padding = juce::String::repeatedString (" ", ov::maxSavedStateTextBytes + 1 - (int) good.getNumBytesAsUTF8());
    // The trailing spaces are valid XML, so the size alone makes this text unacceptable.
    cases.emplace_back ("text over the limit", bytesOf (good + padding));

    for (const auto& [name, block] : cases)
    {
        // The target differs from a new processor in its parameters, interface state, slots and
        // history, so even a partly applied restore would change the bytes saved below.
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
    // The active slot is clamped to 0..1: 3 becomes 1 and -1 becomes 0. Slots numbered 2 or -1, or
    // without a number, are skipped. When two claim slot 0 the later one counts, so shape is 0.6
    // and not 0.2.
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
        // The root is in capitals here and still accepted; the state type checked below is "state"
        // all the same.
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
        // The target had interface properties before. A state without a UI child empties them and
        // doesn't leave the old ones in place.
        EXPECT_EQ (target.p.getUiProperties().size(), 0) << abXml;
        EXPECT_FALSE (target.p.undoManager.canUndo());
    }
}

TEST (SavedState, LengthFieldLargerThanTheDataReadsWhatIsThere)
{
    OrvaneProcessor processor;
    // The field claims 5000 bytes more than the text has, so the reader has to stop at the end of
    // the data.
    restore (processor, bytesOf ("<state><PARAM id=\"shape\" value=\"33\"/></state>", 5000));
    EXPECT_NEAR (plain (processor, "shape"), 33.0f, 1.0e-3f);
}

TEST (SavedState, ParameterValuesFromOutsideAreKeptSane)
{
    OrvaneProcessor processor;
    // Both start away from their defaults, so the zeros below show a reset and not a value that
    // was left alone.
    setPlain (processor, "shape", 12.0f);
    setPlain (processor, "tilt", 1.0f);
    restore (processor, bytesOf ("<state><PARAM id=\"shape\" value=\"nan\"/><PARAM id=\"eq1_gain\" value=\"4\"/><PARAM id=\"tilt\" value=\"1e999\"/>"
                                 "<PARAM id=\"width\" value=\"5000\"/><PARAM id=\"output\" value=\"-3\"/><PARAM id=\"nosuch\" value=\"1\"/></state>"));

    // Unreadable values count as missing: the parameter takes its default.
    EXPECT_EQ (plain (processor, "shape"), 0.0f);
    EXPECT_EQ (plain (processor, "tilt"), 0.0f);
    // A readable number outside the range is clamped: 5000 becomes the maximum of 200. The unknown
    // id "nosuch" is passed over without harm to the others.
    EXPECT_NEAR (plain (processor, "width"), 200.0f, 1.0e-3f);
    EXPECT_NEAR (plain (processor, "output"), -3.0f, 1.0e-3f);

    for (auto* p : processor.getParameters())
        EXPECT_TRUE (std::isfinite (p->getValue()) && p->getValue() >= 0.0f && p->getValue() <= 1.0f);
}

TEST (SavedState, InvalidInterfaceKeysAreRefused)
{
    // The literal with \xb7 is split before the "b" because a hex escape takes in every hex digit
    // that follows, and b is one.
    OrvaneProcessor processor;
    // JUCE's XML reader refuses non-ASCII names that its name check lets through.
    for (const auto* key : { "", "1abc", "a b", "<x>", "a\"b", "\xc3\xa9t\xc3\xa9", "\xe5\x90\x8d", "a\xc2\xb7"
                                                                                                    "b",
                             "base64:x",
                             "editorWidth" })
        processor.setUiProperty (juce::String::fromUTF8 (key), 42);

    EXPECT_EQ (processor.getUiProperties().size(), 1);
    EXPECT_EQ ((int) processor.getUiProperty ("editorWidth", {}), 42);

    // One unreadable key would make the whole XML fail to parse, so the restore confirms that the
    // refused keys never reached the saved text.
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
        // The map sorts by id, which takes the differing order of the two saves out of the
        // comparison.
        std::map<juce::String, double> values;
        const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
            values[param->getStringAttribute ("id")] = param->getDoubleAttribute ("value");
        EXPECT_NE (xml->getChildByName ("UI"), nullptr);
        EXPECT_EQ (xml->getChildElement (xml->getNumChildElements() - 1)->getTagName(), "AB");
        return values;
    };

    const auto a = valuesOf (onThread), b = valuesOf (offThread);
    // The sizes are asserted first, because b.at throws if an id is missing.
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
    // This value has to give way to the saved 1100, which tells an overwritten property from one
    // merely added.
    target.setUiProperty ("editorWidth", 900);
    target.undoManager.perform (new NoOpAction());

    std::thread host ([&]
                      { restore (target, block); });
    host.join();

    // The parameters and interface state are there at once; the history waits for the message thread.
    EXPECT_NEAR (plain (target, "shape"), 70.0f, 1.0e-3f);
    EXPECT_EQ ((int) target.getUiProperty ("editorWidth", {}), 1100);
    EXPECT_EQ (target.activeSlot.load(), 1);
    // UndoManager belongs to the message thread, so the old history is still there even though the
    // values have already changed.
    EXPECT_TRUE (target.undoManager.canUndo());

    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_FALSE (target.undoManager.canUndo());
    // The part that ran later must not put back earlier values, so shape is checked again and the
    // whole state is then compared byte for byte.
    EXPECT_NEAR (plain (target, "shape"), 70.0f, 1.0e-3f);
    EXPECT_EQ (save (target), block);
}

TEST (SavedState, RestoringOnOrOffTheMessageThreadSetsTheSameValues)
{
    // Three kinds of gap in one state: tilt has no value, width has one that can't be read, and
    // parameters such as variant are absent altogether.
    const auto partial = bytesOf ("<state><PARAM id=\"shape\" value=\"45\"/><PARAM id=\"tilt\"/><PARAM id=\"width\" value=\"x\"/></state>");
    Configured onThread, offThread;
    restore (onThread.p, partial);
    std::thread host ([&]
                      { restore (offThread.p, partial); });
    host.join();
    // The part of the threaded restore that waits for the message thread has to finish before the
    // two processors can be compared.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    for (auto* id : { "shape", "tilt", "width", "variant", "eq3_gain", "lolimit" })
        EXPECT_NEAR (plain (offThread.p, id), plain (onThread.p, id), 1.0e-4f) << id;

    EXPECT_NEAR (plain (onThread.p, "shape"), 45.0f, 1.0e-3f);
    // variant was 2 before, so an absent parameter goes back to its default and doesn't keep its
    // old value.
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
    // The processor goes while part of its restore still waits for the message thread. Running the
    // loop afterwards gives any leftover message its chance to touch the freed object.
    target.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

// Found by the fuzzer: repeated children were saved twice and read back in another order.
TEST (SavedState, RepeatedInterfaceAndSlotChildrenReadBackStably)
{
    OrvaneProcessor processor;
    // The first of each repeated child counts: a = 1 is kept from the first UI, and slot 1 stays
    // active although a later AB says 0.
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
    // Restoring a processor's own save and saving again gives the same bytes, so the form settles
    // after one pass.
    EXPECT_EQ (save (processor), saved);
}

TEST (SavedState, TheLargestTextAcceptedRestores)
{
    const juce::String good = "<state><PARAM id=\"shape\" value=\"10\"/></state>";
    // The padding brings the text to exactly the limit. The refused case "text over the limit" is
    // one byte longer, so the two tests pin the border from both sides.
    const auto padding = juce::String::repeatedString (" ", ov::maxSavedStateTextBytes - (int) good.getNumBytesAsUTF8());
    OrvaneProcessor processor;
    restore (processor, bytesOf (good + padding));
    EXPECT_NEAR (plain (processor, "shape"), 10.0f, 1.0e-3f);
}

// A damaged project repeats elements: the first of each counts, as in JUCE's parameter state,
// and none is saved again.
TEST (SavedState, RepeatedParameterElementsNeverAccumulate)
{
    Configured source;
    const auto saved = save (source.p);
    auto text = juce::String::fromUTF8 (static_cast<const char*> (saved.getData()) + 8, (int) saved.getSize() - 9);
    // The copies go in right after the opening tag, ahead of the real parameters, so the inserted
    // shape of 30 comes before the saved 70 and wins. The closing tag doesn't match the searched
    // text.
    text = text.replace ("<state>", "<state>" + juce::String::repeatedString ("<PARAM id=\"shape\" value=\"30\"/><Other/>", 1000));

    OrvaneProcessor processor;
    restore (processor, bytesOf (text));
    EXPECT_NEAR (plain (processor, "shape"), 30.0f, 1.0e-3f);
    EXPECT_NEAR (plain (processor, "compress"), plain (source.p, "compress"), 1.0e-3f);

    const auto again = save (processor);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (again.getData(), (int) again.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getNumChildElements(), 59 + 3); // the parameters, "Other", "UI" and "AB"
    // The 1000 inserted pairs take 38 bytes each, 38000 in all, so staying within 100 bytes of the
    // first save shows that they were dropped.
    EXPECT_LT (again.getSize(), saved.getSize() + 100);
}

// The store stops taking new keys where a saved state would no longer be read back.
TEST (SavedState, InterfaceKeysStopAtTheLimit)
{
    OrvaneProcessor processor;
    // The last ten keys come after the store is full and are refused.
    for (int i = 0; i < ov::maxUiKeys + 10; ++i)
        processor.setUiProperty ("k" + juce::String (i), i);
    // Changing a key that exists still works when the store is full, since it adds nothing to the
    // count.
    processor.setUiProperty ("k0", "kept");

    EXPECT_EQ (processor.getUiProperties().size(), ov::maxUiKeys);
    EXPECT_EQ (processor.getUiProperty ("k0", {}).toString(), "kept");

    OrvaneProcessor fresh;
    restore (fresh, save (processor));
    EXPECT_EQ (fresh.getUiProperties().size(), ov::maxUiKeys);
    // Keys count from 0, so the last one accepted is the limit minus 1.
    EXPECT_EQ ((int) fresh.getUiProperty (juce::Identifier ("k" + juce::String (ov::maxUiKeys - 1)), {}), ov::maxUiKeys - 1);
}

// Whole numbers past the range of int64 must not be cast to one (2^63 is not an int64; the
// largest int64 is written as its 19 digits and reads back as 2^63, a double).
TEST (SavedState, LargeWholeNumbersReadBackWithoutOverflow)
{
    // A double near 2^63 has steps of 1024 below it, so the two largest values round up to 2^63
    // and stay doubles. The minimum, -2^63, is exact and fits, so it reads back as an integer.
    const std::tuple<juce::var, bool, double> rows[] {
        // stored value, reads back as an integer, its value
        { std::numeric_limits<juce::int64>::max(), false, 9223372036854775808.0 },
        { std::numeric_limits<juce::int64>::max() - 1, false, 9223372036854775808.0 },
        { std::numeric_limits<juce::int64>::min(), true, -9223372036854775808.0 },
        { (juce::int64) 9223372036854774784, true, 9223372036854774784.0 }, // the largest double below 2^63
        { (juce::int64) 1 << 53, true, 9007199254740992.0 },
        { 9.5e18, false, 9.5e18 },
        { 1100, true, 1100.0 },
    };

    for (const auto& [stored, integral, value] : rows)
    {
        OrvaneProcessor source, fresh;
        source.setUiProperty ("n", stored);
        restore (fresh, save (source));
        const auto back = fresh.getUiProperty ("n", {});
        // A whole number may come back as either integer type, depending on its size, so both
        // count as integral.
        EXPECT_EQ (back.isInt() || back.isInt64(), integral) << stored.toString();
        EXPECT_EQ ((double) back, value) << stored.toString();
    }
}
