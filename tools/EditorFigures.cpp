// Figures for the editor, not a test: time from opening the editor to the page's first
// analyser draw, memory of the editor's processes, the page's own script time, and the CPU
// of the host, of its message thread and of the editor's processes while processing real-time
// audio with the editor closed, open, and open in a host window that the host has hidden.
// Run under X (xvfb-run).
//
// usage: velmora-editor-figures [--music] [script]
//   --music: the music-like signal with Shape and Compress at 50 % (the correction at work);
//            else steady pink noise at the defaults.
//   script:  run in the page before the figures are taken, to see what a part of it costs.

#include "editor/OrvaneEditor.h"
#include "plugin/OrvaneProcessor.h"
#include "tests/e2e/ForeignWindow.h"
#include "tests/e2e/TolerantXErrors.h"
#include "tests/support/TemporaryUserFolders.h"
#include "tools/MusicLikeSignal.h"
#include "tools/TestSignal.h"

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include "tests/webview/ProcessTree.h"

#include <iostream>
#include <map>
#include <optional>

namespace
{
// Plays a looped signal through the processor in 10 ms blocks every 10 ms, as a device
// callback would.
struct RealTimeAudio : juce::Thread
{
    RealTimeAudio (OrvaneProcessor& p, juce::AudioBuffer<float> loop)
        : juce::Thread ("audio"), processor (p), signal (std::move (loop)) { startThread (juce::Thread::Priority::highest); }
    ~RealTimeAudio() override { stopThread (2000); }

    void run() override
    {
        juce::AudioBuffer<float> buffer (2, 480);
        juce::MidiBuffer midi;
        int position = 0;
        auto next = juce::Time::getMillisecondCounterHiRes();
        while (! threadShouldExit())
        {
            for (int i = 0; i < buffer.getNumSamples(); ++i, position = (position + 1) % signal.getNumSamples())
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, i, signal.getSample (c, position));
            processor.processBlock (buffer, midi);
            next += 10.0;
            const auto wait = next - juce::Time::getMillisecondCounterHiRes();
            if (wait > 0)
                juce::Thread::sleep ((int) wait);
        }
    }

    OrvaneProcessor& processor;
    const juce::AudioBuffer<float> signal;
};

void setPlain (OrvaneProcessor& processor, const juce::String& id, float plain)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

// User plus system time of this whole process, so the audio thread and the message thread both
// count.
double cpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + (double) usage.ru_stime.tv_sec + usage.ru_stime.tv_usec * 1e-6;
}

// The calling thread's CPU seconds: the figures run the message loop, so this is the message thread.
double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + t.tv_nsec * 1e-9;
}

// CPU seconds of each process below ours (the web view helper and WebKit's processes), by pid.
std::map<pid_t, process::Stat> editorProcesses()
{
    std::map<pid_t, process::Stat> result;
    for (const auto& s : process::descendants (getpid()))
        result[s.pid] = s;
    return result;
}

void pump (int milliseconds) { juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds); }

// Host, message-thread and editor processes' CPU, in per cent of one core, over a few seconds
// of message loop.
struct CpuFigures
{
    double host = 0, messageThread = 0, editor = 0;
    std::map<pid_t, std::pair<juce::String, double>> perProcess;
};

CpuFigures cpuOver (int seconds)
{
    const auto wall = juce::Time::getMillisecondCounterHiRes();
    const auto self = cpuSeconds();
    const auto messageThread = threadCpuSeconds();
    const auto before = editorProcesses();
    for (auto end = wall + seconds * 1000.0; juce::Time::getMillisecondCounterHiRes() < end;)
        pump (50);
    const auto elapsed = (juce::Time::getMillisecondCounterHiRes() - wall) / 1000.0;
    CpuFigures figures;
    figures.host = 100.0 * (cpuSeconds() - self) / elapsed;
    figures.messageThread = 100.0 * (threadCpuSeconds() - messageThread) / elapsed;
    for (const auto& [pid, s] : editorProcesses())
    {
        const auto it = before.find (pid);
        const auto share = 100.0 * (s.cpuSeconds - (it != before.end() ? it->second.cpuSeconds : 0.0)) / elapsed;
        figures.perProcess[pid] = { s.name, share };
        figures.editor += share;
    }
    return figures;
}

// Evaluates a script and waits for its value (at most a few seconds).
juce::var evaluate (ovweb::WebView& view, const juce::String& script)
{
    std::optional<juce::var> value;
    bool answered = false;
    view.evaluateJavascript (script, [&] (ovweb::EvaluationResult result)
                             {
                                 answered = true;
                                 value = result.value; });
    for (const auto until = juce::Time::getMillisecondCounterHiRes() + 5000; ! answered && juce::Time::getMillisecondCounterHiRes() < until;)
        pump (5);
    return value.value_or (juce::var());
}

// Adds up the time the page's own script runs: its frame callbacks, its timers and the
// bridge's deliveries of events (the parse of the frames included).
const char* const scriptClock = R"(
(() => {
  if (window.__figuresScriptMs === undefined) {
    window.__figuresScriptMs = 0;
    const timed = (fn) => function (...args) {
      const t = performance.now();
      try { return fn.apply(this, args); } finally { window.__figuresScriptMs += performance.now() - t; }
    };
    const backend = window.__JUCE__.backend;
    backend.emitByBackend = timed(backend.emitByBackend.bind(backend));
    const frame = window.requestAnimationFrame.bind(window);
    window.requestAnimationFrame = (cb) => frame(timed(cb));
    const later = window.setTimeout.bind(window);
    window.setTimeout = (cb, ...rest) => later(typeof cb === "function" ? timed(cb) : cb, ...rest);
  }
  return window.__figuresScriptMs;
})()
)";

// Looks at direct children only and returns null when none of them is a web view.
ovweb::WebView* findWebView (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
        if (auto* view = dynamic_cast<ovweb::WebView*> (child))
            return view;
    return nullptr;
}
} // namespace

int main (int argc, char* argv[])
{
    bool music = false;
    juce::String pageScript;
    for (int i = 1; i < argc; ++i)
    {
        if (juce::String (argv[i]) == "--music")
            music = true;
        else
            pageScript = argv[i];
    }

    const TemporaryUserFolders userFolders; // the editor and its web view keep their settings there, not in the user's
    installTolerantXErrorHandler();
    juce::ScopedJuceInitialiser_GUI gui;
    {
        OrvaneProcessor processor;
        processor.prepareToPlay (48000.0, 480);
        if (music)
        {
            setPlain (processor, "shape", 50.0f);
            setPlain (processor, "compress", 50.0f);
        }
        RealTimeAudio audio (processor, music ? host::makeMusicLikeSignal (48000.0) : host::makeTestSignal (48000.0, 10.0));
        std::cout << "signal: " << (music ? "music-like, Shape 50 %, Compress 50 %" : "steady pink noise, defaults") << std::endl;

        const auto closed = cpuOver (10);
        std::cout << "editor closed: host CPU " << closed.host << " %, message thread " << closed.messageThread << " % of one core" << std::endl;

        // Inside a window of the host's own, as a DAW shows it.
        const int width = 1088;
        ForeignWindow window (width, width * 760 / 1280);
        const auto opened = juce::Time::getMillisecondCounterHiRes();
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        editor->setVisible (true);
        editor->addToDesktop (0, (void*) window.handle());
        auto* view = findWebView (*editor);

        const auto draws = [view]
        { return (int) evaluate (*view, "window.__velmoraDraws || 0"); };
        double drawnAt = -1;
        while (view != nullptr && drawnAt < 0 && juce::Time::getMillisecondCounterHiRes() - opened < 30000)
            if (draws() > 0)
                drawnAt = juce::Time::getMillisecondCounterHiRes();
        std::cout << "open to first analyser draw: " << (drawnAt < 0 ? -1.0 : drawnAt - opened) << " ms" << std::endl;
        if (view == nullptr || drawnAt < 0)
            return 1;

        if (pageScript.isNotEmpty())
            evaluate (*view, pageScript);
        pump (3000);
        evaluate (*view, scriptClock);
        const auto scriptBefore = (double) evaluate (*view, scriptClock);
        const auto drawsBefore = draws();
        const auto from = juce::Time::getMillisecondCounterHiRes();
        const auto open = cpuOver (10);
        const auto perSecond = 1000.0 / (juce::Time::getMillisecondCounterHiRes() - from);
        const auto scriptMs = (double) evaluate (*view, scriptClock) - scriptBefore;
        const auto drawsOpen = draws() - drawsBefore;
        std::cout << "editor open: host CPU " << open.host << " %, message thread " << open.messageThread << " % (+"
                  << open.messageThread - closed.messageThread << "), editor processes " << open.editor << " % of one core" << std::endl;
        std::cout << "page script: " << scriptMs * perSecond << " ms per second; analyser drawn " << drawsOpen * perSecond << " times a second" << std::endl;

        const auto memory = process::memoryOfTree (getpid());
        for (const auto& [pid, share] : open.perProcess)
            std::cout << "  " << share.first << " (" << pid << "): CPU " << share.second << " %, RSS "
                      << process::kilobytes (juce::File ("/proc/" + juce::String (pid) + "/status").loadFileAsString(), "VmRSS:") / 1024 << " MiB" << std::endl;
        std::cout << "editor processes RSS total: " << memory.rssKb / 1024 << " MiB (PSS " << memory.pssKb / 1024 << " MiB); host RSS "
                  << process::kilobytes (juce::File ("/proc/self/status").loadFileAsString(), "VmRSS:") / 1024 << " MiB" << std::endl;

        // The host hides its window with the editor still in it; the editor is told nothing.
        window.setShown (false);
        pump (1000);
        const auto hidden = cpuOver (10);
        std::cout << "editor hidden: host CPU " << hidden.host << " %, message thread " << hidden.messageThread << " % (+"
                  << hidden.messageThread - closed.messageThread << "), editor processes " << hidden.editor << " % of one core" << std::endl;

        const auto drawsHidden = draws();
        const auto shownAt = juce::Time::getMillisecondCounterHiRes();
        window.setShown (true);
        double caughtUp = -1;
        while (caughtUp < 0 && juce::Time::getMillisecondCounterHiRes() - shownAt < 10000)
            if (draws() > drawsHidden)
                caughtUp = juce::Time::getMillisecondCounterHiRes() - shownAt;
        std::cout << "shown again to the next analyser draw: " << caughtUp << " ms" << std::endl;
        editor.reset();
    }
    return 0;
}
