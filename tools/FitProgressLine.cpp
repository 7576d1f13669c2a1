#include "tools/FitProgressLine.h"

#include <algorithm>

namespace cli {

FitProgressLine::FitProgressLine(std::FILE* terminal) : m_terminal(terminal) {}

FitProgressLine::~FitProgressLine()
{
    if (m_drawn) {
        std::fputs("\r\x1b[K", m_terminal);
        std::fflush(m_terminal);
    }
}

void FitProgressLine::Show(const stream::FitProgress& progress)
{
    if (m_terminal == nullptr) return;
    const Clock::time_point now = Clock::now();
    // Each pass shows at once, then at most four times a second.
    if (m_drawn && progress.pass == m_pass && now - m_shown < std::chrono::milliseconds(250)) return;
    m_pass = progress.pass;
    m_shown = now;
    m_drawn = true;
    const double elapsed = std::chrono::duration<double>(now - m_start).count();
    // Both passes read the whole of X: the work done is half a pass each.
    const double done = (progress.pass - 1 + std::clamp(progress.fileFraction, 0.0, 1.0)) / 2.0;
    // Observations taken in by the kernels so far, both passes together.
    const double taken =
        static_cast<double>(progress.rows) + (progress.pass == 2 ? static_cast<double>(progress.totalRows) : 0.0);
    const double rate = elapsed > 0.0 ? taken / elapsed : 0.0;
    char left[32] = "?";
    if (done > 0.0) std::snprintf(left, sizeof left, "%.0f s", elapsed * (1.0 - done) / done);
    if (progress.totalRows >= 0)
        std::fprintf(m_terminal, "\r\x1b[Kfit: pass %d of 2, %lld of %lld observations, %.0f a second, %s left",
                     progress.pass, progress.rows, progress.totalRows, rate, left);
    else
        std::fprintf(m_terminal, "\r\x1b[Kfit: pass %d of 2, %lld observations, %.0f a second, %s left", progress.pass,
                     progress.rows, rate, left);
    std::fflush(m_terminal);
}

}  // namespace cli
