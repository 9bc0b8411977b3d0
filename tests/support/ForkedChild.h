#pragma once

#include <charconv>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// Runs a body in a process of its own, forked from the test: for what a test process must not
// do to itself (lower its file size limit, drop root) and for two processes at once. The body's
// answer comes back through a pipe; the child never returns into the test framework.
class ForkedChild
{
public:
    explicit ForkedChild (const std::function<std::string()>& body)
    {
        int ends[2];
        if (::pipe (ends) != 0)
            return;

        pid = ::fork();
        if (pid == 0)
        {
            ::close (ends[0]);
            const auto text = body();
            const auto written = ::write (ends[1], text.data(), text.size());
            ::_exit (written == (ssize_t) text.size() ? 0 : 1);
        }

        ::close (ends[1]);
        readEnd = ends[0];
    }

    ~ForkedChild() { answer(); }

    bool running()
    {
        if (pid > 0 && ::waitpid (pid, &status, WNOHANG) == pid)
            pid = 0;
        return pid > 0;
    }

    // What the body answered, once the child has ended; a note when it ended abnormally.
    std::string answer()
    {
        if (readEnd >= 0)
        {
            char buffer[4096];
            for (ssize_t n; (n = ::read (readEnd, buffer, sizeof (buffer))) > 0;)
                text.append (buffer, (size_t) n);
            ::close (readEnd);
            readEnd = -1;
        }
        if (pid > 0 && ::waitpid (pid, &status, 0) == pid)
            pid = 0;
        if (pid != 0 || ! WIFEXITED (status) || WEXITSTATUS (status) != 0)
        {
            char digits[16];
            const auto end = std::to_chars (digits, digits + sizeof (digits), status).ptr;
            return "(the child process ended abnormally: status " + std::string (digits, end) + ")";
        }
        return text;
    }

    ForkedChild (const ForkedChild&) = delete;
    ForkedChild& operator= (const ForkedChild&) = delete;

private:
    pid_t pid = -1;
    int readEnd = -1, status = 0;
    std::string text;
};
