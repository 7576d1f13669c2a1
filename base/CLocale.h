#pragma once
// The "C" locale for formatted output, switched in for the calling thread
// only. Qt sets the process locale from the environment at start, and under
// a decimal-comma locale printf would write "1,5"; our texts never do.

#include <locale.h>

// The "C" locale, made once for the life of the process.
locale_t TheCLocale();

class ScopedCLocale {
public:
    ScopedCLocale();
    ~ScopedCLocale();
    ScopedCLocale(const ScopedCLocale&) = delete;
    ScopedCLocale& operator=(const ScopedCLocale&) = delete;

private:
    locale_t m_previous;
};
