#pragma once

#include <clocale>
#include <string>

// The process locale set for one scope, as a host sets it (GTK hosts call setlocale (LC_ALL, "")),
// and put back afterwards. ok() is false when the system has no such locale.
class ScopedLocale
{
public:
    explicit ScopedLocale (const char* name)
        : previous (std::setlocale (LC_ALL, nullptr))
    {
        set = std::setlocale (LC_ALL, name) != nullptr;
    }

    ~ScopedLocale() { std::setlocale (LC_ALL, previous.c_str()); }

    bool ok() const { return set; }

    ScopedLocale (const ScopedLocale&) = delete;
    ScopedLocale& operator= (const ScopedLocale&) = delete;

private:
    std::string previous;
    bool set = false;
};

// Locales whose number and letter-case rules differ from C's: a decimal comma, and Turkish,
// where "i" and "I" are not one letter's two cases. scripts/install-deps.sh generates them.
inline constexpr const char* hostLocales[] { "de_DE.UTF-8", "fr_FR.UTF-8", "tr_TR.UTF-8" };
