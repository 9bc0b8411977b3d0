// The built bundle's editor at a host content scale, as a host on a scaled desktop shows it:
// the host sets the VST3 view's content scale, the page reports what it sees (innerWidth,
// devicePixelRatio, the size label and menu), and this program checks it from outside: window
// sizes, where the page is drawn (a screenshot) and where clicks land (real pointer events at
// screen coordinates, read back as parameter changes in the host).
// --taller leaves the host's window a pixel taller than the editor's size before --then.
//
// usage: host_editor_scaled <bundle.vst3> <content scale> <work folder> [--table] [--taller] [--then <new scale>] [--font-dpi <dpi>]

#include "../support/CheckLog.h"
#include "PluginHost.h"
#include "TolerantXErrors.h"
#include "XSettingsOwner.h"

#include <iostream>
#include <regex>

namespace
{
juce::String run (const juce::StringArray& command)
{
    juce::ChildProcess process;
    if (! process.start (command))
        return {};
    auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (20000);
    return output;
}

// The helper's window (its X class is the helper's name) in screen pixels, from the X tree
// under the host's window, where each line reads "0x... name: (class)  WxH+x+y  +X+Y".
juce::Rectangle<int> helperWindowUnder (juce::uint64 window)
{
    const std::regex geometry (R"((\d+)x(\d+)[+-]+\d+[+-]+\d+\s+\+(-?\d+)\+(-?\d+))");
    const auto lines = juce::StringArray::fromLines (run ({ "xwininfo", "-tree", "-id", juce::String (window) }));
    for (const auto& line : lines)
    {
        std::smatch m;
        const auto text = line.toStdString();
        if (line.contains ("\"velmora-webview\"") && std::regex_search (text, m, geometry))
            return { std::stoi (m[3]), std::stoi (m[4]), std::stoi (m[1]), std::stoi (m[2]) };
    }
    return {};
}

bool drawn (const juce::Image& image, juce::Rectangle<int> strip)
{
    // A blank band is the background colour alone; the page draws text, lines and panels there.
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    int other = 0, total = 0;
    for (int y = strip.getY(); y < strip.getBottom(); ++y)
        for (int x = strip.getX(); x < strip.getRight(); ++x, ++total)
            if (pixels.getPixelColour (x, y).getARGB() != 0xff0a0e12)
                ++other;
    return total > 0 && other * 10 > total;
}

juce::var readReport (const juce::File& file)
{
    return file.existsAsFile() ? juce::JSON::parse (file) : juce::var();
}

juce::Point<int> screenPoint (juce::Rectangle<int> page, const juce::var& rect, double pagePixel)
{
    const double x = (double) rect["x"] + (double) rect["width"] / 2.0;
    const double y = (double) rect["y"] + (double) rect["height"] / 2.0;
    return { page.getX() + juce::roundToInt (x * pagePixel), page.getY() + juce::roundToInt (y * pagePixel) };
}

void pointer (juce::Point<int> at, const juce::String& button)
{
    run ({ "xdotool", "mousemove", "--sync", juce::String (at.x), juce::String (at.y), "click", button });
    host::pumpMessages (600);
}
// What the screen shows of the page in the helper's window: a screenshot, and real pointer
// events where the page's report puts Bypass and Shape's read-out (pagePixel: screen pixels
// per page pixel of that report).
struct OnScreen
{
    juce::Rectangle<int> page;
    bool fills = false, bypassHit = false, readoutHit = false;
};

OnScreen lookAt (juce::AudioProcessorEditor& window, juce::AudioProcessor& plugin, const juce::var& view, double pagePixel, const juce::File& shot)
{
    OnScreen seen;
    seen.page = helperWindowUnder ((juce::uint64) (juce::pointer_sized_uint) window.getPeer()->getNativeHandle());
    const auto& page = seen.page;

    run ({ "import", "-window", "root", shot.getFullPathName() });
    const auto image = juce::ImageFileFormat::loadFrom (shot);
    const int band = juce::jmax (4, page.getHeight() / 40);
    seen.fills = image.isValid() && drawn (image, page.withTop (page.getBottom() - band).getIntersection (image.getBounds()))
                 && drawn (image, page.withLeft (page.getRight() - band).getIntersection (image.getBounds()));

    auto* bypass = host::findParameter (plugin, "bypass");
    auto* shape = host::findParameter (plugin, "shape");
    const float bypassBefore = bypass->getValue();
    pointer (screenPoint (page, view["bypass"], pagePixel), "1");
    seen.bypassHit = ! juce::approximatelyEqual (bypass->getValue(), bypassBefore);
    const float shapeBefore = shape->getValue();
    pointer (screenPoint (page, view["shapeReadout"], pagePixel), "4");
    seen.readoutHit = shape->getValue() > shapeBefore;
    return seen;
}

void checkOnScreen (const OnScreen& seen, juce::Rectangle<int> physical, const juce::String& shot)
{
    // Where no whole editor size rounds to the window's, the page may pass its edge by a pixel.
    const auto covers = [] (int page, int window)
    { return page >= window && page <= window + 1; };
    check (covers (seen.page.getWidth(), physical.getWidth()) && covers (seen.page.getHeight(), physical.getHeight()),
           "the helper's window covers the whole window: " + seen.page.toString() + " in " + physical.toString());
    check (seen.fills, "the page fills the window, no blank band at the bottom or right: " + shot);
    check (seen.bypassHit, "a click on Bypass's screen position flips it");
    check (seen.readoutHit, "the wheel over Shape's read-out turns Shape");
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 4)
    {
        std::cerr << "usage: host_editor_scaled <bundle.vst3> <content scale> <work folder> [--table] [--taller] [--then <new scale>] [--font-dpi <dpi>]" << std::endl;
        return 2;
    }
    const juce::File bundle { juce::String (argv[1]) };
    const float scale = juce::String (argv[2]).getFloatValue();
    const juce::File work { juce::String (argv[3]) };
    bool table = false;
    bool taller = false;
    float rescale = 0.0f;
    int fontDpi = 0;
    for (int i = 4; i < argc; ++i)
    {
        const juce::String option (argv[i]);
        if (option == "--table")
            table = true;
        else if (option == "--taller")
            taller = true;
        else if (option == "--then" && i + 1 < argc)
            rescale = juce::String (argv[++i]).getFloatValue();
        else if (option == "--font-dpi" && i + 1 < argc)
            fontDpi = juce::String (argv[++i]).getIntValue();
    }

    // The page's self-test writes its report here; presets and settings stay in the work folder.
    work.deleteRecursively();
    work.createDirectory();
    const auto report = work.getChildFile ("report.json");
    setenv ("VELMORA_SELFTEST", report.getFullPathName().toRawUTF8(), 1);
    setenv ("HOME", work.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", work.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_DATA_HOME", work.getChildFile ("data").getFullPathName().toRawUTF8(), 1);
    setenv ("VELMORA_PRESET_DIR", work.getChildFile ("presets").getFullPathName().toRawUTF8(), 1);

    installTolerantXErrorHandler();
    // A desktop's font DPI, which WebKit turns into a zoom of its own.
    if (fontDpi > 0 && ! announceFontDpi (fontDpi))
    {
        std::cout << "FAIL could not announce the font DPI" << std::endl;
        return 1;
    }
    juce::ScopedJuceInitialiser_GUI gui;
    {
        juce::String error;
        auto loaded = host::loadVst3 (bundle, 48000.0, 512, error);
        if (loaded.instance == nullptr)
        {
            std::cout << "FAIL could not load the bundle: " << error << std::endl;
            return 1;
        }
        std::unique_ptr<juce::AudioProcessorEditor> window (loaded.instance->createEditorIfNeeded());
        if (window == nullptr)
        {
            std::cout << "FAIL the plug-in gave no editor" << std::endl;
            return 1;
        }
        // The host's window takes the view's size in physical pixels; the view gets the scale.
        window->setScaleFactor (scale);
        window->addToDesktop (0);
        window->setTopLeftPosition (0, 0);
        window->setVisible (true);

        const auto deadline = juce::Time::getMillisecondCounter() + 120000;
        while (! report.existsAsFile() && juce::Time::getMillisecondCounter() < deadline)
            host::pumpMessages (500);
        host::pumpMessages (1500);

        const auto view = readReport (report)["view"];
        check (view.isObject(), "the page reported what it sees");
        if (! view.isObject())
            return 1;

        const auto physical = window->getScreenBounds();
        const double dpr = view["devicePixelRatio"];
        const int innerWidth = view["innerWidth"];
        const int innerHeight = view["innerHeight"];
        const int hostWidth = view["hostWidth"];
        const int base = view["baseWidth"];
        const auto label = view["label"].toString();
        const auto menu = view["menuCurrent"].toString();
        const auto shot = work.getChildFile ("screen.png");
        // Window pixels per page pixel as the page counts them: devicePixelRatio alone misses
        // the zoom WebKit applies for the desktop's font DPI.
        const double zoom = (double) view["nativeZoom"] > 0.0 ? (double) view["nativeZoom"] : 1.0;
        const double pagePixel = zoom * scale;
        const auto seen = lookAt (*window, *loaded.instance, view, pagePixel, shot);
        const auto& page = seen.page;

        const int logicalWidth = juce::roundToInt (physical.getWidth() / scale);
        const auto expectedLabel = juce::String (juce::roundToInt (100.0 * logicalWidth / juce::jmax (1, base))) + "%";

        if (table)
            std::cout << "| " << scale << " | " << logicalWidth << " x " << juce::roundToInt (physical.getHeight() / scale)
                      << " | " << physical.getWidth() << " x " << physical.getHeight()
                      << " | " << page.getWidth() << " x " << page.getHeight()
                      << " | " << innerWidth << " x " << innerHeight << " | " << dpr
                      << " | " << label << " | " << menu
                      << " | " << (seen.readoutHit ? "hit" : "MISS") << " | " << (seen.bypassHit ? "hit" : "MISS")
                      << " | " << (seen.fills ? "fills" : "BLANK BAND") << " |" << std::endl;

        checkOnScreen (seen, physical, shot.getFullPathName());

        // Some hosts (Ardour) round the window up by a pixel more than the editor's size at the
        // scale (808.5 to 810): the page still covers all of it, no line of background below it.
        // At 1 the editor takes such a size as a resize of its own.
        if (! juce::approximatelyEqual (scale, 1.0f))
        {
            window->setSize (window->getWidth(), window->getHeight() + 1);
            host::pumpMessages (1500);
            const auto shotRounded = work.getChildFile ("screen-rounded.png");
            checkOnScreen (lookAt (*window, *loaded.instance, view, pagePixel, shotRounded), window->getScreenBounds(), shotRounded.getFullPathName());
            if (! taller)
            {
                window->setSize (physical.getWidth(), physical.getHeight());
                host::pumpMessages (500);
            }
        }
        check (std::abs (innerWidth * pagePixel - page.getWidth()) <= 2 && std::abs (innerHeight * pagePixel - page.getHeight()) <= 2,
               "the page spans the helper's window: " + juce::String (innerWidth) + " x " + juce::String (innerHeight) + " at " + juce::String (pagePixel));
        check (std::abs (hostWidth - logicalWidth) <= 1, "the page counts the editor's own width: " + juce::String (hostWidth) + " for " + juce::String (logicalWidth) + " (zoom " + juce::String (zoom) + ")");
        check (label == expectedLabel && label == "100%", "a new window reads 100 %: " + label);
        check (menu == "100 %", "the size menu marks 100 %: \"" + menu + "\"");
        check ((int) view["canvas"]["width"] >= juce::roundToInt ((double) view["canvas"]["cssWidth"] * dpr) - 1,
               "the analyser's backing store is at the device pixel ratio: " + view["canvas"]["width"].toString());

        // The host moves to a display of another scale while the editor is open: the size the
        // self-test chose stays in the editor's pixels, and the page follows on screen.
        if (rescale > 0.0f)
        {
            window->setScaleFactor (rescale);
            host::pumpMessages (3000);
            const auto after = window->getScreenBounds();
            const auto shotAfter = work.getChildFile ("screen-rescaled.png");
            const auto seenAfter = lookAt (*window, *loaded.instance, view, pagePixel * after.getWidth() / juce::jmax (1, physical.getWidth()), shotAfter);
            std::cout << "rescaled to " << rescale << ": " << after.getWidth() << " x " << after.getHeight() << ", helper " << seenAfter.page.getWidth() << " x " << seenAfter.page.getHeight() << std::endl;
            check (after.getWidth() == juce::roundToInt (logicalWidth * rescale),
                   "after a new scale the editor keeps its width of " + juce::String (logicalWidth) + ": " + after.toString());
            checkOnScreen (seenAfter, after, shotAfter.getFullPathName());
        }

        // The size is remembered in the editor's pixels: the next editor at this scale opens
        // the same on screen.
        const auto lastScale = rescale > 0.0f ? rescale : scale;
        const auto shown = window->getScreenBounds().getWidth();
        window.reset();
        host::pumpMessages (300);
        window.reset (loaded.instance->createEditorIfNeeded());
        window->setScaleFactor (lastScale);
        window->addToDesktop (0);
        window->setVisible (true);
        host::pumpMessages (1500);
        check (window->getScreenBounds().getWidth() == shown,
               "the next editor at " + juce::String (lastScale) + " opens at the same " + juce::String (shown) + " px: " + window->getScreenBounds().toString());

        window.reset();
        loaded.instance.reset();
        host::pumpMessages (300);
    }
    std::cout << (failures == 0 ? "scaled editor passed" : "scaled editor FAILED") << std::endl;
    return failures == 0 ? 0 : 1;
}
