// The least-squares fit alone, phase by phase: the Gram N = A^T A, the
// determinant test with the inversion, and the projection (N^-1 A^T) y,
// then the whole LeastSquaresFit call; best and median of several runs, on
// one thread and on all of them, each size in a process of its own. X and Y are first touched by the threads,
// as a program that computes them in parallel would have them. The peak
// memory of one fit is measured in a process of its own.
//
//   fit_phases                     100000x200, 1000000x100, 1000000x500 (about 4 GB)
//   fit_phases M N [M N ...]       the sizes given
//   --repeats R                    runs per figure (default 3)
//   --threads T                    what "all threads" means (default: as many as the engine takes)
#include "matrix/RealMatrix.h"
#include "matrix/kernels/NormalEquations.h"
#include "matrix/parallel/ThreadPool.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Figure {
    std::vector<double> runs;
    double Best() const { return *std::min_element(runs.begin(), runs.end()); }
    double Median() const
    {
        std::vector<double> sorted = runs;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
};

double Seconds(const std::function<void()>& run)
{
    const auto start = Clock::now();
    run();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Reals in [-4, 4) from a counter: the same values whatever thread writes them.
double ValueAt(std::uint64_t index, std::uint64_t seed)
{
    std::uint64_t z = index * 0x9E3779B97F4A7C15ULL + seed;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) * 0x1p-53 * 8.0 - 4.0;
}

void ParallelFill(double* data, std::size_t count, std::uint64_t seed)
{
    const std::size_t block = 1 << 16;
    parallel::ParallelFor((count + block - 1) / block, [&](std::size_t b) {
        const std::size_t end = std::min(count, (b + 1) * block);
        for (std::size_t i = b * block; i < end; ++i) data[i] = ValueAt(i, seed);
    });
}

struct Phases {
    Figure gram, inverse, projection, fit;
};

Phases Measure(const CRealMatrix& X, const CRealMatrix& Y, int repeats)
{
    const int m = X.GetRowCount();
    const int n = X.GetColCount();
    Phases phases;
    for (int r = 0; r < repeats; ++r) {
        CRealMatrix N(n + 1, n + 1), result(n + 1, 1);
        phases.gram.runs.push_back(Seconds([&] { kernels::DesignGram(X.Data(), m, n, N.Data()); }));
        phases.inverse.runs.push_back(Seconds([&] {
            CRealMatrix copy(N);
            if (copy.Determinant() == 0.0) std::fprintf(stderr, "singular N\n");
            N.Invert();
        }));
        phases.projection.runs.push_back(Seconds(
            [&] { kernels::DesignProjection(N.Data(), X.Data(), m, n, Y.Data(), Y.GetColCount(), result.Data()); }));
        CRealMatrix fitted;
        phases.fit.runs.push_back(Seconds([&] { fitted = X.LeastSquaresFit(X, Y); }));
        for (int i = 0; i <= n; ++i)
            if (std::memcmp(&fitted.Data()[i], &result.Data()[i], sizeof(double)) != 0) {
                std::fprintf(stderr, "the phases and the whole fit differ in b%d\n", i);
                std::exit(1);
            }
    }
    return phases;
}

void Print(const char* label, int threads, const Figure& f)
{
    std::printf("  %-11s %2d thread%s  best %8.4f s  median %8.4f s\n", label, threads, threads == 1 ? " " : "s",
                f.Best(), f.Median());
}

void RunSize(int m, int n, int repeats, int threads)
{
    CRealMatrix X(m, n), Y(m, 1);
    ParallelFill(X.Data(), static_cast<std::size_t>(m) * n, 1);
    ParallelFill(Y.Data(), static_cast<std::size_t>(m), 2);
    const int all = threads > 0 ? threads : parallel::ThreadCount();
    std::printf("%d x %d\n", m, n);
    Phases per[2];
    const int counts[2] = {1, all};
    for (int c = 0; c < 2; ++c) {
        parallel::SetThreadCount(counts[c]);
        per[c] = Measure(X, Y, repeats);
        Print("Gram", counts[c], per[c].gram);
        Print("inverse", counts[c], per[c].inverse);
        Print("projection", counts[c], per[c].projection);
        Print("whole fit", counts[c], per[c].fit);
    }
    parallel::SetThreadCount(0);
    std::printf("  speed-up of the whole fit, %d threads over one: %.2f (best), %.2f (median)\n", all,
                per[0].fit.Best() / per[1].fit.Best(), per[0].fit.Median() / per[1].fit.Median());
    std::fflush(stdout);
}

// A process of its own that fills X and Y and fits once on the given
// threads: its peak is the fit's peak over X and Y.
void PeakOfOneFit(int m, int n, int threads)
{
    CRealMatrix X(m, n), Y(m, 1);
    ParallelFill(X.Data(), static_cast<std::size_t>(m) * n, 1);
    ParallelFill(Y.Data(), static_cast<std::size_t>(m), 2);
    parallel::SetThreadCount(threads);
    const CRealMatrix fitted = X.LeastSquaresFit(X, Y);
    if (fitted.GetRowCount() != n + 1) std::exit(1);
}

bool InChild(const std::function<void()>& run, double* peakMB = nullptr)
{
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        run();
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    if (peakMB) *peakMB = usage.ru_maxrss / 1024.0;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
}  // namespace

int main(int argc, char** argv)
{
    int repeats = 3;
    int threads = 0;
    std::vector<std::pair<int, int>> sizes;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--repeats") == 0 && i + 1 < argc) {
            repeats = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
            threads = std::max(1, std::atoi(argv[++i]));
        } else if (i + 1 < argc) {
            sizes.emplace_back(std::atoi(argv[i]), std::atoi(argv[i + 1]));
            ++i;
        }
    }
    if (sizes.empty()) sizes = {{100000, 200}, {1000000, 100}, {1000000, 500}};
    for (const auto& [m, n] : sizes) {
        if (m <= n || n < 1) {
            std::fprintf(stderr, "%d x %d: a fit needs more rows than columns\n", m, n);
            return 2;
        }
        // A process per measurement, so that each peak memory is its own.
        if (!InChild([&] { RunSize(m, n, repeats, threads); })) return 1;
        const double inputs = (static_cast<double>(m) * n + m) * sizeof(double) / (1 << 20);
        for (int fitThreads : {1, threads}) {
            double peak = 0;
            if (!InChild([&] { PeakOfOneFit(m, n, fitThreads); }, &peak)) return 1;
            std::printf("  peak memory of a process that fills X and Y and fits once on %s: %.1f MB = X + Y "
                        "(%.1f MB) + %.1f MB\n",
                        fitThreads == 1 ? "one thread" : "all threads", peak, inputs, peak - inputs);
        }
    }
    return 0;
}
