/*
 * Follows a preset from name to file and back: getPresetFile turns a name into a path in the
 * preset folder, presetText and writePresetText store the settings, and readPresetFile or
 * readPresetText accept or refuse what is found. PresetFolder points the folder at a temporary
 * path through an environment variable for the length of one test. Failing and competing saves run
 * in forked children, so their limits, user id and timing don't disturb the test process, and each
 * child hands back a string that is empty on success.
 */
#include "plugin/Presets.h"
#include "plugin/OrvaneProcessor.h"
#include "plugin/SettingsSnapshot.h"
#include "plugin/UntrustedXml.h"
#include "support/ForkedChild.h"
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace
{
juce::File documentsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("DUNWEAL/VELMORA/Presets");
}

// Points the preset folder somewhere for one test.
struct PresetFolder
{
    // The folder member is initialised before this body runs, so its path is ready for setenv.
    // createTempFile picks an unused path without creating anything, so tests that write create
    // the directory themselves.
    PresetFolder() { ::setenv ("VELMORA_PRESET_DIR", folder.getFullPathName().toRawUTF8(), 1); }
    // The environment belongs to the whole process, so the variable has to go before the next test
    // looks up the folder.
    ~PresetFolder()
    {
        ::unsetenv ("VELMORA_PRESET_DIR");
        folder.deleteRecursively();
    }

    juce::File folder = juce::File::createTempFile ("velmora-presets");
};

// A preset text of about the given size: its name fills it up.
juce::String presetTextOfSize (const juce::String& name, int bytes, double shape = 0.5)
{
    juce::ValueTree settings ("SETTINGS");
    settings.setProperty ("shape", shape, nullptr);
    // The text with the plain name is measured first, and one-byte x characters then make up the
    // difference. If the text is already longer than asked, jmax keeps the padding at zero.
    const auto shortText = presetText (name, settings);
    return presetText (name + juce::String::repeatedString ("x", juce::jmax (0, bytes - (int) shortText.getNumBytesAsUTF8())), settings);
}
} // namespace

TEST (Presets, FolderFromTheEnvironmentOrDocuments)
{
    ::unsetenv ("VELMORA_PRESET_DIR");
    EXPECT_EQ (getPresetDirectory(), documentsFolder());

    // An empty value and a relative path both fall back to the documents folder; an absolute path
    // is taken as it is.
    const std::pair<const char*, juce::File> rows[] {
        { "", documentsFolder() },
        { "/tmp/velmora presets", juce::File ("/tmp/velmora presets") },
        { "relative/presets", documentsFolder() },
    };

    for (const auto& [value, expected] : rows)
    {
        ::setenv ("VELMORA_PRESET_DIR", value, 1);
        EXPECT_EQ (getPresetDirectory(), expected) << value;
    }

    ::unsetenv ("VELMORA_PRESET_DIR");
}

TEST (Presets, FileNamesStayInsideTheFolder)
{
    PresetFolder presets;
    const auto inFolder = [&] (const char* name)
    { return presets.folder.getChildFile (name); };

    // Separators and reserved characters are dropped, not replaced, while dots stay:
    // "../../etc/passwd" loses its three slashes and becomes one plain file name. A name with
    // nothing left gives an empty File, which means it can't be saved.
    const std::pair<const char*, juce::File> rows[] {
        { "Warm Mix", inFolder ("Warm Mix.velmorapreset") },
        { "  Warm Mix \t", inFolder ("Warm Mix.velmorapreset") },
        { "a/b:c?", inFolder ("abc.velmorapreset") },
        { "../../etc/passwd", inFolder ("....etcpasswd.velmorapreset") },
        { "..", inFolder ("...velmorapreset") },
        { "   ", juce::File() },
        { "/:?*", juce::File() },
    };

    for (const auto& [name, expected] : rows)
    {
        const auto file = getPresetFile (name);
        EXPECT_EQ (file, expected) << name;
        if (file != juce::File())
        {
            EXPECT_EQ (file.getParentDirectory(), presets.folder) << name;
        }
    }
}

TEST (Presets, FileWrittenAndReadBack)
{
    PresetFolder presets;
    OrvaneProcessor source;
    auto* shape = source.parameters.getParameter ("shape");
    shape->setValueNotifyingHost (shape->convertTo0to1 (42.0f));

    ASSERT_TRUE (presets.folder.createDirectory());
    const auto file = getPresetFile (" My: Preset ");
    // The stored name and the file name differ: both are trimmed, but the colon survives in the
    // XML attribute and is dropped from the file name.
    ASSERT_TRUE (writePresetText (file, presetText (" My: Preset ", source.captureSettings())));
    EXPECT_EQ (file.getFileName(), "My Preset.velmorapreset");

    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << text.substring (0, 60);
    EXPECT_TRUE (text.contains ("<VELMORAPRESET name=\"My: Preset\" version=\"1.0.0\">"));
    // The file holds the normalised value, so 42 % is written as a float near 0.42. Checking the
    // prefix alone leaves the last digits open.
    EXPECT_TRUE (text.contains ("<SETTINGS format=\"2\" shape=\"0.41999")) << text;

    const auto snapshot = readPresetFile (file);
    ASSERT_TRUE (snapshot.has_value() && snapshot->isValid());
    // A second processor starts from defaults, so the 42 it ends with can have come from the file
    // alone.
    OrvaneProcessor target;
    applySettings (target.getParameters(), *snapshot, true);
    auto* loaded = target.parameters.getParameter ("shape");
    EXPECT_NEAR (loaded->convertFrom0to1 (loaded->getValue()), 42.0f, 1.0e-3f);
}

TEST (Presets, ReaderRefusesWhatIsNotAPreset)
{
    // The root tag matches in either case, and the first SETTINGS child counts even after other
    // elements. Document types, comments, processing instructions and bytes that aren't UTF-8 are
    // refused. A character reference passes in the name but not in a setting.
    const std::pair<const char*, bool> rows[] {
        { "<velmorapreset><SETTINGS format=\"2\" shape=\"0.5\"/></velmorapreset>", true },
        { "<VELMORAPRESET><Other/><SETTINGS shape=\"0.5\"/><SETTINGS shape=\"0.7\"/></VELMORAPRESET>", true },
        { "<VELMORAPRESET name=\"x\"/>", false },
        { "<SETTINGS shape=\"0.5\"/>", false },
        { "<!DOCTYPE VELMORAPRESET [<!ENTITY a \"&a;\">]><VELMORAPRESET><SETTINGS shape=\"&a;\"/></VELMORAPRESET>", false },
        { "<VELMORAPRESET name=\"a&#10;b\"><SETTINGS shape=\"0.5\"/></VELMORAPRESET>", true },
        { "<VELMORAPRESET><SETTINGS shape=\"&#x30;.5\"/></VELMORAPRESET>", false },
        { "<VELMORAPRESET><!-- note --><SETTINGS shape=\"0.5\"/></VELMORAPRESET>", false },
        { "<VELMORAPRESET><SETTINGS shape=\"0.5\"/><?pi x?></VELMORAPRESET>", false },
        { "<VELMORAPRESET><SETTINGS shape=\"0.5\"/></VELMORAPRESET>\xff", false },
        { "not xml at all", false },
        { "", false },
    };

    for (const auto& [text, accepted] : rows)
    {
        const auto snapshot = readPresetText (ov::textFromUtf8 (text, std::strlen (text)));
        EXPECT_EQ (snapshot.has_value() && snapshot->isValid(), accepted) << text;
        // Reading a property needs a value in the optional, so refused rows stop here. The 0.5
        // also shows that the second SETTINGS, with 0.7, was ignored.
        if (accepted)
        {
            EXPECT_DOUBLE_EQ ((double) snapshot->getProperty ("shape"), 0.5) << text;
        }
    }

    EXPECT_FALSE (readPresetFile (juce::File ("/nonexistent/x.velmorapreset")).has_value());
}

TEST (Presets, BuiltInVocal)
{
    const auto& presets = getFactoryPresets();
    // The indexing below depends on this size and the next one, so both are assertions that end
    // the test.
    ASSERT_EQ (presets.size(), 1u);
    EXPECT_EQ (presets[0].name, "Vocal");
    ASSERT_EQ (presets[0].values.size(), 9u);
    EXPECT_EQ (presets[0].values[0].first, "motion");
    EXPECT_EQ (presets[0].values[8].first, "eq0_q");

    OrvaneProcessor processor;
    for (const auto& [id, value] : presets[0].values)
    {
        auto* p = processor.parameters.getParameter (id);
        ASSERT_NE (p, nullptr) << id;
        // The value goes to 0..1 and back. One outside the parameter's range would come back
        // clamped and differ from the preset's number.
        p->setValueNotifyingHost (p->convertTo0to1 (value));
        EXPECT_NEAR (p->convertFrom0to1 (p->getValue()), value, 1.0e-3f) << id;
    }

    EXPECT_EQ (processor.parameters.getParameter ("shape")->getCurrentValueAsText(), "66.3 %");
    EXPECT_EQ (processor.parameters.getParameter ("eq0_type")->getCurrentValueAsText(), "Low Cut");
}

// A save that cannot finish says why and where, and the preset saved before stays as it was,
// with nothing left beside it.
TEST (Presets, FailedSaveKeepsTheEarlierPresetAndSaysWhy)
{
    const struct
    {
        const char* what;
        mode_t folderMode;
        std::function<void()> prepareChild;
        const char* reason;
    } cases[] = {
        // Writes past the limit fail short with EFBIG, as on a nearly full disk.
        { "disk full", 0755, []
          {
              // By default SIGXFSZ ends the process. Once it is ignored, the write returns an
              // error that the save can report. The 9000-byte text crosses the 4096-byte limit.
              std::signal (SIGXFSZ, SIG_IGN);
              const rlimit limit { 4096, RLIM_INFINITY };
              ::setrlimit (RLIMIT_FSIZE, &limit);
          },
          "File too large" },
        // Root writes into a folder without write permission, so the child stops being root.
        { "read-only folder", 0555, []
          {
              // If the user id can't be dropped, the child leaves with code 2, because root would
              // simply write the file. _exit skips the exit handlers inherited from the test
              // process.
              if (::geteuid() == 0 && ::setuid (65534) != 0)
                  ::_exit (2);
          },
          "Permission denied" },
    };

    for (const auto& c : cases)
    {
        PresetFolder presets;
        ASSERT_TRUE (presets.folder.createDirectory());
        const auto file = getPresetFile ("Kept");
        // The earlier preset is itself larger than 4096 bytes; the parent can write it because the
        // limit is set later, in the child alone.
        const auto earlier = presetTextOfSize ("Kept", 4630);
        ASSERT_TRUE (writePresetText (file, earlier));
        // The mode changes after the first save, which needs a writable folder.
        ASSERT_EQ (::chmod (presets.folder.getFullPathName().toRawUTF8(), c.folderMode), 0);

        ForkedChild child ([&]
                           {
            c.prepareChild();
            return writePresetText (file, presetTextOfSize ("Kept", 9000)).getErrorMessage().toStdString(); });
        // The answer is collected before the folder becomes writable again; otherwise the child
        // could still be saving and succeed. The mode has to be restored for PresetFolder to
        // delete the folder.
        const auto answer = juce::String (child.answer());
        ::chmod (presets.folder.getFullPathName().toRawUTF8(), 0755);

        EXPECT_EQ (answer, "Could not write " + file.getFullPathName() + ": " + c.reason + ".") << c.what;
        EXPECT_EQ (file.loadFileAsString(), earlier) << c.what;
        // A count of 1 means that the failed save left no temporary file next to the preset.
        EXPECT_EQ (presets.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1) << c.what;
    }
}

// Two processes save one name over and over while a reader reads it: every save succeeds, and
// the reader always finds one whole preset or the other.
TEST (Presets, ConcurrentSavesOfOneNameNeverLoseIt)
{
    PresetFolder presets;
    ASSERT_TRUE (presets.folder.createDirectory());
    const auto file = getPresetFile ("Shared");
    // The two texts differ in size and shape, so a reader can tell which save it met, and a
    // mixture would be refused or carry another shape.
    const juce::String texts[] { presetTextOfSize ("Shared", 3000, 0.25), presetTextOfSize ("Shared", 6000, 0.75) };
    // The file exists before the children start, so a read that finds nothing is a real loss.
    ASSERT_TRUE (writePresetText (file, texts[0]));

    const auto saveRepeatedly = [&] (const juce::String& text)
    {
        return [&]
        {
            // Messages are gathered over all 300 saves, so an empty answer means that none failed.
            std::string failures;
            for (int i = 0; i < 300; ++i)
                if (const auto result = writePresetText (file, text); result.failed())
                    failures += result.getErrorMessage().toStdString() + "\n";
            return failures;
        };
    };
    ForkedChild first (saveRepeatedly (texts[0])), second (saveRepeatedly (texts[1]));

    int reads = 0, missing = 0, torn = 0;
    while (first.running() || second.running())
    {
        ++reads;
        const auto read = readPresetFile (file);
        // A file that is absent and one whose text is refused both count as missing here, so
        // half-written XML lands in this counter. The shapes 0.25 and 0.75 are exact in binary,
        // which makes the comparison below exact as well.
        if (! read.has_value())
            ++missing;
        else if (const auto shape = (double) read->getProperty ("shape"); shape != 0.25 && shape != 0.75)
            ++torn;
    }

    EXPECT_EQ (first.answer(), "");
    EXPECT_EQ (second.answer(), "");
    // Without a single read the two zero counts below would hold for no reason.
    EXPECT_GT (reads, 0);
    EXPECT_EQ (missing, 0) << reads << " reads";
    EXPECT_EQ (torn, 0) << reads << " reads";
    EXPECT_EQ (presets.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
    EXPECT_TRUE (readPresetFile (file).has_value());
}
