/*
 * Reads /proc to find, measure and kill the processes below a given one. all() takes a snapshot of
 * the numbered folders, descendants() walks such a snapshot from parent to child, and the memory,
 * CPU and kill functions work on that walk. Nothing is cached, so two calls can see different
 * processes, and one that exits between the listing and a later read simply adds nothing.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <csignal>
#include <unistd.h>

// What the check sees of its own process tree, from /proc.
namespace process
{
struct Stat
{
    pid_t pid = 0, parent = 0;
    char state = '?';
    juce::String name;
    double cpuSeconds = 0;
};

inline std::vector<Stat> all()
{
    std::vector<Stat> result;
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto text = entry.getFile().getChildFile ("stat").loadFileAsString();
        // Skips folders that are not processes, and processes that ended before their file was
        // read.
        if (text.isEmpty() || ! entry.getFile().getFileName().containsOnly ("0123456789"))
            continue;
        // The name may itself hold spaces and brackets, so splitting starts after the last ")".
        // The text then begins with a space, which makes fields[0] empty and puts the state at 1
        // and the parent at 2.
        const auto fields = juce::StringArray::fromTokens (text.fromLastOccurrenceOf (")", false, false), " ", "");
        if (fields.size() < 14)
            continue;
        // After the name: state, ppid, ... utime and stime are the 12th and 13th.
        result.push_back ({ (pid_t) text.getIntValue(), (pid_t) fields[2].getIntValue(), fields[1][0] == 0 ? '?' : (char) fields[1][0], text.fromFirstOccurrenceOf ("(", false, false).upToLastOccurrenceOf (")", false, false), (fields[12].getDoubleValue() + fields[13].getDoubleValue()) / (double) sysconf (_SC_CLK_TCK) });
    }
    return result;
}

// Live children (zombies of reparented grandchildren are not ours to reap).
inline std::vector<pid_t> children (pid_t parent)
{
    std::vector<pid_t> result;
    for (const auto& s : all())
        if (s.parent == parent && s.state != 'Z')
            result.push_back (s.pid);
    return result;
}

inline std::vector<Stat> descendants (pid_t root)
{
    // One snapshot serves the whole walk. The root is not part of the result, and zombies are left
    // out along with anything below them.
    const auto stats = all();
    std::vector<Stat> result;
    std::vector<pid_t> open { root };
    while (! open.empty())
    {
        const auto parent = open.back();
        open.pop_back();
        for (const auto& s : stats)
            if (s.parent == parent && s.state != 'Z')
            {
                result.push_back (s);
                open.push_back (s.pid);
            }
    }
    return result;
}

inline int killWebProcesses (pid_t root)
{
    int killed = 0;
    for (const auto& s : descendants (root))
        if (s.name.startsWith ("WebKitWebProces"))
            killed += kill (s.pid, SIGKILL) == 0;
    return killed;
}

struct Memory
{
    // RSS counts a shared page in full for each process that maps it, while PSS divides it among
    // them, so the PSS sum is the fairer total for a tree.
    int processes = 0;
    juce::int64 rssKb = 0, pssKb = 0;
};

inline juce::int64 kilobytes (const juce::String& text, const char* key)
{
    // Parsing stops at the unit, so "VmRSS:   1234 kB" gives 1234. A missing file or key gives 0.
    return text.fromFirstOccurrenceOf (key, false, false).trimStart().getLargeIntValue();
}

inline Memory memoryOfTree (pid_t root)
{
    Memory m;
    for (const auto& s : descendants (root))
    {
        const auto dir = juce::File ("/proc/" + juce::String (s.pid));
        ++m.processes;
        m.rssKb += kilobytes (dir.getChildFile ("status").loadFileAsString(), "VmRSS:");
        // The newline ties the key to the start of a line, so that "SwapPss:" cannot match.
        m.pssKb += kilobytes (dir.getChildFile ("smaps_rollup").loadFileAsString(), "\nPss:");
    }
    return m;
}

inline double cpuOfDescendants (pid_t root)
{
    double seconds = 0;
    for (const auto& s : descendants (root))
        seconds += s.cpuSeconds;
    return seconds;
}

inline double cpuOfTree (pid_t root)
{
    // Sums live processes alone: the time of one that exits drops out, so the difference between
    // two calls can come out too low.
    double seconds = cpuOfDescendants (root);
    for (const auto& s : all())
        if (s.pid == root)
            seconds += s.cpuSeconds;
    return seconds;
}

inline int openDescriptors()
{
    // The listing also holds the descriptor opened to read the folder, so compare two counts
    // rather than trust one.
    return juce::File ("/proc/self/fd").getNumberOfChildFiles (juce::File::findFilesAndDirectories);
}
} // namespace process
