// Whatever a user types as a preset name or the page keeps as interface text comes back as
// it was: through the saved state into a fresh processor, and through a preset file.
#include <gtest/gtest.h>
#include "editor/PresetFunctions.h"
#include "plugin/OrvaneProcessor.h"
#include "plugin/Presets.h"

#include <map>
#include <random>

namespace
{
juce::String fromCodePoints (std::initializer_list<juce::juce_wchar> codePoints, int repeats = 1)
{
    juce::String piece;
    for (auto c : codePoints)
        piece += juce::String::charToString (c);
    return juce::String::repeatedString (piece, repeats);
}

const juce::StringArray& tableOfTexts()
{
    static const juce::StringArray texts {
        "Take12345", "Bounce-00001", "Live20240101", "Vocal E99999", "1e999999999999", "2E-1234567", "12", "-0.5", "1e5", "0x10",
        "", " ", "  padded  ", "<&>\"'", "&amp; &#10; &#x41;", "]]> <!-- x --> <?pi?>", "tab\there", "line\nbreak\r\n", "\x01\x1f\x7f",
        fromCodePoints ({ 0xe9, 0x4e2d, 0x1f3b5, 0x10ffff, 0xfffd, 0xfeff, 0xfffe, 0xe000 }),
        fromCodePoints ({ 0xe9 }, 120), fromCodePoints ({ 0x540d }, 80), fromCodePoints ({ 0x1f3b5 }, 70),
        fromCodePoints ({ 0x540d }, 200), juce::String::repeatedString ("x", 5000),
    };
    return texts;
}

// Any code point but zero and the surrogates, from every plane, mixed with the pieces that
// broke things before.
juce::juce_wchar randomCodePoint (std::mt19937& random)
{
    const int plane = std::uniform_int_distribution<int> (0, 16) (random);
    for (;;)
    {
        const auto c = (juce::juce_wchar) ((plane << 16) | std::uniform_int_distribution<int> (0, 0xffff) (random));
        if (c != 0 && (c < 0xd800 || c > 0xdfff))
            return c;
    }
}

juce::String randomText (std::mt19937& random)
{
    static const char* pieces[] = { "e12345", "E-99999", "1e", "0", "<", ">", "&", "\"", "'", "&#10;", "\t", "\n", "\r", "\x01", " ", ".", "/", "..", "Default", "Vocal" };
    juce::String text;
    const int length = std::uniform_int_distribution<int> (0, 40) (random);
    for (int i = 0; i < length; ++i)
    {
        if (std::uniform_int_distribution<int> (0, 2) (random) == 0)
            text += pieces[std::uniform_int_distribution<size_t> (0, std::size (pieces) - 1) (random)];
        else
            text += juce::String::charToString (randomCodePoint (random));
    }
    return text;
}

juce::StringArray userTexts()
{
    auto texts = tableOfTexts();
    std::mt19937 random (20240101);
    for (int i = 0; i < 300; ++i)
        texts.add (randomText (random));
    return texts;
}

juce::MemoryBlock save (OrvaneProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

bool hasControlCharacters (const juce::String& text)
{
    for (auto c : text)
        if (c < 0x20 || c == 0x7f)
            return true;
    return false;
}

// The test process has a preset folder of its own; each test starts with it empty.
struct UserText : ::testing::Test
{
    void SetUp() override { getPresetDirectory().deleteRecursively(); }
    void TearDown() override { getPresetDirectory().deleteRecursively(); }

    void setShape (float value) { processor.parameters.getParameter ("shape")->setValueNotifyingHost (value); }
    float shape() { return processor.parameters.getParameter ("shape")->getValue(); }

    OrvaneProcessor processor;
};
} // namespace

TEST_F (UserText, InterfaceValuesComeBackAsTheyWereSaved)
{
    setShape (0.3f);
    processor.setUiProperty ("editorWidth", 1100);

    for (const auto& text : userTexts())
    {
        processor.setUiProperty ("preset", text);
        processor.setUiProperty ("note", text);

        OrvaneProcessor fresh;
        const auto saved = save (processor);
        fresh.setStateInformation (saved.getData(), (int) saved.getSize());

        const auto ui = fresh.getUiProperties();
        EXPECT_TRUE (ui["preset"].isString() && ui["note"].isString()) << text;
        EXPECT_EQ (ui["preset"].toString(), text);
        EXPECT_EQ (ui["note"].toString(), text);
        EXPECT_EQ ((int) ui["editorWidth"], 1100);
        EXPECT_FLOAT_EQ (fresh.parameters.getParameter ("shape")->getValue(), 0.3f) << text;
        EXPECT_EQ (save (fresh), saved) << text;
    }
}

TEST_F (UserText, WhatSavePresetAcceptsLoadPresetLoads)
{
    auto names = userTexts();
    names.add (juce::String::repeatedString ("x", 3000000));

    std::map<juce::String, juce::String> savedAs; // file name -> the name saved there
    for (const auto& name : names)
    {
        setShape (0.7f);
        const auto answer = ov::native::savePreset (processor, name);

        // Refused only for what no file can hold, or when an earlier name that a file name
        // cannot tell apart holds the file; the page shows the sentence.
        const auto legal = juce::File::createLegalFileName (name.trim());
        const auto mustSave = ! hasControlCharacters (name) && legal.containsNonWhitespaceChars() && name.length() < 100000
                              && ! name.trim().equalsIgnoreCase ("Default") && ! name.trim().equalsIgnoreCase ("Vocal");
        const auto fileName = getPresetFile (name).getFileName();
        const auto taken = savedAs.count (fileName) > 0 && savedAs[fileName] != name.trim();
        if (mustSave)
        {
            EXPECT_EQ (answer.isEmpty(), ! taken) << name.substring (0, 80) << ": " << answer.substring (0, 200);
        }
        if (answer.isNotEmpty())
        {
            EXPECT_TRUE (answer.startsWith (taken && mustSave ? "Choose another name: " : "Choose a ")) << answer.substring (0, 200);
            continue;
        }
        savedAs[fileName] = name.trim();

        setShape (0.1f);
        EXPECT_EQ (ov::native::loadPreset (processor, name), "") << name.substring (0, 80);
        EXPECT_FLOAT_EQ (shape(), 0.7f) << name.substring (0, 80);
    }

    // And every listed name loads: the menu loads by the name it lists.
    const auto listed = ov::native::listPresets();
    EXPECT_GT (listed.size(), 100);
    for (const auto& name : *listed.getArray())
        EXPECT_EQ (ov::native::loadPreset (processor, name.toString()), "") << name.toString();
}
