// Figures for the editor, not a test: time from opening the editor to the page's first
// analyser draw, memory of the editor's processes, and the host's CPU while processing
// real-time audio with the editor closed and open. Run under X (xvfb-run).

#include "editor/OrvaneEditor.h"
#include "plugin/OrvaneProcessor.h"
#include "tests/e2e/TolerantXErrors.h"

#include <sys/resource.h>
#include <unistd.h>

#include <iostream>

namespace
{
// Processes one 10 ms block of stereo noise every 10 ms, as a device callback would.
struct RealTimeAudio : juce::Thread
{
    // The thread starts processing at once, so the processor must already be prepared when this
    // object is built.
    explicit RealTimeAudio (OrvaneProcessor& p)
        : juce::Thread ("audio"), processor (p) { startThread (juce::Thread::Priority::highest); }
    // Asks run() to leave its loop and waits up to two seconds for it, so that processBlock is no
    // longer called once the processor goes away.
    ~RealTimeAudio() override { stopThread (2000); }

    void run() override
    {
        juce::AudioBuffer<float> buffer (2, 480);
        juce::MidiBuffer midi;
        juce::Random random (3);
        auto next = juce::Time::getMillisecondCounterHiRes();
        while (! threadShouldExit())
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (c, i, 0.2f * (random.nextFloat() * 2.0f - 1.0f));
            processor.processBlock (buffer, midi);
            // The deadline moves by a fixed 10 ms (480 samples at 48 kHz) instead of being taken
            // from the current time, so truncated sleeps do not add up to drift. After a late
            // block the wait is negative and the next block follows at once until the schedule is
            // caught up.
            next += 10.0;
            const auto wait = next - juce::Time::getMillisecondCounterHiRes();
            if (wait > 0)
                juce::Thread::sleep ((int) wait);
        }
    }

    OrvaneProcessor& processor;
};

// User plus system time of this whole process, so the audio thread and the message thread both
// count.
double cpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + (double) usage.ru_stime.tv_sec + usage.ru_stime.tv_usec * 1e-6;
}

// Takes the text after the colon: "VmRSS:   1234 kB" gives "1234 kB". A process that has ended or
// a key that is absent gives an empty string, which callers read as 0.
juce::String statusField (int pid, const juce::String& key)
{
    for (const auto& line : juce::StringArray::fromLines (juce::File ("/proc/" + juce::String (pid) + "/status").loadFileAsString()))
        if (line.startsWith (key + ":"))
            return line.fromFirstOccurrenceOf (":", false, false).trim();
    return {};
}

// Every process below ours: the web view helper and the engine processes it starts.
juce::Array<int> descendants (int root)
{
    // The list grows while it is walked: a child found for one entry is appended and later
    // searched for children of its own, so grandchildren are reached too. The root only seeds the
    // search and is removed at the end.
    juce::Array<int> found { root };
    for (int i = 0; i < found.size(); ++i)
        for (const auto& dir : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
            if (dir.getFileName().containsOnly ("0123456789") && statusField (dir.getFileName().getIntValue(), "PPid").getIntValue() == found[i])
                found.addIfNotAlreadyThere (dir.getFileName().getIntValue());
    found.remove (0);
    return found;
}

// CPU seconds (user + system) of one process from /proc/<pid>/stat.
double processCpuSeconds (int pid)
{
    // The process name stands in parentheses and may itself hold spaces or brackets, so splitting
    // starts after the last closing one. An unreadable file leaves too few fields and counts as 0.
    const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
    const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), true);
    return fields.size() > 13 ? (fields[11].getDoubleValue() + fields[12].getDoubleValue()) / (double) sysconf (_SC_CLK_TCK) : 0.0;
}

// Covers the processes alive at the moment of the call; one that starts between two calls brings
// all its time into the second sum.
double childrenCpuSeconds()
{
    double total = 0;
    for (auto pid : descendants (getpid()))
        total += processCpuSeconds (pid);
    return total;
}

void pump (int milliseconds) { juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds); }

// Host and helper CPU, in per cent of one core, over a few seconds of message loop.
std::pair<double, double> cpuOver (int seconds)
{
    // Both CPU counters are cumulative, so the load is the difference between two readings over
    // the measured wall time, not the requested one, since the last pump may overshoot. Half a CPU
    // second over 10 s gives 5 %; work on several cores can exceed 100 %.
    const auto wall = juce::Time::getMillisecondCounterHiRes();
    const auto self = cpuSeconds();
    const auto children = childrenCpuSeconds();
    for (auto end = wall + seconds * 1000.0; juce::Time::getMillisecondCounterHiRes() < end;)
        pump (50);
    const auto elapsed = (juce::Time::getMillisecondCounterHiRes() - wall) / 1000.0;
    return { 100.0 * (cpuSeconds() - self) / elapsed, 100.0 * (childrenCpuSeconds() - children) / elapsed };
}

// Looks at direct children only and returns null when none of them is a web view.
ovweb::WebView* findWebView (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
        if (auto* view = dynamic_cast<ovweb::WebView*> (child))
            return view;
    return nullptr;
}
} // namespace

int main()
{
    installTolerantXErrorHandler();
    juce::ScopedJuceInitialiser_GUI gui;
    {
        // Declaration order matters: on leaving the block the audio thread stops before the
        // processor it uses is destroyed, and both go before JUCE shuts down.
        OrvaneProcessor processor;
        processor.prepareToPlay (48000.0, 480);
        RealTimeAudio audio (processor);

        const auto closed = cpuOver (10);
        std::cout << "editor closed: host CPU " << closed.first << " % of one core" << std::endl;

        // The clock starts before createEditor, so building the editor and its window is part of
        // the figure.
        const auto opened = juce::Time::getMillisecondCounterHiRes();
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        editor->setVisible (true);
        auto* view = findWebView (*editor);

        double drawnAt = -1;
        // Polls the page's draw counter until it is above zero or 30 s have passed. The "|| 0"
        // yields a number while the page has not set the counter yet, and pumping the message loop
        // lets the answer arrive. The time is taken on the answer, so it includes the query's own
        // delay.
        while (view != nullptr && drawnAt < 0 && juce::Time::getMillisecondCounterHiRes() - opened < 30000)
        {
            bool answered = false;
            view->evaluateJavascript ("window.__velmoraDraws || 0", [&] (ovweb::EvaluationResult result)
                                      {
                                          answered = true;
                                          if (result.value.has_value() && (int) *result.value > 0)
                                              drawnAt = juce::Time::getMillisecondCounterHiRes(); });
            while (! answered && juce::Time::getMillisecondCounterHiRes() - opened < 30000)
                pump (5);
        }
        // Prints -1 when there was no web view or no draw within the limit.
        std::cout << "open to first analyser draw: " << (drawnAt < 0 ? -1.0 : drawnAt - opened) << " ms" << std::endl;

        // Lets the start-up work die down so that it does not raise the open-editor load.
        pump (3000);
        const auto open = cpuOver (10);
        std::cout << "editor open: host CPU " << open.first << " %, editor processes " << open.second << " % of one core" << std::endl;

        long totalKb = 0;
        for (auto pid : descendants (getpid()))
        {
            const auto rss = statusField (pid, "VmRSS");
            // Reads the leading number of a text such as "1234 kB". Pages shared between processes
            // count once in each, so the total can exceed the memory really in use.
            totalKb += rss.getLargeIntValue();
            std::cout << "  " << statusField (pid, "Name") << " (" << pid << "): RSS " << rss << std::endl;
        }
        std::cout << "editor processes RSS total: " << totalKb / 1024 << " MiB; host RSS " << statusField (getpid(), "VmRSS") << std::endl;
        editor.reset();
    }
    return 0;
}
