/*
 * Tests relays and parameter attachments against real JUCE parameters, with a FakeTransport in the
 * page's place. Fixture builds one plug-in with a slider, a toggle and a choice. A test acts as
 * the page through page(), as the host by setting a parameter on the message thread, or as
 * automation through setOnAudioThread(), and then reads received(). Changes made on the message
 * thread are sent at once; those from another thread wait until runMessageThread() lets the loop
 * run. The fake keeps all it was sent, so tests clear it where only later events count.
 */
#include "FakeTransport.h"
#include "support/AllocationCounter.h"
#include "support/ScopedLocale.h"

#include "editor/webview/Json.h"
#include "editor/webview/WebParameterAttachments.h"
#include "editor/webview/WebView.h"

#include <gtest/gtest.h>

#include <thread>

using namespace ovweb;

namespace
{
// The least a processor needs in order to own parameters; it has no buses and plays nothing.
struct Processor : juce::AudioProcessor
{
    Processor()
        : juce::AudioProcessor (BusesProperties()) {}
    const juce::String getName() const override { return "p"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

// `choices` has to be at least 2 for the tests that spread the indices over 0 to 1, as they divide
// by choices - 1.
juce::AudioProcessorValueTreeState::ParameterLayout layout (int choices)
{
    juce::StringArray names;
    for (int i = 0; i < choices; ++i)
        names.add ("c" + juce::String (i));
    juce::AudioProcessorValueTreeState::ParameterLayout l;
    // From -12 to 12 in steps of 0.5, without skew. The tests count on this for snapping, for
    // clamping and for the 49 steps the page is told.
    l.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID ("gain", 1), "Gain", juce::NormalisableRange<float> (-12.0f, 12.0f, 0.5f, 1.0f), 0.0f, juce::AudioParameterFloatAttributes().withLabel ("dB")));
    l.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID ("on", 1), "On", false));
    l.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID ("mode", 1), "Mode", names, 0));
    return l;
}

// Counts the gestures the host is told about, for all parameters together.
struct Host : juce::AudioProcessorListener
{
    int gestureBegins = 0, gestureEnds = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestureBegins; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++gestureEnds; }
};

// One plug-in, one page: the relays and attachments as an editor builds them.
struct Fixture
{
    explicit Fixture (int choices = 3)
        : state (processor, &undo, "state", layout (choices))
    {
        processor.addListener (&host);
        // Copying the state makes it write changed parameter values into its tree, which is where
        // the undo manager records them; otherwise that waits for the state's own timer. The copy
        // itself isn't needed.
        auto flush = [this]
        { (void) state.copyState(); };
        gainAttachment = std::make_unique<WebSliderParameterAttachment> (param ("gain"), gain, &undo, flush);
        onAttachment = std::make_unique<WebToggleButtonParameterAttachment> (param ("on"), on, &undo, flush);
        modeAttachment = std::make_unique<WebComboBoxParameterAttachment> (param ("mode"), mode, &undo, flush);
        // The view comes last, as its options are taken from the relays, and building it sets
        // `fake`.
        view = std::make_unique<WebView> (withFake (Options {}.withNativeIntegrationEnabled().withOptionsFrom (gain).withOptionsFrom (on).withOptionsFrom (mode), fake));
        fake->start();
        // Drops whatever starting the view sent, so that each test begins with nothing received.
        fake->sent.clear();
    }

    // The host is declared after the processor and so destroyed before it; the processor must not
    // keep a pointer to it.
    ~Fixture() { processor.removeListener (&host); }

    // The id has to be one from layout(), as the pointer is not checked.
    juce::RangedAudioParameter& param (const char* id) { return *state.getParameter (id); }

    // As a host's automation arrives: on another thread. Returns the allocations it made.
    long setOnAudioThread (const char* id, std::initializer_list<float> plainValues)
    {
        // Stays -1 if the thread never gets to its end, which no test takes for zero allocations.
        long allocations = -1;
        std::thread audio ([&]
                           {
            // Made inside the thread, so that starting the thread is not counted.
            const testsupport::AllocationCounter counter;
            // The values are in the parameter's own units, while the host's call takes 0 to 1: for
            // the gain, 0 becomes 0.5.
            for (const auto v : plainValues)
                param (id).setValueNotifyingHost (param (id).convertTo0to1 (v));
            allocations = counter.count(); });
        // Once joined, the thread has made all its changes, and the message loop has not run in
        // between.
        audio.join();
        return allocations;
    }

    // Long enough for an update left by another thread to be picked up and sent.
    static void runMessageThread() { juce::MessageManager::getInstance()->runDispatchLoopUntil (150); }

    // The payload is pasted in as JSON, so a string in it needs its own quotes.
    void page (const char* relayEventId, const std::string& payload)
    {
        fake->post (R"({"eventId":")" + std::string (relayEventId) + R"(","payload":)" + payload + "}");
    }

    // The events the page received, as { eventId, payload }.
    std::vector<std::pair<juce::String, juce::var>> received() const
    {
        std::vector<std::pair<juce::String, juce::var>> events;
        // The parse result is used unchecked: an event that isn't valid JSON is a failure of the
        // code under test. The order is the order of sending.
        for (const auto& event : fake->ofType ("emit"))
            events.emplace_back (event.header["event"].toString(), *Json::parse (juce::String::fromUTF8 (event.body.data(), (int) event.body.size())));
        return events;
    }

    // The order of the members matters, because they are destroyed from last to first: the view
    // goes before the relays it was built with, the attachments before their relays, parameters
    // and undo manager, and the state before the processor.
    Processor processor;
    juce::UndoManager undo;
    juce::AudioProcessorValueTreeState state;
    Host host;
    WebSliderRelay gain { "gain" };
    WebToggleButtonRelay on { "on" };
    WebComboBoxRelay mode { "mode" };
    std::unique_ptr<WebSliderParameterAttachment> gainAttachment;
    std::unique_ptr<WebToggleButtonParameterAttachment> onAttachment;
    std::unique_ptr<WebComboBoxParameterAttachment> modeAttachment;
    FakeTransport* fake = nullptr;
    std::unique_ptr<WebView> view;
};
} // namespace

TEST (WebRelays, TheInitialUpdateDescribesTheParameterThenItsValue)
{
    Fixture f;
    f.param ("gain").setValueNotifyingHost (f.param ("gain").convertTo0to1 (3.0f));
    // Setting the gain has already sent its own valueChanged, which would shift the indices below.
    f.fake->sent.clear();

    // Each request is answered by two events, the properties and then the value, so the slider has
    // events 0 and 1, the choice 2 and 3, the toggle 4 and 5.
    f.page ("__juce__slidergain", R"({"eventType":"requestInitialUpdate"})");
    f.page ("__juce__comboBoxmode", R"({"eventType":"requestInitialUpdate"})");
    f.page ("__juce__toggleon", R"({"eventType":"requestInitialUpdate"})");

    const auto events = f.received();
    ASSERT_EQ (events.size(), 6u);
    const auto& props = events[0].second;
    EXPECT_EQ (events[0].first, "__juce__slidergain");
    EXPECT_EQ (props["eventType"].toString(), "propertiesChanged");
    EXPECT_EQ ((double) props["start"], -12.0);
    EXPECT_EQ ((double) props["end"], 12.0);
    EXPECT_EQ ((double) props["skew"], 1.0);
    EXPECT_EQ (props["name"].toString(), "Gain");
    EXPECT_EQ (props["label"].toString(), "dB");
    // From -12 to 12 is 24, which is 48 steps of 0.5 and so 49 positions.
    EXPECT_EQ ((int) props["numSteps"], 49);
    EXPECT_EQ ((double) props["interval"], 0.5);
    EXPECT_EQ ((int) props["parameterIndex"], 0);
    // The slider's value is in the parameter's units; the choice sends its normalised value and
    // the toggle a boolean.
    EXPECT_EQ (Json::write (events[1].second), R"({"eventType":"valueChanged","value":3})");

    EXPECT_EQ (Json::write (events[2].second["choices"]), R"(["c0","c1","c2"])");
    EXPECT_EQ (Json::write (events[3].second), R"({"eventType":"valueChanged","value":0})");
    EXPECT_EQ (events[4].second["name"].toString(), "On");
    EXPECT_FALSE (events[4].second.hasProperty ("choices"));
    EXPECT_EQ (Json::write (events[5].second), R"({"eventType":"valueChanged","value":false})");
}

TEST (WebRelays, OneDragFromThePageIsOneUndoStepAndOneHostGesture)
{
    Fixture f;
    // The first drag passes 1 and 2.5 and ends on 4; the second sends -6 three times.
    for (int drag = 0; drag < 2; ++drag)
    {
        f.page ("__juce__slidergain", R"({"eventType":"sliderDragStarted"})");
        for (const auto* v : { "1", "2.5", "4" })
            f.page ("__juce__slidergain", std::string (R"({"eventType":"valueChanged","value":)") + (drag == 0 ? v : "-6") + "}");
        f.page ("__juce__slidergain", R"({"eventType":"sliderDragEnded"})");
    }

    EXPECT_EQ (f.host.gestureBegins, 2);
    EXPECT_EQ (f.host.gestureEnds, 2);
    EXPECT_FLOAT_EQ (f.param ("gain").convertFrom0to1 (f.param ("gain").getValue()), -6.0f);

    // One undo goes from -6 straight to 4 and the next from 4 to 0. A step for each value would
    // stop at 2.5 on the way, and something would be left to undo at the end.
    ASSERT_TRUE (f.undo.undo());
    EXPECT_FLOAT_EQ (f.param ("gain").convertFrom0to1 (f.param ("gain").getValue()), 4.0f);
    ASSERT_TRUE (f.undo.undo());
    EXPECT_FLOAT_EQ (f.param ("gain").convertFrom0to1 (f.param ("gain").getValue()), 0.0f);
    EXPECT_FALSE (f.undo.canUndo());
}

TEST (WebRelays, ThePageGetsBackOnlyWhatTheParameterChanged)
{
    // Echoes of a drag's own values would arrive after the page's newer ones and pull it back.
    Fixture f;
    f.page ("__juce__slidergain", R"({"eventType":"sliderDragStarted"})");
    for (const auto* v : { "1", "2.5", "4" })
        f.page ("__juce__slidergain", std::string (R"({"eventType":"valueChanged","value":)") + v + "}");
    // All three values lie on the 0.5 grid, so the parameter took them as they were and there is
    // nothing to tell the page.
    EXPECT_EQ (f.received().size(), 0u);
    EXPECT_FLOAT_EQ (f.param ("gain").convertFrom0to1 (f.param ("gain").getValue()), 4.0f);

    // Off the grid: 2.3 snaps to 2.5, so the page has to be corrected. The 40 after it is cut to
    // the top of the range, 12.
    f.page ("__juce__slidergain", R"({"eventType":"valueChanged","value":2.3})");
    f.page ("__juce__slidergain", R"({"eventType":"valueChanged","value":40})");
    f.page ("__juce__slidergain", R"({"eventType":"sliderDragEnded"})");
    const auto events = f.received();
    ASSERT_EQ (events.size(), 2u);
    EXPECT_EQ (Json::write (events[0].second), R"({"eventType":"valueChanged","value":2.5})");
    EXPECT_EQ (Json::write (events[1].second), R"({"eventType":"valueChanged","value":12})");
}

TEST (WebRelays, ChangesFromElsewhereComeBackToThePage)
{
    Fixture f;
    f.param ("gain").setValueNotifyingHost (f.param ("gain").convertTo0to1 (-3.5f));
    f.param ("on").setValueNotifyingHost (1.0f);
    // Normalised, so 1 is the last of the three choices, index 2, and it is sent as 1 too.
    f.param ("mode").setValueNotifyingHost (1.0f);

    // Read without running the message loop, since changes made on this thread go out at once.
    const auto events = f.received();
    ASSERT_EQ (events.size(), 3u);
    EXPECT_EQ (Json::write (events[0].second), R"({"eventType":"valueChanged","value":-3.5})");
    EXPECT_EQ (Json::write (events[1].second), R"({"eventType":"valueChanged","value":true})");
    EXPECT_EQ (Json::write (events[2].second), R"({"eventType":"valueChanged","value":1})");

    // A value the page already shows is not set again.
    f.page ("__juce__slidergain", R"({"eventType":"valueChanged","value":-3.5})");
    // Still the same three: the parameter already has -3.5, so the page's message brings no fourth
    // event.
    EXPECT_EQ (f.received().size(), 3u);
}

TEST (WebRelays, AutomationReachesThePageFromTheMessageThreadWithItsNewestValue)
{
    struct Case
    {
        const char* id;
        std::initializer_list<float> values;
        const char* event;
    };
    // Several values in a row must end in one event with the last. For the mode these are indices:
    // of three choices, 1 is 0.5 and 2 is 1, so the page gets 1.
    for (const auto& c : { Case { "gain", { 1.0f, -7.5f, 2.0f }, R"({"eventType":"valueChanged","value":2})" },
                           Case { "on", { 1.0f }, R"({"eventType":"valueChanged","value":true})" },
                           Case { "mode", { 1.0f, 2.0f }, R"({"eventType":"valueChanged","value":1})" } })
    {
        Fixture f;
        // The audio thread only leaves a flag: nothing is allocated there, nothing sent from it.
        EXPECT_EQ (f.setOnAudioThread (c.id, c.values), 0) << c.id;
        // Checked before the loop runs, when an event could only have come from the audio thread.
        EXPECT_EQ (f.received().size(), 0u) << c.id;

        Fixture::runMessageThread();
        const auto events = f.received();
        ASSERT_EQ (events.size(), 1u) << c.id;
        EXPECT_EQ (Json::write (events[0].second), c.event) << c.id;
    }
}

TEST (WebRelays, ThePageEndsOnTheParametersLastValueWhicheverThreadSetItLast)
{
    // Goes out at once, without waiting for the loop.
    const auto onMessageThread = [] (Fixture& f)
    { f.param ("gain").setValueNotifyingHost (f.param ("gain").convertTo0to1 (-2.0f)); };

    Fixture automationFirst;
    automationFirst.setOnAudioThread ("gain", { 5.0f });
    onMessageThread (automationFirst);
    Fixture::runMessageThread();
    auto events = automationFirst.received();
    // Just one event: -2 was sent directly, and when the loop gets to the update left by the 5 it
    // finds -2, which the page already has.
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (Json::write (events[0].second), R"({"eventType":"valueChanged","value":-2})");

    Fixture automationLast;
    onMessageThread (automationLast);
    automationLast.setOnAudioThread ("gain", { 5.0f });
    Fixture::runMessageThread();
    events = automationLast.received();
    // Here -2 went out first, and the loop then finds 5, which is new to the page.
    ASSERT_EQ (events.size(), 2u);
    EXPECT_EQ (Json::write (events[1].second), R"({"eventType":"valueChanged","value":5})");
}

TEST (WebRelays, AnEditorClosedWithAutomationPendingIsNotCalled)
{
    Fixture f;
    f.setOnAudioThread ("gain", { 4.0f });
    // The attachment goes while its update is still pending; running the loop afterwards must
    // neither reach it nor send the 4.
    f.gainAttachment.reset();
    Fixture::runMessageThread();
    EXPECT_EQ (f.received().size(), 0u);
}

TEST (WebRelays, ToggleAndChoiceChangesAreCompleteGestures)
{
    for (const int choices : { 2, 3, 5 })
    {
        Fixture f (choices);
        f.page ("__juce__toggleon", R"({"eventType":"valueChanged","value":true})");
        EXPECT_EQ (f.param ("on").getValue(), 1.0f);

        // Runs downwards because the parameter starts at index 0: beginning there would change
        // nothing, while this way each message is a real change.
        for (int index = choices - 1; index >= 0; --index)
        {
            f.fake->sent.clear();
            // With five choices, index 3 is 3 / 4 = 0.75; with two there are only 0 and 1.
            const auto normalised = (double) index / (choices - 1);
            f.page ("__juce__comboBoxmode", R"({"eventType":"valueChanged","value":)" + Json::write (normalised).toStdString() + "}");
            EXPECT_EQ ((int) f.param ("mode").convertFrom0to1 (f.param ("mode").getValue()), index) << choices;
            // The echo carries the same normalised value, so the page keeps its index.
            const auto events = f.received();
            ASSERT_EQ (events.size(), 1u) << choices << " " << index;
            EXPECT_NEAR ((double) events[0].second["value"], normalised, 1e-6);
        }

        // One gesture for the toggle and one for each index: with three choices, four in all. Each
        // begin needs its end, or the host would think the control is still held.
        EXPECT_EQ (f.host.gestureBegins, choices + 1);
        EXPECT_EQ (f.host.gestureEnds, choices + 1);
        int steps = 0;
        // Undoes until nothing is left, so the count is the number of separate steps.
        while (f.undo.undo())
            ++steps;
        EXPECT_EQ (steps, choices + 1) << choices;
        // The toggle was changed first, so it is undone last; false again means the whole history
        // was taken back.
        EXPECT_EQ (f.param ("on").getValue(), 0.0f);
    }
}

// A GTK host runs with the user's locale: under a decimal comma the page still gets the range
// and the values whole, and a value it sends sets the parameter to that value.
TEST (WebRelays, NumbersCrossTheBridgeWholeInEveryLocale)
{
    for (const auto* name : hostLocales)
    {
        const ScopedLocale locale (name);
        ASSERT_TRUE (locale.ok()) << name << " is missing: run scripts/install-deps.sh";
        // Built under the locale, so the range and the attachments are set up with it as well.
        Fixture f;
        f.page ("__juce__slidergain", R"({"eventType":"requestInitialUpdate"})");
        f.page ("__juce__slidergain", R"({"eventType":"valueChanged","value":-3.5})");
        // A page's value cut at the decimal point would set -3 here.
        EXPECT_FLOAT_EQ (f.param ("gain").convertFrom0to1 (f.param ("gain").getValue()), -3.5f) << name;

        f.param ("gain").setValueNotifyingHost (f.param ("gain").convertTo0to1 (1.5f));
        // Drops the events so far, so that the first one left is the new description of the range.
        f.fake->sent.clear();
        f.page ("__juce__slidergain", R"({"eventType":"requestInitialUpdate"})");
        const auto events = f.received();
        // The description and the value are separate events, read below from the front and the
        // back of the list.
        ASSERT_GE (events.size(), 2u) << name;
        EXPECT_EQ ((double) events[0].second["interval"], 0.5) << name;
        EXPECT_EQ (Json::write (events.back().second), R"({"eventType":"valueChanged","value":1.5})") << name;
    }
}
