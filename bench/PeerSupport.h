#pragma once
// What every peer process of the benchmark shares: the same input data,
// buffers as a numpy user gets them, timing in phases, its peak memory, and
// the one line of JSON it reports on standard output.
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace bench {

// Element k of every input: the same values in every peer (numpy_peer.py
// computes them the same way), uniform in [-3.45, 3.95).
inline double DataValue(std::uint64_t k)
{
    const std::uint64_t h = k * 0x9E3779B97F4A7C15ULL;
    return static_cast<double>(h >> 11) * 0x1p-53 * 7.4 - 3.45;
}
// Where y's values start in the sequence, and the square matrices'.
constexpr std::uint64_t kYOffset = 1ULL << 40;
constexpr std::uint64_t kSquareOffset = 1ULL << 41;
constexpr std::uint64_t kSecondSquareOffset = 1ULL << 42;

// Fills out[i] = DataValue(first + i) on `threads` threads, each its own
// part, so the pages are first touched by the threads that fill them.
inline void FillData(double* out, std::size_t count, std::uint64_t first, int threads)
{
    threads = std::max(1, threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([=] {
            const std::size_t begin = count * t / threads, end = count * (t + 1) / threads;
            for (std::size_t i = begin; i < end; ++i) out[i] = DataValue(first + i);
        });
    for (std::thread& w : workers) w.join();
}

// A buffer as numpy allocates an array's data: malloc, left uninitialised,
// with transparent huge pages advised from 4 MiB up.
class NumpyBuffer {
public:
    explicit NumpyBuffer(std::size_t count) : m_bytes(count * sizeof(double))
    {
        m_data = static_cast<double*>(std::malloc(std::max<std::size_t>(m_bytes, 1)));
        if (!m_data) {
            std::fprintf(stderr, "out of memory for %zu bytes\n", m_bytes);
            std::exit(3);
        }
        if (m_bytes >= (std::size_t{1} << 22)) {
            const std::uintptr_t page = 4096;
            const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(m_data) + page - 1) & ~(page - 1);
            const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(m_data) + m_bytes;
            if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
        }
    }
    ~NumpyBuffer() { std::free(m_data); }
    NumpyBuffer(const NumpyBuffer&) = delete;
    NumpyBuffer& operator=(const NumpyBuffer&) = delete;

    double* data() const { return m_data; }

private:
    std::size_t m_bytes;
    double* m_data;
};

// The phases of one run, in order, in seconds.
class PhaseTimer {
public:
    using Clock = std::chrono::steady_clock;
    PhaseTimer() : m_last(Clock::now()) {}
    void Mark(const char* phase)
    {
        const Clock::time_point now = Clock::now();
        m_phases.emplace_back(phase, std::chrono::duration<double>(now - m_last).count());
        m_last = now;
    }
    const std::vector<std::pair<std::string, double>>& Phases() const { return m_phases; }

private:
    Clock::time_point m_last;
    std::vector<std::pair<std::string, double>> m_phases;
};

using Run = std::vector<std::pair<std::string, double>>;  // one run's phases

// Peak resident memory of this process in MiB (VmHWM).
inline double PeakMiB()
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return -1;
    char line[256];
    double kib = -1;
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::atof(line + 6);
    std::fclose(status);
    return kib / 1024.0;
}

inline std::string JsonText(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (static_cast<unsigned char>(c) < 0x20) {
            out += ' ';
            continue;
        }
        out += c;
    }
    return out + "\"";
}

inline std::string RunsJson(const std::vector<Run>& runs)
{
    std::string text = "[";
    for (std::size_t r = 0; r < runs.size(); ++r) {
        text += r ? ", [" : "[";
        for (std::size_t p = 0; p < runs[r].size(); ++p) {
            char number[64];
            std::snprintf(number, sizeof number, "%.9f", runs[r][p].second);
            text += (p ? ", [" : "[") + JsonText(runs[r][p].first) + ", " + number + "]";
        }
        text += "]";
    }
    return text + "]";
}

// The report line: the runs (the first, then the warm ones), optionally
// separate runs that time the same steps phase by phase, the peak memory,
// a check value of the result (so the peers can be seen to agree; NaN for
// none), and notes.
inline void Report(const std::vector<Run>& runs, const std::vector<Run>& phaseRuns, double check,
                   const std::string& notes)
{
    std::string line = "{\"runs\": " + RunsJson(runs);
    if (!phaseRuns.empty()) line += ", \"phase_runs\": " + RunsJson(phaseRuns);
    char tail[160];
    if (std::isfinite(check)) {
        std::snprintf(tail, sizeof tail, ", \"peak_mib\": %.1f, \"check\": %.17g, \"notes\": ", PeakMiB(), check);
    } else {
        std::snprintf(tail, sizeof tail, ", \"peak_mib\": %.1f, \"check\": null, \"notes\": ", PeakMiB());
    }
    line += tail + JsonText(notes) + "}";
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// The BLAS and LAPACK libraries this process has loaded, for the notes:
// which ones a peer really runs.
inline std::string LoadedBlasLibraries()
{
    std::FILE* maps = std::fopen("/proc/self/maps", "r");
    if (!maps) return "";
    std::vector<std::string> seen;
    char line[1024];
    while (std::fgets(line, sizeof line, maps)) {
        const char* path = std::strchr(line, '/');
        if (!path) continue;
        std::string name(path);
        while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
        const std::string base = name.substr(name.rfind('/') + 1);
        const bool blas =
            base.rfind("libopenblas", 0) == 0 || base.rfind("libblas", 0) == 0 || base.rfind("liblapack", 0) == 0;
        if (blas && std::find(seen.begin(), seen.end(), name) == seen.end()) seen.push_back(name);
    }
    std::fclose(maps);
    std::string out;
    for (const std::string& s : seen) out += (out.empty() ? "" : ", ") + s;
    return out;
}

}  // namespace bench
