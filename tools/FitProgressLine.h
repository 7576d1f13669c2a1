#pragma once
// The line on standard error that a long fit keeps up to date: the pass,
// the observations done, their rate and the time left. Drawn only on a
// terminal, at most a few times a second, and erased at the end.

#include "matrix/stream/StreamedFit.h"

#include <chrono>
#include <cstdio>

namespace cli {

class FitProgressLine {
public:
    explicit FitProgressLine(std::FILE* terminal);  // null: draws nothing
    ~FitProgressLine();                             // erases the line
    FitProgressLine(const FitProgressLine&) = delete;
    FitProgressLine& operator=(const FitProgressLine&) = delete;

    void Show(const stream::FitProgress& progress);

private:
    using Clock = std::chrono::steady_clock;
    std::FILE* m_terminal;
    Clock::time_point m_start = Clock::now();
    Clock::time_point m_shown{};
    bool m_drawn = false;
    int m_pass = 0;
};

}  // namespace cli
