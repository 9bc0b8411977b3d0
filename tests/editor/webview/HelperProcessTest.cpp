/*
 * Runs real child processes in place of the web view helper, to check how a failing one is
 * reported and that nothing of it stays behind. FakeHelpers writes the shell scripts, failureOf
 * opens a view on one and runs the message loop until the view has failed, and allReaped waits for
 * the child count to fall back. The counts cover the whole test process, so each test takes its
 * own before it starts a helper. The last test leaves the view out and drives HelperProcess
 * directly.
 */
#include "ProcessProbe.h"

#include "editor/webview/HelperProcess.h"
#include "editor/webview/WebView.h"

#include <gtest/gtest.h>

using ovweb::Options;
using ovweb::WebView;

namespace
{
// Stand-ins for the helper, as shell scripts, each broken in its own way.
struct FakeHelpers
{
    juce::TemporaryFile folder;

    FakeHelpers() { folder.getFile().createDirectory(); }
    ~FakeHelpers() { folder.getFile().deleteRecursively(); }

    juce::File make (const juce::String& name, const juce::String& script)
    {
        const auto file = folder.getFile().getChildFile (name);
        // Written without a byte order mark and with plain newlines, as the kernel looks for #! in
        // the first two bytes and would take a carriage return as part of the interpreter's name.
        file.replaceWithText ("#!/bin/sh\n" + script + "\n", false, false, "\n");
        file.setExecutePermission (true);
        return file;
    }

    // Gives the path only and creates nothing, which is how a test gets a helper that is absent.
    juce::File file (const juce::String& name) const { return folder.getFile().getChildFile (name); }
};

juce::String failureOf (const juce::File& helper, int startTimeoutMs = 10000)
{
    WebView view (Options {}.withHelperExecutable (helper).withStartTimeout (startTimeoutMs));
    // The extra second lets the view's own start timeout fire first and be seen as the failure.
    probe::runUntil ([&]
                     { return view.getState() == WebView::State::failed; },
                     startTimeoutMs + 1000);
    return view.getFailureReason();
}

// Children the test binary had before (other tests' tools) are not ours to count.
bool allReaped (int childrenBefore)
{
    // At most, not exactly: an older child may end in the meantime.
    return probe::runUntil ([=]
                            { return probe::childProcesses() <= childrenBefore; },
                            4000);
}
} // namespace

TEST (HelperProcess, EveryBrokenHelperEndsInFailedWithoutLeavingAProcess)
{
    FakeHelpers helpers;
    const auto childrenBefore = probe::childProcesses();
    const auto fdsBefore = probe::openDescriptors();

    struct Case
    {
        juce::String name;
        juce::File helper;
        const char* reason;
    };
    // Descriptor 3 is the helper's socket. The two that write to it go on sleeping, so the bad
    // message is the reason for the failure and not an exit; exec puts sleep in the shell's place,
    // which leaves one process to end. The "bad header" bytes end in [], which is valid JSON but
    // not an object.
    const std::vector<Case> cases {
        { "missing", helpers.file ("absent"), "The web view helper is missing: " },
        { "not executable", [&]
          { auto f = helpers.make ("plain", "exit 0"); f.setExecutePermission (false); return f; }(),
          "The web view helper is missing: " },
        { "exits at once", helpers.make ("exits", "exit 127"), "The web view helper stopped. Close the editor and open it again to bring it back." },
        { "garbage", helpers.make ("garbage", "printf '\\377\\377\\377\\377garbage' >&3; exec sleep 5"), "The web view helper sent a malformed message." },
        { "bad header", helpers.make ("header", "printf '\\002\\000\\000\\000\\000\\000\\000\\000[]' >&3; exec sleep 5"), "The web view helper sent a malformed message." },
        // It ignores both the closed socket and SIGTERM, so the reaper has to kill it.
        { "never ready", helpers.make ("silent", "trap '' TERM; exec sleep 30"), "The web view did not start within 0.3 s." },
    };

    // The timeout of 300 ms is what the last case reports as 0.3 s. Only the start is compared, as
    // the reason for a missing helper goes on after the colon. The second failureOf runs only when
    // the check fails.
    for (const auto& c : cases)
        EXPECT_TRUE (failureOf (c.helper, 300).startsWith (c.reason)) << c.name << ": " << failureOf (c.helper, 300);

    EXPECT_TRUE (allReaped (childrenBefore));
    EXPECT_EQ (probe::openDescriptors(), fdsBefore);
}

TEST (HelperProcess, TheHelperGetsOnlyItsSocketAndAnXDisplay)
{
    FakeHelpers helpers;
    const auto childrenBefore = probe::childProcesses();
    int leaked[2];
    ASSERT_EQ (pipe (leaked), 0); // not close-on-exec, as a careless host might leave it

    const auto out = helpers.file ("out");
    // The shell writes its environment and then becomes ls, so the descriptors listed are those
    // the helper was given. Both files are complete once the process has ended.
    auto helper = helpers.make ("probe", "env > '" + out.getFullPathName() + ".env'; exec ls /proc/self/fd > '" + out.getFullPathName() + ".fds'");
    // Called for its wait: the script exits without ever being ready, and that ends in failed.
    failureOf (helper);
    // Closed only now, since the pipe has to be open while the helper is started.
    close (leaked[0]);
    close (leaked[1]);

    // 0, 1, 2, the socket as 3, and the one ls opens to read the folder.
    const auto fds = juce::StringArray::fromLines (out.withFileExtension ("fds").loadFileAsString().trim());
    // A pipe end that got through would add a number to this list.
    EXPECT_EQ (fds.joinIntoString (","), "0,1,2,3,4");
    const auto env = out.withFileExtension ("env").loadFileAsString();
    // The newline after the value and the one before DISPLAY pin down whole entries;
    // WAYLAND_DISPLAY, for one, would not match.
    EXPECT_TRUE (env.contains ("GDK_BACKEND=x11\n"));
    EXPECT_TRUE (env.contains ("\nDISPLAY="));
    EXPECT_TRUE (allReaped (childrenBefore));
}

TEST (HelperProcess, WritingToAHelperThatWentAwayNeverRaisesSigpipe)
{
    FakeHelpers helpers;
    const auto childrenBefore = probe::childProcesses();
    // Closes its socket but lives on for 0.3 s, so the writes meet a closed socket while the
    // process is still there.
    ovweb::HelperProcess helper (helpers.make ("closer", "exec 3>&- sleep 0.3"));
    juce::String lost;
    helper.onLost = [&] (const juce::String& reason)
    { lost = reason; };

    // Keep writing until the closed socket is noticed; with SIGPIPE the test would die here.
    probe::runUntil ([&]
                     {
        helper.send (juce::JSON::parse (R"({"type":"eval"})"), std::string (4096, 'x'), false);
        return lost.isNotEmpty(); },
                     3000);
    EXPECT_EQ (lost, "The web view helper stopped. Close the editor and open it again to bring it back.");
    // The helper object is still in scope, so its process has to be collected without waiting for
    // the destructor.
    EXPECT_TRUE (allReaped (childrenBefore));
}
