// The fit streamed from an .npy file against the same fit in memory: the
// file in the page cache, then cold (its pages dropped), beside the time
// to read it twice from the disk at its sequential speed. Each fit runs in
// a process of its own, so its peak memory is its own.
//
//   fit_stream_bench               1000000 x 500 (4 GB of X; about 8 GB in all)
//   fit_stream_bench M N           the size given
//   --repeats R                    warm runs per figure (default 3)
//   --dir D                        where the files go (default /tmp)
//   --smoke                        20000 x 20, one run (the tests run this)
#include "matrix/RealMatrix.h"
#include "matrix/stream/StreamedFit.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// The values of X (m x n) and Y (m x 1), the same in every process.
void Fill(double* x, double* y, long long m, int n)
{
    std::mt19937_64 engine(42);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (long long k = 0; k < m * n; ++k) x[k] = unit(engine);
    for (long long k = 0; k < m; ++k) y[k] = unit(engine);
}

void WriteNpy(const std::string& path, const double* values, long long rows, long long cols, bool column)
{
    std::string dict = "{'descr': '<f8', 'fortran_order': False, 'shape': (" + std::to_string(rows) +
                       (column ? std::string(",") : ", " + std::to_string(cols)) + "), }";
    const std::size_t total = (10 + dict.size() + 1 + 63) / 64 * 64;
    dict.append(total - 10 - dict.size() - 1, ' ');
    dict += '\n';
    std::string header = "\x93NUMPY\x01";
    header += '\0';
    header += static_cast<char>(dict.size() & 0xFF);
    header += static_cast<char>(dict.size() >> 8);
    header += dict;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(header.data(), 1, header.size(), f) != header.size() ||
        std::fwrite(values, sizeof(double), static_cast<std::size_t>(rows * cols), f) !=
            static_cast<std::size_t>(rows * cols) ||
        std::fclose(f) != 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

// Drops the file's pages from the page cache (written back first).
void DropPages(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// Seconds to read the file once, front to back, in pieces of 8 MiB.
double ReadOnce(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    std::vector<char> piece(8 << 20);
    const Clock::time_point start = Clock::now();
    while (::read(fd, piece.data(), piece.size()) > 0) {
    }
    ::close(fd);
    return Seconds(start);
}

struct Run {
    double seconds;
    long peakMiB;
};

// Runs body in a child process; its time (written back through a pipe) and peak memory.
Run InChild(const std::function<double()>& body)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) std::exit(1);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const double seconds = body();
        if (::write(pipeFds[1], &seconds, sizeof seconds) != sizeof seconds) _exit(1);
        _exit(0);
    }
    double seconds = -1.0;
    if (::read(pipeFds[0], &seconds, sizeof seconds) != sizeof seconds) seconds = -1.0;
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    return {seconds, usage.ru_maxrss / 1024};
}

double InMemory(long long m, int n)
{
    CRealMatrix X(static_cast<int>(m), n), Y(static_cast<int>(m), 1);
    Fill(X.Data(), Y.Data(), m, n);
    const Clock::time_point start = Clock::now();
    const CRealMatrix b = X.LeastSquaresFit(X, Y);
    const double seconds = Seconds(start);
    return b.GetRowCount() == n + 1 ? seconds : -1.0;
}

double Streamed(const std::string& x, const std::string& y, int n)
{
    const Clock::time_point start = Clock::now();
    auto X = stream::OpenObservations(x, stream::FileFormat::Npy);
    auto Y = stream::OpenObservations(y, stream::FileFormat::Npy);
    const stream::StreamedFitResult result = stream::StreamedLeastSquaresFit(*X, *Y, {});
    const double seconds = Seconds(start);
    return result.coefficients.GetRowCount() == n + 1 ? seconds : -1.0;
}

struct Figure {
    std::vector<Run> runs;
    double Best() const
    {
        double best = 1e300;
        for (const Run& r : runs) best = std::min(best, r.seconds);
        return best;
    }
    double Median() const
    {
        std::vector<double> s;
        for (const Run& r : runs) s.push_back(r.seconds);
        std::sort(s.begin(), s.end());
        return s[s.size() / 2];
    }
    long Peak() const
    {
        long peak = 0;
        for (const Run& r : runs) peak = std::max(peak, r.peakMiB);
        return peak;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    long long m = 1000000;
    int n = 500;
    int repeats = 3;
    std::string dir = "/tmp";
    std::vector<long long> sizes;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--smoke") {
            m = 20000, n = 20, repeats = 1;
        } else if (arg == "--repeats" && i + 1 < argc) {
            repeats = std::atoi(argv[++i]);
        } else if (arg == "--dir" && i + 1 < argc) {
            dir = argv[++i];
        } else {
            sizes.push_back(std::atoll(argv[i]));
        }
    }
    if (sizes.size() == 2) m = sizes[0], n = static_cast<int>(sizes[1]);
    const std::string x = dir + "/fit-stream-bench-x.npy", y = dir + "/fit-stream-bench-y.npy";
    {
        std::vector<double> xv(static_cast<std::size_t>(m) * n), yv(static_cast<std::size_t>(m));
        Fill(xv.data(), yv.data(), m, n);
        WriteNpy(x, xv.data(), m, n, false);
        WriteNpy(y, yv.data(), m, 1, true);
    }
    std::printf("fit of %lld x %d, X %.0f MiB; best / median of %d, peak memory\n", m, n,
                static_cast<double>(m) * n * 8 / (1 << 20), repeats);
    Figure memory, warm, cold;
    double readSeconds = 1e300;
    for (int r = 0; r < repeats; ++r) {
        memory.runs.push_back(InChild([&] { return InMemory(m, n); }));
        ReadOnce(x);  // into the page cache
        warm.runs.push_back(InChild([&] { return Streamed(x, y, n); }));
        DropPages(x);
        DropPages(y);
        cold.runs.push_back(InChild([&] { return Streamed(x, y, n); }));
        DropPages(x);
        readSeconds = std::min(readSeconds, ReadOnce(x));
    }
    const double diskTwice = 2 * readSeconds;
    std::printf("  in memory          %8.3f / %8.3f s  %6ld MiB\n", memory.Best(), memory.Median(), memory.Peak());
    std::printf("  streamed, cached   %8.3f / %8.3f s  %6ld MiB  %.2f x in memory\n", warm.Best(), warm.Median(),
                warm.Peak(), warm.Best() / memory.Best());
    std::printf(
        "  streamed, cold     %8.3f / %8.3f s  %6ld MiB  %.2f x max(in memory, reading twice %.3f s at %.0f MiB/s)\n",
        cold.Best(), cold.Median(), cold.Peak(), cold.Best() / std::max(memory.Best(), diskTwice), diskTwice,
        static_cast<double>(m) * n * 8 / (1 << 20) / readSeconds);
    std::remove(x.c_str());
    std::remove(y.c_str());
    const bool ok = memory.Best() > 0 && warm.Best() > 0 && cold.Best() > 0;
    return ok ? 0 : 1;
}
