// Side-by-side timings of the engine against OpenBLAS and the literal loops,
// each figure a ratio measured in the same run, as a table and as JSON.
//
//   veltrane_bench            the full set (minutes; about 16 GB at the largest fit)
//   veltrane_bench --smoke    tiny sizes, to keep the program working
#include "matrix/RealMatrix.h"
#include "matrix/kernels/ThreadPool.h"
#include "matrix/Refusals.h"
#include "tests/LiteralOracle.h"

#include <cblas.h>
#include <lapacke.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <immintrin.h>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern "C" void openblas_set_num_threads(int);

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(const std::function<void()>& run, int repeats = 1)
{
    double best = 1e300;
    for (int r = 0; r < repeats; ++r) {
        const auto start = Clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

// The machine's no-FMA peak: separate multiply and add on registers only.
__attribute__((target("avx2"))) double RegisterLoop(long iterations)
{
    __m256d a[12];
    for (auto& v : a) v = _mm256_set1_pd(1.0);
    const __m256d m = _mm256_set1_pd(0.9999999), b = _mm256_set1_pd(1e-9);
    for (long i = 0; i < iterations; ++i)
        for (auto& v : a) v = _mm256_add_pd(_mm256_mul_pd(v, m), b);
    __m256d s = a[0];
    for (int i = 1; i < 12; ++i) s = _mm256_add_pd(s, a[i]);
    double out[4];
    _mm256_storeu_pd(out, s);
    return out[0];
}

double PeakGflops(int threads)
{
    const long iterations = 200'000'000;
    std::vector<std::thread> workers;
    std::vector<double> sink(static_cast<std::size_t>(threads));
    const double seconds = Seconds([&] {
        for (int t = 0; t < threads; ++t) workers.emplace_back([&, t] { sink[t] = RegisterLoop(iterations); });
        for (auto& w : workers) w.join();
        workers.clear();
    });
    return threads * iterations * 12.0 * 8.0 / seconds / 1e9;
}

void RandomFill(double* out, std::size_t count, unsigned seed)
{
    std::mt19937_64 engine(seed);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (std::size_t i = 0; i < count; ++i) out[i] = unit(engine) * 3.7 + 0.25;  // non-integer: order bugs would show
}

std::vector<double> RandomReals(std::size_t count, unsigned seed)
{
    std::vector<double> v(count);
    RandomFill(v.data(), count, seed);
    return v;
}

// Runs measure() in a child process; returns its seconds and its peak
// memory in MB (what the child holds, data included).
struct ChildResult {
    double seconds = -1;
    double peakMB = -1;
};

ChildResult InChild(const std::function<double()>& measure)
{
    int pipes[2];
    if (pipe(pipes) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(pipes[0]);
        const double seconds = measure();
        if (write(pipes[1], &seconds, sizeof seconds) != sizeof seconds) _exit(1);
        _exit(0);
    }
    close(pipes[1]);
    ChildResult result;
    if (read(pipes[0], &result.seconds, sizeof result.seconds) != sizeof result.seconds) result.seconds = -1;
    close(pipes[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    result.peakMB = usage.ru_maxrss / 1024.0;
    return result;
}

// --- the fit, four ways -------------------------------------------------

double FitOurs(int m, int n)
{
    CRealMatrix X(m, n), Y(m, 1);
    RandomFill(X.Data(), static_cast<std::size_t>(m) * n, 1);
    RandomFill(Y.Data(), m, 2);
    return Seconds([&] { CRealMatrix r = X.LeastSquaresFit(X, Y); });
}

// A = [1 | X] materialised, as the literal pipeline and BLAS users have it.
std::vector<double> Design(const std::vector<double>& x, int m, int n)
{
    std::vector<double> A(static_cast<std::size_t>(m) * (n + 1));
    for (int i = 0; i < m; ++i) {
        A[static_cast<std::size_t>(i) * (n + 1)] = 1.0;
        std::copy(x.begin() + static_cast<long>(i) * n, x.begin() + static_cast<long>(i + 1) * n,
                  A.begin() + static_cast<long>(i) * (n + 1) + 1);
    }
    return A;
}

double FitOpenBlasPipeline(int m, int n)
{
    const std::vector<double> x = RandomReals(static_cast<std::size_t>(m) * n, 1), y = RandomReals(m, 2);
    return Seconds([&] {
        const int nn = n + 1;
        std::vector<double> A = Design(x, m, n);
        std::vector<double> N(static_cast<std::size_t>(nn) * nn);
        cblas_dsyrk(CblasRowMajor, CblasLower, CblasTrans, nn, m, 1.0, A.data(), nn, 0.0, N.data(), nn);
        for (int a = 0; a < nn; ++a)
            for (int b = a + 1; b < nn; ++b) N[a * nn + b] = N[b * nn + a];
        std::vector<lapack_int> pivots(nn);
        LAPACKE_dgetrf(LAPACK_ROW_MAJOR, nn, nn, N.data(), nn, pivots.data());
        LAPACKE_dgetri(LAPACK_ROW_MAJOR, nn, N.data(), nn, pivots.data());
        std::vector<double> P(static_cast<std::size_t>(nn) * m);
        cblas_dgemm(CblasRowMajor, CblasNoTrans, CblasTrans, nn, m, nn, 1.0, N.data(), nn, A.data(), nn, 0.0, P.data(), m);
        std::vector<double> result(nn);
        cblas_dgemv(CblasRowMajor, CblasNoTrans, nn, m, 1.0, P.data(), m, y.data(), 1, 0.0, result.data(), 1);
    });
}

double FitNumpySolve(int m, int n)
{
    const std::vector<double> x = RandomReals(static_cast<std::size_t>(m) * n, 1), y = RandomReals(m, 2);
    return Seconds([&] {
        const int nn = n + 1;
        std::vector<double> A = Design(x, m, n);
        std::vector<double> N(static_cast<std::size_t>(nn) * nn), b(nn);
        cblas_dsyrk(CblasRowMajor, CblasLower, CblasTrans, nn, m, 1.0, A.data(), nn, 0.0, N.data(), nn);
        cblas_dgemv(CblasRowMajor, CblasTrans, m, nn, 1.0, A.data(), nn, y.data(), 1, 0.0, b.data(), 1);
        LAPACKE_dposv(LAPACK_ROW_MAJOR, 'L', nn, 1, N.data(), nn, b.data(), 1);
    });
}

double FitLiteral(int m, int n)
{
    oracle::Flat X(m, n), Y(m, 1), result;
    X.a = RandomReals(static_cast<std::size_t>(m) * n, 1);
    Y.a = RandomReals(m, 2);
    return Seconds([&] { oracle::LeastSquaresFit(X, Y, result); });
}

// --- output -------------------------------------------------------------

struct Row {
    std::string what;
    std::string against;
    double ours;    // seconds
    double theirs;  // seconds
    std::string extra;
};

std::vector<Row> g_rows;

void Report(const std::string& what, const std::string& against, double ours, double theirs, const std::string& extra = "")
{
    g_rows.push_back({what, against, ours, theirs, extra});
    std::printf("%-34s %-26s %10.4f s %10.4f s %8.2fx  %s\n", what.c_str(), against.c_str(), ours, theirs,
                theirs / ours, extra.c_str());
    std::fflush(stdout);
}

std::string Format(const char* format, double a, double b = 0, double c = 0)
{
    char text[256];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    engine::SetRefusalHandler([](const CString&, const CString&) {});
    const int threads = kernels::ThreadCount();

    const double peakAll = PeakGflops(threads);
    const double peakOne = PeakGflops(1);
    std::printf("no-FMA peak: %.1f GFLOP/s on %d threads, %.1f on one\n\n", peakAll, threads, peakOne);
    std::printf("%-34s %-26s %12s %12s %9s\n", "operation", "against", "ours", "theirs", "speed-up");

    // The fit: flops of the two big products, (n+1)^2 m multiply-adds for
    // A^T A (a triangle suffices, but the count is the plain one) and as many for P.
    struct Fit {
        int m, n;
    };
    const std::vector<Fit> fits = smoke ? std::vector<Fit>{{2000, 20}}
                                        : std::vector<Fit>{{10000, 100}, {100000, 200}, {1000000, 100}, {1000000, 500}};
    for (const Fit& f : fits) {
        const ChildResult ours = InChild([&] { return FitOurs(f.m, f.n); });
        const ChildResult blas = InChild([&] { return FitOpenBlasPipeline(f.m, f.n); });
        const ChildResult numpy = InChild([&] { return FitNumpySolve(f.m, f.n); });
        const double flops = 4.0 * f.m * (f.n + 1.0) * (f.n + 1.0);
        const std::string name = "fit " + std::to_string(f.m) + " x " + std::to_string(f.n);
        const double xMB = 8.0 * f.m * (f.n + 1.0) / 1048576.0;
        Report(name, "OpenBLAS same pipeline", ours.seconds, blas.seconds,
               Format("%.0f%% of peak; ", 100.0 * flops / ours.seconds / 1e9 / peakAll) +
                   Format("peak memory %.0f MB (X and Y %.0f MB), theirs %.0f MB", ours.peakMB, xMB, blas.peakMB));
        Report(name, "numpy-style dsyrk+dposv", ours.seconds, numpy.seconds, Format("its peak memory %.0f MB", numpy.peakMB));
        if (static_cast<double>(f.m) * f.n * f.n <= 2e8) {
            const ChildResult literal = InChild([&] { return FitLiteral(f.m, f.n); });
            Report(name, "literal pipeline", ours.seconds, literal.seconds, Format("its peak memory %.0f MB", literal.peakMB));
        }
    }

    // The product, against cblas_dgemm, all threads and one.
    const std::vector<int> products = smoke ? std::vector<int>{100} : std::vector<int>{500, 1000, 2000, 4000};
    for (int n : products) {
        const std::vector<double> a = RandomReals(static_cast<std::size_t>(n) * n, 3), b = RandomReals(a.size(), 4);
        CRealMatrix A(n, n), B(n, n);
        std::copy(a.begin(), a.end(), A.Data());
        std::copy(b.begin(), b.end(), B.Data());
        std::vector<double> c(a.size());
        for (int t : {threads, 1}) {
            kernels::SetThreadCount(t);
            openblas_set_num_threads(t);
            const int repeats = n <= 1000 ? 5 : 3;
            const double ours = Seconds([&] { CRealMatrix C = A.Multiply(B); }, repeats);
            const double blas = Seconds(
                [&] {
                    cblas_dgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, n, n, n, 1.0, a.data(), n, b.data(), n, 0.0,
                                c.data(), n);
                },
                repeats);
            const double peak = t == 1 ? peakOne : peakAll;
            Report("multiply " + std::to_string(n) + " (" + std::to_string(t) + " threads)", "cblas_dgemm", ours, blas,
                   Format("%.0f%% of peak", 100.0 * 2.0 * n * n * n / ours / 1e9 / peak));
        }
        kernels::SetThreadCount(0);
        openblas_set_num_threads(threads);
    }

    // Inversion, determinant, LU against the literal loops.
    const std::vector<int> squares = smoke ? std::vector<int>{60} : std::vector<int>{500, 1000, 2000};
    for (int n : squares) {
        oracle::Flat x(n, n);
        x.a = RandomReals(static_cast<std::size_t>(n) * n, 5);
        for (int i = 0; i < n; ++i) x.at(i, i) += n;  // well conditioned, no zero pivot
        const CRealMatrix X = [&] {
            CRealMatrix m(n, n);
            std::copy(x.a.begin(), x.a.end(), m.Data());
            return m;
        }();
        // Best of three on fresh copies (one run of the slow literal loops at 2000).
        const int repeats = n <= 1000 ? 3 : 1;
        auto timeOurs = [&](const std::function<void(CRealMatrix&)>& op) {
            double best = 1e300;
            for (int r = 0; r < repeats; ++r) {
                CRealMatrix m = X;
                best = std::min(best, Seconds([&] { op(m); }));
            }
            return best;
        };
        auto timeLiteral = [&](const std::function<void(oracle::Flat&)>& op) {
            double best = 1e300;
            for (int r = 0; r < repeats; ++r) {
                oracle::Flat f = x;
                best = std::min(best, Seconds([&] { op(f); }));
            }
            return best;
        };
        const std::string size = std::to_string(n);
        Report("invert " + size, "literal loops", timeOurs([](CRealMatrix& m) { m.Invert(); }),
               timeLiteral([](oracle::Flat& f) { oracle::Invert(f); }));
        Report("determinant " + size, "literal loops", timeOurs([](CRealMatrix& m) { m.Determinant(); }),
               timeLiteral([](oracle::Flat& f) { oracle::Determinant(f); }));
        Report("LU " + size, "literal loops", timeOurs([](CRealMatrix& m) {
                   CRealMatrix L, U;
                   m.DecomposeLU(L, U);
               }),
               timeLiteral([](oracle::Flat& f) {
                   oracle::Flat L, U;
                   oracle::DecomposeLU(f, L, U);
               }));
    }

    // JSON
    std::printf("\n{\"threads\": %d, \"peak_gflops_all\": %.1f, \"peak_gflops_one\": %.1f, \"results\": [", threads, peakAll,
                peakOne);
    for (std::size_t i = 0; i < g_rows.size(); ++i) {
        const Row& r = g_rows[i];
        std::printf("%s\n  {\"operation\": \"%s\", \"against\": \"%s\", \"ours_s\": %.6f, \"theirs_s\": %.6f, "
                    "\"speedup\": %.3f, \"note\": \"%s\"}",
                    i ? "," : "", r.what.c_str(), r.against.c_str(), r.ours, r.theirs, r.theirs / r.ours, r.extra.c_str());
    }
    std::printf("\n]}\n");
    return 0;
}
